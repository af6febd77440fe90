// What each input does while a line is edited: to the line, to the recall of earlier answers,
// and what the screen is to do next, as a plain value, with no terminal (POSIX only).
#pragma once

#include "editor/edited_line.h"
#include "editor/key_table.h"
#include "screen/screen_update.h"
#include "tty/key_reader.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::editor {

// What the editor's loop does after one input.
struct Outcome {
    enum class Kind {
        none,        // nothing now: the line, edited or not, is drawn once no key waits
        draw,        // no key waits: the line is drawn now
        show_again,  // the screen is shown again for `why`; the line is drawn anew after
        answer,      // the terminal's answer to a position request: a width measured
        leave,       // a signal ends or stops the program: the whole line is shown first
        finish,      // Enter: the line is drawn whole and its text handed over
        end,         // the end of input: nothing is handed over
    };
    Kind kind = Kind::none;
    screen::ShowAgain why = screen::ShowAgain::asked;  // for show_again only
    // The first input after a stop: before anything else, the screen is shown again for
    // ShowAgain::others_wrote, since the shell wrote on it meanwhile.
    bool after_stop = false;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The glue between the keys and the line being edited. It is given the line and the answers
// handed over so far, for as long as one line is edited, and decides what each input does: the
// key reader's inputs (keys, pastes, answers, new sizes, redraws, signals, the end), the plain
// text the reader takes ahead of the keys, the moment no key waits, and a stop the program came
// back from. A new key is one row of key_table and one case here.
class KeyDispatch {
public:
    using Answers = std::vector<std::shared_ptr<std::string>>;

    // While text keeps coming (a paste), up to this much of it is held before the line is drawn.
    static constexpr std::size_t paste_batch = 65536;
    // Ctrl-_'s history keeps its newest steps while the copies of the line they hold come to at
    // most this many bytes in all, and the newest one whatever its size: the oldest go first.
    static constexpr std::size_t undo_memory = std::size_t{4} << 20U;

    KeyDispatch(Answers& answers, EditedLine& line);  // Alt-F7 empties `answers`

    // One input from the key reader.
    Outcome take(const tty::Input& input);
    // Text keys in a row, held and then inserted at once, so that a paste is one insert.
    // After F2 or F4, the first character is the one they wait for, and the rest is typed.
    void take_text(std::string_view text);
    // No key waits: the text held goes in and the line is drawn, but after a stop, where nothing
    // is drawn until the next input (the redraw that follows it, or whatever comes first).
    Outcome keys_ran_out();
    // KeyMode::leave_now() came back from a stop.
    void stopped() { stopped_ = true; }

    // Text is held and less than a batch of it: if more is coming, the drawing may wait for it.
    [[nodiscard]] bool batch_open() const { return !typed_.empty() && typed_.size() < paste_batch; }
    // The answer the line shows, by its number among the answers, or their count for the line
    // as it was being typed.
    [[nodiscard]] std::size_t recalled() const { return shown_; }
    // F2 or F4 was typed, and waits for the character it copies or erases up to.
    [[nodiscard]] bool waiting_for_character() const { return waiting_ != Action::none; }
    // What the screen shows in place of the line after the cursor while F2 or F4 waits for its
    // character, or F9 for its number (with the digits typed so far); in place of the whole
    // line, Ctrl-R's search; empty otherwise.
    [[nodiscard]] std::string hint() const;
    // F7's list is open: the answers below the line, one of them selected.
    [[nodiscard]] bool listing() const { return listing_; }
    [[nodiscard]] std::size_t selected() const { return selected_; }
    // Ctrl-R's search is on.
    [[nodiscard]] bool searching() const { return searching_; }
    // What the screen is to show of the line now: the line, the hint in place of its rest, and
    // the list below it. The views are valid until the next call or input.
    screen::LineText shown();

private:
    Outcome take_key(const tty::Input& input);
    void apply(Action action);
    void show(std::size_t index, bool again = false);
    void copy_from_last(bool all_the_rest) const;
    void recall_matching();
    void forget_answers();
    void up_to(Action waiting, std::string_view character);
    void copy_up_to(std::string_view character) const;
    void erase_up_to(std::string_view character);
    void insert_typed();
    void edit(Action action);
    void undo();
    bool take_list_key(Action action, Outcome& outcome);
    bool take_number_key(Action action, Outcome& outcome);
    std::string_view take_digits(std::string_view text);
    void put_numbered_on_the_line();
    bool take_search_key(Action action, Outcome& outcome);
    void search(std::size_t before);
    void take_the_match();
    void put_on_the_line(std::size_t index);

    // Ctrl-_ takes the line back one edit at a time, to the empty line it started as, or as far
    // back as undo_memory keeps: each entry is the line (and the answer it showed) before one
    // edit. A run of text typed is one edit, and so is a recall; a move is none, but it ends a
    // run. The history is this line's alone.
    struct BeforeEdit {
        std::string text;
        std::size_t cursor;
        std::size_t shown;
    };
    // Keeps `before` as an undo step if the line is no longer what it was then.
    void remember(BeforeEdit before);
    void keep_step(BeforeEdit before);

    // The sizes first, then the flags, so that the members pack.
    Answers& answers_;
    EditedLine& line_;
    std::size_t shown_;  // of the answers, as recalled()
    std::string saved_;  // the line as it was being typed, while an answer is shown instead
    std::string typed_;  // text keys not yet inserted
    std::deque<BeforeEdit> undo_;
    std::size_t undo_bytes_ = 0;  // the steps' copies of the line, in all
    std::size_t selected_ = 0;    // in F7's list, an answer's index
    std::string number_;          // F9's digits so far
    // Ctrl-R's search: the text looked for, the answer that holds it and where, or none yet
    // (npos), and whether the last look found nothing (failed_). The line is not touched until
    // the search ends with its match taken.
    std::string query_;
    std::size_t found_ = std::string::npos;
    std::size_t match_at_ = 0;
    std::string status_;             // the hint, as shown() last gave it
    Action waiting_ = Action::none;  // F2 or F4, until the next key
    bool stopped_ = false;
    bool typing_ = false;     // the last edit was text typed, which more text typed joins
    bool listing_ = false;    // F7's list is open
    bool numbering_ = false;  // F9 waits for its number
    bool searching_ = false;  // Ctrl-R's search is on
    bool failed_ = false;
};

}  // namespace operazioni::editor
