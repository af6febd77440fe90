// The line being edited, apart from any terminal: its text, the cursor, and every edit (POSIX).
#pragma once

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
class EditedLine {
public:
    [[nodiscard]] const std::string& text() const { return text_; }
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
    [[nodiscard]] bool blank_before(std::size_t at) const;
    [[nodiscard]] bool blank_at(std::size_t at) const;
    [[nodiscard]] std::size_t word_start_before(std::size_t at) const;
    [[nodiscard]] std::size_t word_end_after(std::size_t at) const;
    void change_case(std::string (*change)(std::string_view));

    void changed_at(std::size_t offset) { changed_from_ = std::min(changed_from_, offset); }

    std::string text_;
    std::size_t cursor_ = 0;
    std::size_t changed_from_ = 0;
    bool overwrite_ = false;
    std::string killed_;
};

}  // namespace operazioni::editor
