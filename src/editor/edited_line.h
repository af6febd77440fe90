// The line being edited, apart from any terminal: its text, the cursor, and every edit (POSIX).
#pragma once

#include "editor/gap_buffer.h"
#include "text/split_text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace operazioni::editor {

// The text of one answer and the cursor in it, which is always on a cluster boundary, whatever
// the edit. Moves and erases act on whole clusters. A word is a run of clusters other than
// blanks (a space or a Tab alone). Text erased by Esc, F4, or by the erasing of a word or of a
// line's start or end, is kept for yank() for as long as the EditedLine lives, across the lines it
// hands over.
//
// The text is kept in a gap buffer whose gap follows the cursor: it moves there before an edit
// or a walk from the cursor, so that typing, erasing and moving cost what they insert, erase or
// pass over, whatever the length of the line. Its invariants, checked after every edit in debug
// builds: the cursor is inside the text, on a cluster boundary; where the gap is does not change
// the text.
class EditedLine {
public:
    // A copy of the whole text.
    [[nodiscard]] std::string text() const { return text_.copy(0, text_.size()); }
    [[nodiscard]] std::size_t size() const { return text_.size(); }
    [[nodiscard]] bool empty() const { return text_.empty(); }
    [[nodiscard]] bool text_is(std::string_view text) const { return text_.halves() == text; }
    // The text without a copy, parted at the cursor, which is a cluster boundary. The gap moves
    // to the cursor for it, which changes nothing of the text.
    [[nodiscard]] text::SplitText halves() const
    {
        gap_to_cursor();
        return text_.halves();
    }
    [[nodiscard]] std::string_view before_cursor() const { return halves().first; }
    [[nodiscard]] std::string_view after_cursor() const { return halves().second; }
    [[nodiscard]] std::size_t cursor() const { return cursor_; }  // in bytes

    // At the cursor, which ends up after it. In overwrite mode each cluster typed takes the
    // place of the one under the cursor, if there is one.
    void insert(std::string_view typed);
    // Each cluster typed takes the place of the one under the cursor, if there is one, whatever
    // the mode (the Windows console's F1 and F3).
    void type_over(std::string_view typed);
    void toggle_overwrite() { overwrite_ = !overwrite_; }
    void replace_all(std::string_view text);  // the cursor goes to the end
    // The line as it was before an edit, with the cursor where it was (a cluster boundary there).
    void restore(std::string_view text, std::size_t cursor);
    void move_left();
    void move_right();
    void move_home() { cursor_ = 0; }
    void move_end() { cursor_ = text_.size(); }
    // To `offset`, or to the start of the cluster it falls in (F8's cursor, as it was).
    void move_to(std::size_t offset);
    void move_to_word_start();       // the start of the word before the cursor
    void move_to_next_word_start();  // the start of the word after the cursor's word
    void move_to_word_end();         // the end of the word the cursor is in, or of the next
    void erase_before();             // Backspace
    void erase_under();              // Delete
    void erase_all();                // Esc
    void erase_to_start();
    void erase_to_end();
    void erase_word_before();
    void erase_word_after();
    void erase_up_to(std::size_t offset);  // from the cursor, as F4 does
    void yank();  // puts back the text most recently erased (but by Backspace or Delete)
    // Swaps the cluster before the cursor with the one under it, and moves after both; at the end
    // of the text, the last two.
    void transpose();
    // Readline's transpose-words: the word before the cursor (or the one it is in) and the word
    // after it change places, blanks between them kept, and the cursor goes after both; at the
    // end of the text, the last two words. With fewer than two words, nothing changes.
    void transpose_words();
    // From the cursor to the end of its word, or of the next one: in capitals, in small letters,
    // in small letters with a capital first letter (text/unicode); the cursor goes after it.
    void upper_case_word();
    void lower_case_word();
    void capitalize_word();

    // Where the text has changed since the last call (in bytes; its size if nowhere): nothing
    // before it differs from what it was then. Starts at 0.
    std::size_t take_change() { return std::exchange(changed_from_, text_.size()); }

    // The text, handed over: the line is empty after, in insert mode, and keeps what yank()
    // puts back.
    std::string take_text();

private:
    void insert_at_cursor(std::string_view typed);
    void erase(std::size_t from, std::size_t to);
    void kill(std::size_t from, std::size_t to);
    void replace(std::size_t from, std::size_t to, std::string_view with);
    void change_case(std::string (*change)(std::string_view));
    void gap_to_cursor() const { text_.move_gap(cursor_); }
    // The cluster of the whole text that the gap falls inside ({gap, gap} if none does).
    [[nodiscard]] std::pair<std::size_t, std::size_t> cluster_around_gap() const;
    void check() const;

    void changed_at(std::size_t offset) { changed_from_ = std::min(changed_from_, offset); }

    // Mutable: where the gap is, is no part of the line's state.
    mutable GapBuffer text_;
    std::size_t cursor_ = 0;
    std::size_t changed_from_ = 0;
    bool overwrite_ = false;
    std::string killed_;
};

}  // namespace operazioni::editor
