// A small line editor under std::cin, for a terminal that can be driven: the loop that reads the
// keys (key_reader), hands each to the dispatch (key_dispatch, which edits the line and says what
// the screen is to do) and does it on the screen (screen), whose one update (screen_update) draws
// the line and shows the screen again at a new size, after a stop and at Ctrl-L.
//
// Each read that needs more input gets one line, edited on the terminal and handed over with its
// newline, so the standard formatted extraction behaves as it would after the terminal's own line
// mode: what a read leaves unread stays for the next one. The terminal is read a block at a time;
// every key in a block is applied, and the line is drawn once per block, or, while text keeps
// coming, once per 64 KiB of it. The keys are those of the Windows console and the common ones
// of readline (key_table has them all, and the manual page lists them): moves by character and
// by word, erases, Esc, Insert, recall of the answers handed over so far (in memory only), the
// console's F1 to F9 and Alt-F7, readline's Ctrl-R search, yank, whose text is kept for the
// whole run, Ctrl-T and Ctrl-L. Tab is kept in the line, so that the reads split on it. Any
// other control character (C0, DEL, C1) or escape key does nothing and inserts nothing.
//
// While a line is edited, and only then, the terminal is asked to mark pastes (bracketed paste,
// KeyMode::mark_pastes): what comes inside a marked paste is text, never an edit. Its characters
// and Tabs go in as typed ones do, a CR or an LF hands the line over as Enter does (so a paste of
// several lines answers several prompts), and every other control byte, ESC among them, is left
// out: the text after it goes in as it is.
#include "editor/line_editor.h"

#include "editor/edited_line.h"
#include "editor/key_dispatch.h"
#include "screen/screen.h"
#include "screen/screen_update.h"
#include "screen/terminal.h"
#include "screen/view_faults.h"
#include "tty/key_reader.h"
#include "tty/standard_streams.h"
#include "tty/system_failure.h"
#include "tty/terminal_mode.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <istream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace operazioni::editor {

using screen::before_drawing;
using screen::Screen;
using screen::ScreenUpdate;
using screen::ShowAgain;
using screen::Terminal;
using tty::BoundedOutput;
using tty::Input;
using tty::KeyMode;
using tty::KeyReader;

namespace {

// The drawing of one line, kept apart from the line itself: a fault of the view (a broken
// invariant, an index out of range: a std::logic_error) costs at most how the line looks, never
// the text typed. After one, the update lets the line's layout go, and the prompt and the line
// are drawn afresh on a row of their own; if that fails too, the line is not drawn again while
// it is edited. At Enter, a line whose drawing failed is written out once more, plainly, after
// its prompt on a row of their own. Failures of the system (memory, a read or a write) are not
// the view's: they go on to whoever reports them.
class GuardedDrawing {
public:
    GuardedDrawing(Screen& screen, const EditedLine& line)
        : update_(screen.update()), terminal_(screen.terminal()), line_(line)
    {
        try {
            update_.start_line();
        } catch (const std::logic_error&) {
            given_up_ = true;
        }
    }
    ~GuardedDrawing()
    {
        if (std::uncaught_exceptions() > exceptions_before_) {
            show_whole_before_failure();
        }
        update_.drop_line();
    }
    GuardedDrawing(const GuardedDrawing&) = delete;
    GuardedDrawing& operator=(const GuardedDrawing&) = delete;
    GuardedDrawing(GuardedDrawing&&) = delete;
    GuardedDrawing& operator=(GuardedDrawing&&) = delete;

    // The line as the dispatch shows it: with a hint in place of its rest, or a list below it.
    void draw(const screen::LineText& shown, std::size_t changed_from)
    {
        const auto step = [&](std::size_t from) {
            return attempt([&] {
                before_drawing(shown.text);
                update_.draw(shown, from);
            });
        };
        if (!step(changed_from)) {
            give_up_unless(step(0));  // afresh, once
        }
    }

    // The screen is shown again, for `why`; the line is drawn anew by the next draw().
    void show_again(ShowAgain why)
    {
        (void)attempt([&] { update_.show_again(why); });
    }

    // An answer to a request of the update's own (where the line is, after a stop or a new
    // size): true if it was one.
    bool take_answer(const Input& answer)
    {
        bool taken = false;
        (void)attempt(
            [&] { taken = update_.take_answer(answer.ticket, answer.row, answer.column); });
        return taken;
    }

