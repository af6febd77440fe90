// A small line editor under std::cin, for a terminal that can be driven: the glue between the
// keys (key_reader), the line (edited_line) and its drawing (line_drawing).
//
// Each read that needs more input gets one line, edited on the terminal and handed over with its
// newline, so the standard formatted extraction behaves as it would after the terminal's own line
// mode: what a read leaves unread stays for the next one. The terminal is read a block at a time;
// every key in a block is applied, and the line is drawn once per block. Keys:
//   Left, Right           move by one character (a grapheme cluster)
//   Home, End, Ctrl-A/E   jump to the start or the end (also rxvt's Shift and Ctrl forms)
//   Backspace, Delete     erase the character before or under the cursor (Delete: also rxvt's)
//   Ctrl-U, Ctrl-K        erase to the start, or to the end
//   Ctrl-W                erase the word before the cursor
//   Tab                   kept in the line as a Tab, so that the reads split on it
//   Enter                 hand the line over
//   Ctrl-D                on an empty line: end of input
// Any other control or escape key does nothing and inserts nothing.
#include "line_editor.h"

#include "edited_line.h"
#include "key_reader.h"
#include "line_drawing.h"
#include "terminal_output.h"

#include <algorithm>
#include <array>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace operazioni::console {

namespace {

enum class Edit {
    none,
    left,
    right,
    home,
    end,
    erase_before,
    erase_under,
    erase_to_start,
    erase_to_end,
    erase_word_before
};

struct KeyEdit {
    // cppcheck-suppress unusedStructMember ; read through edit_for's search
    std::string_view key;
    // cppcheck-suppress unusedStructMember ; read through edit_for's search
    Edit edit;
};

// The keys that edit, as terminals send them (xterm, the Linux console, rxvt).
constexpr std::array key_edits{
    KeyEdit{"\x1b[D", Edit::left},         KeyEdit{"\x1bOD", Edit::left},
    KeyEdit{"\x1b[C", Edit::right},        KeyEdit{"\x1bOC", Edit::right},
    KeyEdit{"\x01", Edit::home},           KeyEdit{"\x1b[H", Edit::home},
    KeyEdit{"\x1bOH", Edit::home},         KeyEdit{"\x1b[1~", Edit::home},
    KeyEdit{"\x1b[7~", Edit::home},        KeyEdit{"\x1b[7$", Edit::home},
    KeyEdit{"\x1b[7^", Edit::home},        KeyEdit{"\x05", Edit::end},
    KeyEdit{"\x1b[F", Edit::end},          KeyEdit{"\x1bOF", Edit::end},
    KeyEdit{"\x1b[4~", Edit::end},         KeyEdit{"\x1b[8~", Edit::end},
    KeyEdit{"\x1b[8$", Edit::end},         KeyEdit{"\x1b[8^", Edit::end},
    KeyEdit{"\x7f", Edit::erase_before},   KeyEdit{"\b", Edit::erase_before},
    KeyEdit{"\x1b[3~", Edit::erase_under}, KeyEdit{"\x1b[3$", Edit::erase_under},
    KeyEdit{"\x1b[3^", Edit::erase_under}, KeyEdit{"\x15", Edit::erase_to_start},
    KeyEdit{"\x0b", Edit::erase_to_end},   KeyEdit{"\x17", Edit::erase_word_before},
};

Edit edit_for(std::string_view key)
{
    const auto* const found = std::find_if(key_edits.begin(), key_edits.end(),
                                           [&](const KeyEdit& known) { return known.key == key; });
    return found == key_edits.end() ? Edit::none : found->edit;
}

void apply(Edit edit, EditedLine& line)
{
    switch (edit) {
    case Edit::none:
        break;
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
    case Edit::erase_before:
        line.erase_before();
        break;
    case Edit::erase_under:
        line.erase_under();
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
    }
}

// Text goes into the line; any other control byte or escape key does not.
bool is_text(std::string_view key)
{
    return key == "\t" ||
           (static_cast<unsigned char>(key.front()) >= 0x20 && key.front() != '\x7f');
}

// Edits one line until Enter (true, the line added to `text`) or end of input (false).
bool edit_line(TerminalOutput& output, std::string& text)
{
    EditedLine line;
    LineDrawing drawing(output.current_line());
    std::string typed;  // text keys in a row, inserted at once: a paste is one insert
    for (;;) {
        if (!key_waiting()) {
            line.insert(typed);
            typed.clear();
            drawing.draw(line);
            const Arrival arrival = read_waiting_bytes();
            if (arrival == Arrival::redraw) {
                drawing.draw_again(line);
                continue;
            }
            if (arrival == Arrival::resized) {
                // Terminals rewrap what they show, or not, each in their own way: the whole
                // screen is written again, as it would look at the new size.
                write_to_terminal(std::string(clear_sequence) + output.screen());
                drawing.draw_after_repaint(line);
                continue;
            }
            if (arrival == Arrival::end) {
                return false;
            }
        }
        const std::string key = read_key();
        if (key.empty()) {
            return false;  // end of input
        }
        if (is_text(key)) {
            typed += key;
            continue;
        }
        line.insert(typed);
        typed.clear();
        if (key == "\r" || key == "\n") {
            drawing.finish(line);
            text += line.text();
            std::string shown = line.text();
            std::replace(shown.begin(), shown.end(), '\t', ' ');
            output.add_shown_line(shown);
            return true;
        }
        if (key == "\x04" && line.text().empty()) {
            return false;  // Ctrl-D on an empty line
        }
        apply(edit_for(key), line);
    }
}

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
        if (!edit_line(output_, line_)) {
            setg(nullptr, nullptr, nullptr);
            return traits_type::eof();
        }
        line_ += '\n';
        setg(line_.data(), line_.data(), std::to_address(line_.end()));
        return traits_type::to_int_type(*gptr());
    }

private:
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
