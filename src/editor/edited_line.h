// The line being edited, apart from any terminal: its text, the cursor, and every edit (POSIX).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace operazioni::console {

// The code point at `at`, and how many bytes it takes; length 0 if the bytes there are not valid
// UTF-8 (a surrogate, an overlong form, a sequence cut short).
struct Decoded {
    std::int32_t code_point = 0;
    std::size_t length = 0;
};
Decoded decode(std::string_view text, std::size_t at);

// The most code points a cluster holds here. Real text never comes near it (the Stream-Safe Text
// Format allows 30 combining marks in a row, and the longest emoji sequences hold about ten); a
// longer run that joins (a crafted paste) is cut into clusters of this many, so that no edit,
// layout or drawing ever has to go over more than this at a time.
constexpr std::size_t longest_cluster = 64;

// Where the grapheme cluster that starts at `from` ends (UAX #29, from utf8proc): a letter with
// its combining marks, an emoji sequence, a flag; at most longest_cluster code points. A byte
// that is not valid UTF-8 is a cluster of its own.
std::size_t cluster_end(std::string_view text, std::size_t from);

// How many clusters from `from` on, at most `limit`, are each one ASCII character alone (and so
// end one byte after they start): the common case, taken without a cluster_end each.
std::size_t ascii_clusters(std::string_view text, std::size_t from, std::size_t limit);

// Where the cluster that ends at `end` (a cluster boundary, past 0) starts.
std::size_t cluster_start(std::string_view text, std::size_t end);

// `at` if a cluster starts there (or it is the end of the text), else where the cluster that
// holds it starts.
std::size_t cluster_boundary_at_or_before(std::string_view text, std::size_t at);

// A byte that is not valid UTF-8 is shown as \xHH, in four columns on any terminal; a C1
// control, in eight.
constexpr int invalid_byte_width = 4;

// The columns a cluster takes on a terminal, from the Unicode data: the widest of its code
// points (2 for East Asian wide characters and emoji, 0 for combining marks), and 2 for a flag
// (two regional indicators); 1 for a Tab, shown as one space.
int cluster_width(std::string_view cluster);

// The bytes that show `text` on the screen: a Tab as one space, a byte that is not valid UTF-8 as
// \xHH (so the terminal neither drops it nor takes it for part of a command), and so are both
// bytes of a C1 control.
std::string shown(std::string_view text);

// Whether `character` is one of the C1 control characters (U+0080 to U+009F), which some
// terminals obey as commands.
bool is_c1_control(std::string_view character);

// How many clusters `text` holds.
std::size_t cluster_count(std::string_view text);

// Where the cluster numbered `index` (from 0) starts in `text`; its size if there are fewer.
std::size_t cluster_offset(std::string_view text, std::size_t index);

// The text of one answer and the cursor in it, which is always on a cluster boundary, whatever
// the edit. Moves and erases act on whole clusters. A word is a run of clusters other than
// blanks (a space or a Tab alone). Text erased by Esc, or by the erasing of a word or of a line's
// start or end, is kept for yank() for as long as the EditedLine lives, across the lines it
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
    void move_left();
    void move_right();
    void move_home() { cursor_ = 0; }
    void move_end() { cursor_ = text_.size(); }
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
    void yank();  // puts back the text most recently erased (but by Backspace or Delete)
    // Swaps the cluster before the cursor with the one under it, and moves after both; at the end
    // of the text, the last two.
    void transpose();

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
    [[nodiscard]] std::size_t word_start_before() const;
    [[nodiscard]] std::size_t word_end_after() const;

    void changed_at(std::size_t offset) { changed_from_ = std::min(changed_from_, offset); }

    std::string text_;
    std::size_t cursor_ = 0;
    std::size_t changed_from_ = 0;
    bool overwrite_ = false;
    std::string killed_;
};

}  // namespace operazioni::console
