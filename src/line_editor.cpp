// A small line editor under std::cin, for a terminal that can be driven.
//
// Each read that needs more input gets one line, edited on the terminal and handed over with its
// newline, so the standard formatted extraction behaves as it would after the terminal's own line
// mode: what a read leaves unread stays for the next one. Keys (key_reader decides what one key
// is; terminal_mode keeps the terminal safe while a line is edited):
//   Left, Right           move by one character: a UTF-8 character, or one byte of anything else
//   Home, End, Ctrl-A/E   jump to the start or the end
//   Backspace, Delete     erase before or under the cursor
//   Ctrl-U, Ctrl-K        erase to the start, or to the end
//   Ctrl-W                erase the word before the cursor
//   Enter                 hand the line over
//   Ctrl-D                on an empty line: end of input
// Any other control or escape key does nothing and inserts nothing. Each character takes one
// column.
//
// The editor draws the line after the prompt, which it learns by remembering what std::cout
// wrote since its last newline. It moves only relative to where it drew, so a line longer than
// the terminal is wide wraps and edits correctly. Sequences it writes (ECMA-48):
//   CR          back to the first column
//   ESC [n A    cursor up n rows
//   ESC [n C    cursor forward n columns
//   ESC [J      erase from the cursor to the end of the screen
#include "line_editor.h"

#include "key_reader.h"
#include "terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::console {

namespace {

constexpr std::size_t fallback_width = 80;

bool is_utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// Columns that text takes: one for each character.
std::size_t columns_of(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return !is_utf8_continuation(byte); }));
}

std::size_t terminal_width()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return fallback_width;
}

std::string move_sequence(std::size_t count, char direction)
{
    return count == 0 ? std::string() : "\x1b[" + std::to_string(count) + direction;
}

// One line being edited on the screen, after a prompt.
class LineEdit {
public:
    explicit LineEdit(std::string prompt) : prompt_(std::move(prompt)), width_(terminal_width())
    {
        leave_pending_wrap();
    }

    // Edits until Enter (true, the line in `text`) or end of input (false).
    bool run(std::string& text)
    {
        for (;;) {
            if (!key_waiting()) {
                const Arrival arrival = read_waiting_bytes();
                if (arrival == Arrival::redraw) {
                    show_again();
                    continue;
                }
                if (arrival == Arrival::end) {
                    return false;
                }
            }
            const std::string key = read_key();
            if (key.empty() || (key == "\x04" && characters_.empty())) {
                return false;  // end of input, or Ctrl-D on an empty line
            }
            if (key == "\r" || key == "\n") {
                finish();
                for (const auto& character : characters_) {
                    text += character;
                }
                return true;
            }
            apply(key);
        }
    }

private:
    void apply(const std::string& key)
    {
        const std::size_t end = characters_.size();
        if (key == "\x1b[D" || key == "\x1bOD") {
            redraw(cursor_ > 0 ? cursor_ - 1 : 0);
        } else if (key == "\x1b[C" || key == "\x1bOC") {
            redraw(cursor_ < end ? cursor_ + 1 : end);
        } else if (key == "\x01" || key == "\x1b[H" || key == "\x1bOH" || key == "\x1b[1~" ||
                   key == "\x1b[7~") {
            redraw(0);
        } else if (key == "\x05" || key == "\x1b[F" || key == "\x1bOF" || key == "\x1b[4~" ||
                   key == "\x1b[8~") {
            redraw(end);
        } else if (key == "\x7f" || key == "\b") {
            erase(cursor_ > 0 ? cursor_ - 1 : 0, cursor_);
        } else if (key == "\x1b[3~") {
            erase(cursor_, cursor_ < end ? cursor_ + 1 : end);
        } else if (key == "\x15") {
            erase(0, cursor_);
        } else if (key == "\x0b") {
            erase(cursor_, end);
        } else if (key == "\x17") {
            erase(start_of_word_before_cursor(), cursor_);
        } else if (static_cast<unsigned char>(key.front()) >= 0x20 && key.front() != '\x7f') {
            insert(key);  // anything else that starts with ESC or a control byte is ignored
        }
    }

    [[nodiscard]] std::size_t start_of_word_before_cursor() const
    {
        std::size_t start = cursor_;
        while (start > 0 && characters_[start - 1] == " ") {
            --start;
        }
        while (start > 0 && characters_[start - 1] != " ") {
            --start;
        }
        return start;
    }

