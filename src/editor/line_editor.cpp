// A small line editor under std::cin, for a terminal that can be driven: the glue between the
// keys (key_reader), the line (edited_line), its drawing (line_drawing) and the screen (screen),
// which repaints at a new size and after a return to the foreground.
//
// Each read that needs more input gets one line, edited on the terminal and handed over with its
// newline, so the standard formatted extraction behaves as it would after the terminal's own line
// mode: what a read leaves unread stays for the next one. The terminal is read a block at a time;
// every key in a block is applied, and the line is drawn once per block, or, while text keeps
// coming, once per 64 KiB of it. The keys are those of
// the Windows console and the common ones of readline (the README lists them all): moves by
// character and by word, erases, Esc, Insert, recall of the answers handed over so far (in
// memory only), F1 and F3, and yank, whose text is kept for the whole run. Tab is kept in the
// line, so that the reads split on it. Any other control character (C0, DEL, C1) or escape key
// does nothing and inserts nothing.
//
// While a line is edited, and only then, the terminal is asked to mark pastes (bracketed paste,
// KeyMode::mark_pastes): what comes inside a marked paste is text, never an edit. Its characters
// and Tabs go in as typed ones do, a CR or an LF hands the line over as Enter does (so a paste of
// several lines answers several prompts), and every other control byte, ESC among them, is left
// out: the text after it goes in as it is.
#include "editor/line_editor.h"

#include "console/key_reader.h"
#include "console/standard_streams.h"
#include "console/system_failure.h"
#include "console/terminal_mode.h"
#include "editor/edited_line.h"
#include "editor/line_drawing.h"
#include "editor/screen.h"
#include "editor/terminal_output.h"
#include "editor/view_faults.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::console {

namespace {

enum class Edit {
    none,
    left,
    right,
    home,
    end,
    word_start,
    next_word_start,
    word_end,
    erase_before,
    erase_under,
    erase_all,
    erase_to_start,
    erase_to_end,
    erase_word_before,
    erase_word_after,
    yank,
    toggle_overwrite,
    recall_previous,
    recall_next,
    recall_first,
    recall_last,
    copy_one,
    copy_rest,
};

struct KeyEdit {
    // cppcheck-suppress unusedStructMember ; read through edit_for's search
    std::string_view key;
    // cppcheck-suppress unusedStructMember ; read through edit_for's search
    Edit edit;
};

// The keys that edit, as terminals send them (xterm, the Linux console, rxvt, st).
constexpr std::array key_edits{
    KeyEdit{"\x1b[D", Edit::left},
    KeyEdit{"\x1bOD", Edit::left},
    KeyEdit{"\x1b[C", Edit::right},
    KeyEdit{"\x1bOC", Edit::right},
    KeyEdit{"\x01", Edit::home},
    KeyEdit{"\x1b[H", Edit::home},
    KeyEdit{"\x1bOH", Edit::home},
    KeyEdit{"\x1b[1~", Edit::home},
    KeyEdit{"\x1b[7~", Edit::home},
    KeyEdit{"\x1b[7$", Edit::home},
    KeyEdit{"\x1b[7^", Edit::home},
    KeyEdit{"\x05", Edit::end},
    KeyEdit{"\x1b[F", Edit::end},
    KeyEdit{"\x1bOF", Edit::end},
    KeyEdit{"\x1b[4~", Edit::end},
    KeyEdit{"\x1b[8~", Edit::end},
    KeyEdit{"\x1b[8$", Edit::end},
    KeyEdit{"\x1b[8^", Edit::end},
    KeyEdit{"\x1b[1;5D", Edit::word_start},       // Ctrl+Left
    KeyEdit{"\x1bOd", Edit::word_start},          // Ctrl+Left, rxvt
    KeyEdit{"\033b", Edit::word_start},           // Alt-b (ESC b)
    KeyEdit{"\x1b[1;5C", Edit::next_word_start},  // Ctrl+Right
    KeyEdit{"\x1bOc", Edit::next_word_start},     // Ctrl+Right, rxvt
    KeyEdit{"\033f", Edit::word_end},             // Alt-f (ESC f)
    KeyEdit{"\x7f", Edit::erase_before},
    KeyEdit{"\b", Edit::erase_before},
    KeyEdit{"\x1b[3~", Edit::erase_under},
    KeyEdit{"\x1b[3$", Edit::erase_under},
    KeyEdit{"\x1b[3^", Edit::erase_under},
    KeyEdit{"\x1b[P", Edit::erase_under},  // Delete, st
    KeyEdit{"\x1b", Edit::erase_all},      // Esc alone
    KeyEdit{"\x15", Edit::erase_to_start},
    KeyEdit{"\x0b", Edit::erase_to_end},
    KeyEdit{"\x17", Edit::erase_word_before},
    KeyEdit{"\x1b\x7f", Edit::erase_word_before},  // Alt-Backspace
    KeyEdit{"\x1b\b", Edit::erase_word_before},    // Alt-Backspace, where Backspace is ^H
    KeyEdit{"\033d", Edit::erase_word_after},      // Alt-d (ESC d)
    KeyEdit{"\x19", Edit::yank},                   // Ctrl-Y
    KeyEdit{"\x1b[2~", Edit::toggle_overwrite},    // Insert
    KeyEdit{"\x1b[4h", Edit::toggle_overwrite},    // Insert, st
    KeyEdit{"\x1b[A", Edit::recall_previous},
    KeyEdit{"\x1bOA", Edit::recall_previous},
    KeyEdit{"\x1b[B", Edit::recall_next},
    KeyEdit{"\x1bOB", Edit::recall_next},
    KeyEdit{"\x1b[5~", Edit::recall_first},  // PgUp
    KeyEdit{"\x1b[6~", Edit::recall_last},   // PgDn
    KeyEdit{"\x1bOP", Edit::copy_one},       // F1: xterm, rxvt, the Linux console
    KeyEdit{"\x1b[11~", Edit::copy_one},
    KeyEdit{"\x1b[[A", Edit::copy_one},
    KeyEdit{"\x1bOR", Edit::copy_rest},  // F3
    KeyEdit{"\x1b[13~", Edit::copy_rest},
    KeyEdit{"\x1b[[C", Edit::copy_rest},
};

Edit edit_for(std::string_view key)
{
    const auto* const found = std::find_if(key_edits.begin(), key_edits.end(),
                                           [&](const KeyEdit& known) { return known.key == key; });
    return found == key_edits.end() ? Edit::none : found->edit;
}

// The answers handed over so far in this run, for the keys that recall them or copy from the
// last one. In memory only: nothing is read from or written to any file.
class Recall {
public:
    explicit Recall(const std::vector<std::string>& answers)
        : answers_(answers), shown_(answers.size())
    {
    }