    void finish(const EditedLine& line, std::size_t changed_from)
    {
        const bool done = attempt([&] {
            before_drawing(line.halves());
            update_.finish({line.halves(), line.cursor()}, changed_from);
        });
        if (!done) {
            // The prompt and the answer on a row of their own, as the screen has them now: rows
            // the fault left may be spoilt, but the answer shows.
            update_.write_open_line_again(line.text());
            update_.end_line();
        }
    }

    // A signal ends or stops the program: the whole line first, so that the shell writes below
    // it, in at most leaving_patience. How the program ends is the signal's to say, so a failure
    // of this last drawing is not told: at worst the shell writes inside the line.
    void leave(const EditedLine& line, std::size_t changed_from)
    {
        try {
            const BoundedOutput bounded(leaving_patience);
            (void)attempt([&] { update_.leave({line.halves(), line.cursor()}, changed_from); });
            // Bracketed paste off before the shell reads, with the same patience; what is
            // left of it is written without waiting, in KeyMode::leave_now().
            KeyMode::mark_pastes(false);
        } catch (const SystemFailure&) {  // NOLINT(bugprone-empty-catch): not told, as said above
        }
    }

private:
    static constexpr std::chrono::milliseconds leaving_patience{250};

    // A failure of the system is on its way to main, which tells it below the line (the way out
    // that this drawing leaves): the whole line is shown first, in at most leaving_patience, as
    // for a signal, from a layout made afresh. A failure of this drawing changes nothing of what
    // is told, and memory may be what ran out.
    void show_whole_before_failure() noexcept
    {
        try {
            const BoundedOutput bounded(leaving_patience);
            (void)attempt([&] { update_.leave({line_.halves(), line_.cursor()}, 0); });
        } catch (...) {  // NOLINT(bugprone-empty-catch): the failure under way is the one told
        }
    }

    // Runs a step of the drawing; false if it failed (the update then lets the line's layout
    // go, made afresh before the next step), or if the drawing is given up.
    template <typename Step> bool attempt(Step step)
    {
        if (!update_.line_started() && !start_afresh()) {
            return false;
        }
        try {
            step();
            return true;
        } catch (const std::logic_error&) {
            terminal_.set_way_out({});
            update_.drop_line();
            return false;
        }
    }

    // The prompt again on a row of its own, and a layout that knows nothing of the line yet.
    bool start_afresh()
    {
        if (given_up_) {
            return false;
        }
        try {
            update_.write_open_line_again();
            update_.start_line();
        } catch (const std::logic_error&) {
            given_up_ = true;
        }
        return !given_up_;
    }

    void give_up_unless(bool drawn) { given_up_ = given_up_ || !drawn; }

    ScreenUpdate& update_;
    Terminal& terminal_;
    const EditedLine& line_;
    int exceptions_before_ = std::uncaught_exceptions();
    bool given_up_ = false;  // the line is not drawn again; Enter writes it out plainly
};

// Bracketed paste on for as long as a line is edited (each drawing asks for it again, since a
// stop turns it off), and off at the end: explicitly when the line ends, so that a failure of
// that write is told, and on the way out of a failure that is being told already.
class MarkedPastes {
public:
    MarkedPastes() = default;
    ~MarkedPastes()
    {
        try {
            KeyMode::mark_pastes(false);
        } catch (...) {  // NOLINT(bugprone-empty-catch): the failure under way is the one told
        }
    }
    MarkedPastes(const MarkedPastes&) = delete;
    MarkedPastes& operator=(const MarkedPastes&) = delete;
    MarkedPastes(MarkedPastes&&) = delete;
    MarkedPastes& operator=(MarkedPastes&&) = delete;