    void insert(const std::string& character)
    {
        const auto at = static_cast<std::ptrdiff_t>(cursor_);
        characters_.insert(characters_.begin() + at, character);
        if (cursor_ + 1 == characters_.size()) {
            // Typed at the end, as most keys are: one character out, no redraw.
            std::string out = character;
            cursor_ = drawn_cursor_ = characters_.size();
            if (row_ends_at(cursor_)) {
                out += "\r\n";
            }
            write_to_terminal(out);
            return;
        }
        redraw(cursor_ + 1);
    }

    void erase(std::size_t from, std::size_t to)
    {
        if (from >= to) {
            return;
        }
        characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(from),
                          characters_.begin() + static_cast<std::ptrdiff_t>(to));
        redraw(from);
    }

    [[nodiscard]] std::size_t start_column() const { return columns_of(prompt_) % width_; }
    [[nodiscard]] std::size_t row_of(std::size_t position) const
    {
        return (start_column() + position) / width_;
    }
    // Whether the line's text fills its last row exactly, up to `position`.
    [[nodiscard]] bool row_ends_at(std::size_t position) const
    {
        return position > 0 && (start_column() + position) % width_ == 0;
    }

    // Draws the whole line again from its start, and puts the cursor at `position`. The cursor is
    // always on a real cell: where the text ends at the right margin, it moves to the next row.
    void redraw(std::size_t position)
    {
        std::string out = move_sequence(row_of(drawn_cursor_) - row_of(0), 'A');
        out += '\r' + move_sequence(start_column(), 'C') + "\x1b[J";
        for (const auto& character : characters_) {
            out += character;
        }
        const std::size_t end = characters_.size();
        if (row_ends_at(end)) {
            out += "\r\n";
        }
        out += move_sequence(row_of(end) - row_of(position), 'A');
        out += '\r' + move_sequence((start_column() + position) % width_, 'C');
        write_to_terminal(out);
        cursor_ = drawn_cursor_ = position;
    }

    // A prompt that exactly fills its last row leaves the terminal's cursor at the right margin,
    // waiting to wrap: the line starts on a row of its own instead.
    void leave_pending_wrap() const
    {
        if (columns_of(prompt_) > 0 && columns_of(prompt_) % width_ == 0) {
            write_to_terminal("\r\n");
        }
    }

    // After a stop the screen may hold whatever the shell wrote: the prompt and the line are
    // written again where the cursor is, from the first column.
    void show_again()
    {
        width_ = terminal_width();
        write_to_terminal("\r\x1b[J" + prompt_);
        leave_pending_wrap();
        drawn_cursor_ = 0;
        const std::size_t position = cursor_;
        redraw(position);
    }

    // Enter: the cursor leaves the line for the next row, as the terminal's echo of Enter does.
    void finish()
    {
        const std::size_t end = characters_.size();
        if (cursor_ != end) {
            redraw(end);
        }
        if (!row_ends_at(end)) {
            write_to_terminal("\r\n");
        }
    }

    std::string prompt_;
    std::vector<std::string> characters_;  // each the bytes of one character
    std::size_t cursor_ = 0;               // where the next character goes
    std::size_t drawn_cursor_ = 0;         // where the terminal's cursor is
    std::size_t width_ = fallback_width;
};

// The stream buffer under std::cin: an edited line each time the stream needs more.
class LineEditorBuffer : public std::streambuf {
public:
    explicit LineEditorBuffer(TerminalOutput& output) : output_(output) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        line_.clear();
        if (!edit_line()) {
            setg(nullptr, nullptr, nullptr);
            return traits_type::eof();
        }
        line_ += '\n';
        setg(line_.data(), line_.data(), std::to_address(line_.end()));
        return traits_type::to_int_type(*gptr());
    }

private:
    bool edit_line()
    {
        LineEdit edit(output_.current_line());
        const bool handed_over = edit.run(line_);
        if (handed_over) {
            output_.start_new_line();
        }
        return handed_over;
    }

    TerminalOutput& output_;
    std::string line_;
};

}  // namespace

// The editor's buffer, and the one it stands in for.
struct LineEditing::Buffers {
    Buffers(std::istream& edited, TerminalOutput& output)
        : input(edited), editor(output), input_before(edited.rdbuf(&editor))
    {
    }

    std::istream& input;
    LineEditorBuffer editor;
    std::streambuf* input_before;
};

LineEditing::LineEditing(std::istream& input, TerminalOutput& output)
    : buffers_(std::make_unique<Buffers>(input, output))
{
}

LineEditing::~LineEditing()
{
    buffers_->input.rdbuf(buffers_->input_before);
}

}  // namespace operazioni::console