    // Recalls, or copies; false for any other edit.
    bool apply(Edit edit, EditedLine& line)
    {
        switch (edit) {
        case Edit::recall_previous:
            show(shown_ > 0 ? shown_ - 1 : shown_, line);
            return true;
        case Edit::recall_next:
            show(shown_ < answers_.size() ? shown_ + 1 : shown_, line);
            return true;
        // PgUp and PgDn fetch their answer again even when it is the one shown, edited or not.
        case Edit::recall_first:
            if (!answers_.empty()) {
                show(0, line, true);
            }
            return true;
        case Edit::recall_last:
            if (!answers_.empty()) {
                show(answers_.size() - 1, line, true);
            }
            return true;
        case Edit::copy_one:
        case Edit::copy_rest:
            copy_from_last(edit == Edit::copy_rest, line);
            return true;
        default:
            return false;
        }
    }

private:
    // `index` is the number of an answer, or their count for the line as it was being typed.
    void show(std::size_t index, EditedLine& line, bool again = false)
    {
        if (index == shown_ && !again) {
            return;
        }
        if (shown_ == answers_.size()) {
            typed_ = line.text();
        }
        shown_ = index;
        line.replace_all(shown_ == answers_.size() ? typed_ : answers_[shown_]);
    }

    // F1 and F3, as on the Windows console: from the last answer, from the cursor's column in
    // characters, one character or all the rest, written over the line from the cursor.
    void copy_from_last(bool all_the_rest, EditedLine& line) const
    {
        if (answers_.empty()) {
            return;
        }
        const std::string& last = answers_.back();
        const std::size_t column =
            cluster_count(std::string_view(line.text()).substr(0, line.cursor()));
        const std::size_t from = cluster_offset(last, column);
        if (from < last.size()) {
            const std::size_t to = all_the_rest ? last.size() : cluster_end(last, from);
            line.type_over(std::string_view(last).substr(from, to - from));
        }
    }