    static void keep_on() { KeyMode::mark_pastes(true); }
    static void end() { KeyMode::mark_pastes(false); }
};

// Edits one line, which is empty, until Enter (true, with the text in `text`) or end of input
// (false): reads the inputs, hands each to the dispatch, and does what it says.
bool edit_line(Screen& screen, KeyDispatch::Answers& answers, EditedLine& line, std::string& text)
{
    const MarkedPastes pastes;
    GuardedDrawing drawing(screen, line);
    KeyDispatch dispatch(answers, line);
    KeyReader& keys = screen.keys();
    std::string ahead;  // plain text the reader has taken ahead of the next key
    // The line's text is as last drawn before this: the line says where each edit changed it.
    std::size_t changed_from = line.take_change();
    const auto changes = [&] {
        return std::min(std::exchange(changed_from, line.size()), line.take_change());
    };
    // Since the last drawing only answers to width requests came: while more of them are due (by
    // the widths asked about, and by the record, which says whether anything at all is still to
    // come), the widths they give wait to be drawn all at once, in one drawing instead of one
    // per read.
    bool only_answers = false;
    for (;;) {
        keys.take_plain_text(ahead);
        only_answers = only_answers && ahead.empty();
        dispatch.take_text(ahead);
        ahead.clear();
        // Text that keeps coming (a paste) is drawn a batch at a time: an insert in the middle of
        // a long line moves all that follows it, once per batch instead of once per block read.
        const bool more_text_coming = dispatch.batch_open() && screen.terminal().input_pending();
        const bool more_answers_due =
            only_answers && screen.widths().answers_due() && !keys.requests().empty();
        if (!keys.key_waiting() && !more_text_coming && !more_answers_due &&
            dispatch.keys_ran_out().kind == Outcome::Kind::draw) {
            MarkedPastes::keep_on();
            drawing.draw(dispatch.shown(), changes());
            only_answers = true;
        }
        const Input input = keys.next();
        const Outcome outcome = dispatch.take(input);
        only_answers = only_answers && outcome.kind == Outcome::Kind::answer;
        if (outcome.after_stop) {
            // The line goes below what the shell wrote.
            drawing.show_again(ShowAgain::others_wrote);
        }
        switch (outcome.kind) {
        case Outcome::Kind::none:
        case Outcome::Kind::draw:
            break;
        case Outcome::Kind::show_again:
            drawing.show_again(outcome.why);
            break;
        case Outcome::Kind::answer:
            // The update's own requests first; a void one comes with no row and no column,
            // which the update takes as no answer.
            if (drawing.take_answer(input)) {
                break;
            }
            if (input.worthless) {
                screen.widths().forget_request(input.ticket);
            } else {
                (void)screen.widths().take_answer(input.ticket, input.column);
            }
            break;
        case Outcome::Kind::leave:
            drawing.leave(line, changes());
            if (KeyMode::leave_now()) {  // the end, or a stop
                // After a stop nothing is drawn until the redraw that follows it: the shell has
                // written on the screen, and the job may even be in the background.
                dispatch.stopped();
            }
            break;
        case Outcome::Kind::finish:
            drawing.finish(line, changes());
            MarkedPastes::end();
            text = line.take_text();
            return true;
        case Outcome::Kind::end:
            MarkedPastes::end();
            return false;
        }
    }
}

// The stream buffer under std::cin: an edited line each time the stream needs more, then its
// newline. A line handed over is kept once, shared by the recall list and the screen, and read
// from there.
class LineEditorBuffer : public std::streambuf {
public:
    explicit LineEditorBuffer(Screen& screen) : screen_(screen) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (newline_due_) {
            newline_due_ = false;
            setg(&newline_, &newline_, std::next(&newline_));
            return traits_type::to_int_type(newline_);
        }
        std::string answer;
        if (!edit_line(screen_, answers_, line_, answer)) {
            setg(nullptr, nullptr, nullptr);
            return traits_type::eof();
        }
        auto kept = std::make_shared<std::string>(std::move(answer));
        screen_.add_answer(kept);
        if (kept->empty()) {
            setg(&newline_, &newline_, std::next(&newline_));
            return traits_type::to_int_type(newline_);
        }
        answers_.push_back(kept);
        setg(kept->data(), kept->data(), std::to_address(kept->end()));
        newline_due_ = true;
        return traits_type::to_int_type(*gptr());
    }

private:
    Screen& screen_;
    EditedLine line_;               // one for the run: what Ctrl-Y puts back outlives each answer
    KeyDispatch::Answers answers_;  // handed over so far, for recall (empty ones left out, and
                                    // none of those before an Alt-F7)
    char newline_ = '\n';
    bool newline_due_ = false;
};

}  // namespace

// The editor's buffer, and the one it stands in for.
struct LineEditing::Buffers {
    Buffers(std::istream& edited, Screen& screen)
        : input(edited), editor(screen), input_before(edited.rdbuf(&editor))
    {
    }

    std::istream& input;
    LineEditorBuffer editor;
    std::streambuf* input_before;
};

LineEditing::LineEditing(std::istream& input, Screen& screen)
    : buffers_(std::make_unique<Buffers>(input, screen))
{
}

LineEditing::~LineEditing()
{
    buffers_->input.rdbuf(buffers_->input_before);
}

}  // namespace operazioni::editor