    const std::vector<std::string>& answers_;
    std::size_t shown_;
    std::string typed_;
};

void apply(Edit edit, EditedLine& line)
{
    switch (edit) {
    case Edit::left:
        line.move_left();
        break;
    case Edit::right:
        line.move_right();
        break;
    case Edit::home:
        line.move_home();
        break;
    case Edit::end:
        line.move_end();
        break;
    case Edit::word_start:
        line.move_to_word_start();
        break;
    case Edit::next_word_start:
        line.move_to_next_word_start();
        break;
    case Edit::word_end:
        line.move_to_word_end();
        break;
    case Edit::erase_before:
        line.erase_before();
        break;
    case Edit::erase_under:
        line.erase_under();
        break;
    case Edit::erase_all:
        line.erase_all();
        break;
    case Edit::erase_to_start:
        line.erase_to_start();
        break;
    case Edit::erase_to_end:
        line.erase_to_end();
        break;
    case Edit::erase_word_before:
        line.erase_word_before();
        break;
    case Edit::erase_word_after:
        line.erase_word_after();
        break;
    case Edit::yank:
        line.yank();
        break;
    case Edit::toggle_overwrite:
        line.toggle_overwrite();
        break;
    default:
        break;  // no edit, or one that Recall makes
    }
}

// Text goes into the line; any other control character (C0, DEL or C1) or escape key does not.
bool is_text(std::string_view key)
{
    return key == "\t" || (static_cast<unsigned char>(key.front()) >= 0x20 &&
                           key.front() != '\x7f' && !is_c1_control(key));
}

// Enter, the keypad's Enter in application mode among them.
bool is_enter(std::string_view key)
{
    return key == "\r" || key == "\n" || key == "\x1bOM";
}

// The drawing of one line, kept apart from the line itself: a fault of the view (a broken
// invariant, an index out of range: a std::logic_error) costs at most how the line looks, never
// the text typed. After one, the screen drops the line's drawing, and the prompt and the line are
// drawn afresh on a row of their own; if that fails too, the line is not drawn again while it is
// edited. At Enter, a line whose drawing failed is written out once more, plainly, after its
// prompt on a row of their own. Failures of the system (memory, a read or a write) are not the
// view's: they go on to whoever reports them.
class GuardedDrawing {
public:
    explicit GuardedDrawing(Screen& screen) : screen_(screen)
    {
        try {
            (void)screen_.start_line();
        } catch (const std::logic_error&) {
            given_up_ = true;
        }
    }
    ~GuardedDrawing() { screen_.drop_line(); }
    GuardedDrawing(const GuardedDrawing&) = delete;
    GuardedDrawing& operator=(const GuardedDrawing&) = delete;
    GuardedDrawing(GuardedDrawing&&) = delete;
    GuardedDrawing& operator=(GuardedDrawing&&) = delete;

    void draw(const EditedLine& line, std::size_t changed_from)
    {
        const auto step = [&](std::size_t from) {
            return attempt([&](LineDrawing& drawing) {
                before_drawing(line.text());
                drawing.draw(line, from);
            });
        };
        if (!step(changed_from)) {
            give_up_unless(step(0));  // afresh, once
        }
    }

    // The screen was written again (`resized`) or others wrote on it: the line is drawn anew.
    void start_over(bool resized)
    {
        (void)attempt([&](LineDrawing& /*drawing*/) {
            if (resized) {
                screen_.repaint();
            } else {
                screen_.redraw_current_line();
            }
        });
    }

    void finish(const EditedLine& line, std::size_t changed_from)
    {
        const bool done = attempt([&](LineDrawing& drawing) {
            before_drawing(line.text());
            drawing.finish(line, changed_from);
        });
        if (!done) {
            // The prompt and the answer on a row of their own, as the screen has them now: rows
            // the fault left may be spoilt, but the answer shows. Plain, if even that fails.
            std::string ending = "\r\n";
            try {
                screen_.write_open_line_again(line.text());
            } catch (const std::logic_error&) {
                ending = std::string(autowrap_on) + ending;
            }
            write_to_terminal(ending);
        }
        KeyMode::set_way_out({});
    }

    // A signal ends or stops the program: the whole line first, so that the shell writes below
    // it, in at most leaving_patience. How the program ends is the signal's to say, so a failure
    // of this last drawing is not told: at worst the shell writes inside the line.
    void leave(const EditedLine& line, std::size_t changed_from)
    {
        try {
            const BoundedOutput bounded(leaving_patience);
            (void)attempt([&](LineDrawing& drawing) { drawing.leave(line, changed_from); });
            // Bracketed paste off before the shell reads, with the same patience; what is
            // left of it is written without waiting, in KeyMode::leave_now().
            KeyMode::mark_pastes(false);
        } catch (const SystemFailure&) {
        }
        // After a stop, a redraw follows, and bracketed paste on with it.
    }

private:
    static constexpr std::chrono::milliseconds leaving_patience{250};

    // Runs a step of the drawing; false if it failed (the screen then drops the drawing, made
    // afresh before the next step), or if the drawing is given up.
    template <typename Step> bool attempt(Step step)
    {
        if (screen_.line_drawing() == nullptr && !start_afresh()) {
            return false;
        }
        try {
            step(*screen_.line_drawing());
            return true;
        } catch (const std::logic_error&) {
            KeyMode::set_way_out({});
            screen_.drop_line();
            return false;
        }
    }

    // The prompt again on a row of its own, and a drawing that knows nothing of the line yet.
    bool start_afresh()
    {
        if (given_up_) {
            return false;
        }
        try {
            screen_.write_open_line_again();
            (void)screen_.start_line();
        } catch (const std::logic_error&) {
            given_up_ = true;
        }
        return !given_up_;
    }

    void give_up_unless(bool drawn) { given_up_ = given_up_ || !drawn; }

    Screen& screen_;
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

// While text keeps coming, up to this much of it is taken before the line is drawn again.
constexpr std::size_t paste_batch = 65536;

// Edits one line, which is empty, until Enter (true, with the text in `text`) or end of input
// (false).
bool edit_line(Screen& screen, const std::vector<std::string>& answers, EditedLine& line,
               std::string& text)
{
    const MarkedPastes pastes;
    GuardedDrawing drawing(screen);
    Recall recall(answers);
    KeyReader& keys = screen.keys();
    std::string typed;  // text keys in a row, inserted at once: a paste is one insert
    // The text before it is as last drawn. No edit changes the text before the cursor's place,
    // before or after it, but a recall, which replaces it all.
    std::size_t changed_from = 0;
    const auto insert_typed = [&] {
        changed_from = std::min(changed_from, line.cursor());
        line.insert(typed);
        typed.clear();
    };
    for (;;) {
        keys.take_plain_text(typed);
        // Text that keeps coming (a paste) is drawn a batch at a time: an insert in the middle of
        // a long line moves all that follows it, once per batch instead of once per block read.
        const bool more_text_coming =
            !typed.empty() && typed.size() < paste_batch && KeyReader::input_pending();
        if (!keys.key_waiting() && !more_text_coming) {
            insert_typed();
            MarkedPastes::keep_on();
            drawing.draw(line, changed_from);
            changed_from = line.text().size();
        }
        const Input input = keys.next();
        switch (input.kind) {
        case Input::Kind::end:
            MarkedPastes::end();
            return false;
        case Input::Kind::paste_ended:
            continue;  // the line is drawn, and its widths asked, now that the paste is whole
        case Input::Kind::resized:
            // Terminals rewrap what they show, or not, each in their own way: the whole screen
            // is written again, as it would look at the new size.
            drawing.start_over(true);
            continue;
        case Input::Kind::redraw:
            drawing.start_over(false);
            continue;
        case Input::Kind::leaving:
            insert_typed();
            drawing.leave(line, changed_from);
            changed_from = line.text().size();
            KeyMode::leave_now();  // the end, or a stop: then a redraw comes
            continue;
        case Input::Kind::answer:
            (void)screen.widths().take_answer(input.column);
            continue;  // a width measured: the line is drawn again by it
        case Input::Kind::key:
            break;
        }
        const std::string& key = input.key;
        if (is_text(key)) {
            typed += key;
            continue;
        }
        if (input.pasted && !is_enter(key)) {
            continue;  // a pasted control byte: no edit, and not in the text
        }
        insert_typed();
        if (is_enter(key)) {
            line.move_end();
            drawing.finish(line, changed_from);
            MarkedPastes::end();
            text = line.take_text();
            screen.add_answer(text);
            return true;
        }
        if (key == "\x04" && line.text().empty()) {
            MarkedPastes::end();
            return false;  // Ctrl-D on an empty line
        }
        const Edit edit = edit_for(key);
        const std::size_t cursor_before = line.cursor();
        if (recall.apply(edit, line)) {
            changed_from = 0;
        } else {
            apply(edit, line);
        }
        changed_from = std::min({changed_from, cursor_before, line.cursor()});
    }
}

// The stream buffer under std::cin: an edited line each time the stream needs more, then its
// newline. A line handed over is kept once, in the recall list, and read from there.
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
        if (answer.empty()) {
            setg(&newline_, &newline_, std::next(&newline_));
            return traits_type::to_int_type(newline_);
        }
        answers_.push_back(std::move(answer));
        std::string& kept = answers_.back();
        setg(kept.data(), kept.data(), std::to_address(kept.end()));
        newline_due_ = true;
        return traits_type::to_int_type(*gptr());
    }

private:
    Screen& screen_;
    EditedLine line_;  // one for the run: what Ctrl-Y puts back outlives each answer
    std::vector<std::string> answers_;  // handed over so far, for recall; empty ones left out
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

}  // namespace operazioni::console
