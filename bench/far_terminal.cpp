// The far end of the width benchmark's slow link: xterm's cursor and cells, for what the program
// writes (CR, LF, BS, CUU, CUD, CUF, CUB, CHA, CUP, EL, ED, DECAWM, bracketed paste, DSR 6 and
// DA1); anything else is passed over.
#include "far_terminal.h"

#include <algorithm>
#include <cstdint>

namespace bench {

namespace {

// The lead byte alone gives the length. A continuation or invalid byte counts as 1, which keeps
// the scan in columns_of moving forward.
std::size_t utf8_length(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0U) == 0xC0U) {
        return 2;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 3;
    }
    return (lead & 0xF8U) == 0xF0U ? 4 : 1;
}

std::uint32_t code_point(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character.front());
    if (character.size() == 1) {
        return lead;
    }
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC gives 2, then 0x82, then 0x20AC.
    std::uint32_t value = lead & (0x7FU >> character.size());
    for (const char byte : character.substr(1)) {
        // cppcheck-suppress useStlAlgorithm ; a fold of six bits a byte reads plainer as a loop
        value = (value << 6U) | (static_cast<unsigned char>(byte) & 0x3FU);
    }
    return value;
}

std::size_t width_of(std::uint32_t code)
{
    // The zero-width joiner and the variation selectors take no column, so a joined sequence is as
    // wide as its emoji added up.
    if (code == 0x200D || (code >= 0xFE00 && code <= 0xFE0F)) {
        return 0;
    }
    return code >= 0x1F000 ? 2 : 1;
}

}  // namespace

FarTerminal::FarTerminal(std::size_t columns, std::size_t rows, bool answers_positions)
    : columns_(columns), rows_(rows), answers_positions_(answers_positions),
      grid_(rows, std::vector<Cell>(columns))
{
}

std::size_t FarTerminal::columns_of(std::string_view text)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A character cut short by the end of `text` is measured from the bytes that are there, so
        // substr and `at` stay within it.
        const std::size_t length =
            std::min(utf8_length(static_cast<unsigned char>(text[at])), text.size() - at);
        columns += width_of(code_point(text.substr(at, length)));
        at += length;
    }
    return columns;
}

// The parser's state, the CSI parameters and a character begun are members, so a sequence may be
// split anywhere between two calls.
std::string FarTerminal::take(std::string_view bytes)
{
    std::string answers;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        switch (state_) {
        case State::escape:
            // Only ESC [ opens a sequence that is followed; with any other byte after ESC, that
            // byte is dropped and plain text resumes.
            state_ = byte == '[' ? State::csi : State::ground;
            sequence_.clear();
            break;
        case State::csi:
            // A byte from 0x40 to 0x7E ends the sequence and names the command; what came before
            // it is kept for parameter() to read.
            if (code >= 0x40 && code <= 0x7E) {
                csi(byte, answers);
                state_ = State::ground;
            } else {
                sequence_ += byte;
            }
            break;
        case State::ground:
            ground(byte);
            break;
        }
    }
    return answers;
}

void FarTerminal::ground(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    // A character begun takes the next bytes until its lead's length is reached: F0 9F 98 80 is
    // put once, at the fourth byte, in two columns.
    if (!utf8_.empty()) {
        utf8_ += byte;
        if (utf8_.size() == utf8_length(static_cast<unsigned char>(utf8_.front()))) {
            put(utf8_, width_of(code_point(utf8_)));
            utf8_.clear();
        }
        return;
    }
    switch (byte) {
    case '\x1b':
        state_ = State::escape;
        return;
    case '\r':
        column_ = 0;
        break;
    case '\n':
        line_feed();
        break;
    case '\b':
        // The column is unsigned, so a backspace at column 0 has to subtract nothing.
        column_ -= std::min<std::size_t>(column_, 1);
        break;
    default:
        if (code >= 0x80) {
            utf8_ = byte;
        } else if (code >= 0x20 && code < 0x7F) {
            put(std::string_view(&byte, 1), 1);
        }
        // Returns rather than breaks: put() has just set `pending_wrap_` for itself, and clearing
        // it below would lose the wrap at the right margin.
        return;
    }
    pending_wrap_ = false;
}

void FarTerminal::put(std::string_view character, std::size_t width)
{
    if (width == 0) {
        return;  // a joiner or a selector: each emoji stands apart, as in xterm
    }
    // The wrap is put off until a further character comes. With 80 columns, the 80th leaves the
    // cursor on column 79 and the 81st goes to column 0 of the next row.
    if (pending_wrap_ && autowrap_) {
        column_ = 0;
        line_feed();
    }
    pending_wrap_ = false;
    // A wide character does not fit in the last column: at 79 of 80 it moves whole to the next
    // row, or back to column 78 when autowrap is off.
    if (column_ + width > columns_) {
        if (autowrap_) {
            column_ = 0;
            line_feed();
        } else {
            column_ = columns_ - std::min(width, columns_);
        }
    }
    // Blanking first also clears the other half of a wide character that this one only partly
    // covers.
    erase(row_, column_, std::min(column_ + width, columns_));
    grid_[row_][column_] = {std::string(character), false};
    // The right half is marked so that screen_rows() leaves it out and erase() can find the pair
    // it belongs to.
    if (width == 2 && column_ + 1 < columns_) {
        grid_[row_][column_ + 1] = {{}, true};
    }
    column_ += width;
    // The cursor stays on a real cell, as `column_` indexes the grid; the flag alone records that
    // the row is full.
    if (column_ >= columns_) {
        column_ = columns_ - 1;
        pending_wrap_ = autowrap_;
    }
}

// Parameters are counted from 0 and split at ';', after a leading '?'. In "5;12", index 1 starts
// after the ';' and gives 12; a missing or empty one gives `absent`.
std::size_t FarTerminal::parameter(std::size_t index, std::size_t absent) const
{
    std::size_t start = sequence_.starts_with('?') ? 1 : 0;
    for (std::size_t skipped = 0; skipped < index; ++skipped) {
        start = sequence_.find(';', start);
        if (start == std::string::npos) {
            return absent;
        }
        ++start;
    }
    std::size_t value = 0;
    bool any = false;
    for (std::size_t at = start;
         at < sequence_.size() && sequence_[at] >= '0' && sequence_[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::size_t>(sequence_[at] - '0');
        any = true;
    }
    return any ? value : absent;
}

void FarTerminal::csi(char final_byte, std::string& answers)
{
    const bool private_mode = sequence_.starts_with('?');
    // An explicit 0 counts as 1, so ESC [ 0 A moves up one row just as ESC [ A does.
    const std::size_t count = std::max<std::size_t>(parameter(0, 1), 1);
    // Requests and mode changes do not move the cursor, so a wrap that is due outlives them; for
    // the other commands it is cancelled.
    if (final_byte != 'n' && final_byte != 'c' && final_byte != 'h' && final_byte != 'l') {
        pending_wrap_ = false;
    }
    switch (final_byte) {
    case 'A':
        // Movements are clamped to the screen; here the smaller of the two also keeps the unsigned
        // row from going below 0.
        row_ -= std::min(count, row_);
        break;
    case 'B':
        row_ = std::min(row_ + count, rows_ - 1);
        break;
    case 'C':
        column_ = std::min(column_ + count, columns_ - 1);
        break;
    case 'D':
        column_ -= std::min(count, column_);
        break;
    case 'G':
        column_ = std::min(count, columns_) - 1;
        break;
    case 'H':
        // Rows and columns are counted from 1 in the sequence and from 0 here. Each is raised to
        // at least 1 before the subtraction, and ESC [ H alone goes to the top left.
        row_ = std::min(std::max<std::size_t>(parameter(0, 1), 1), rows_) - 1;
        column_ = std::min(std::max<std::size_t>(parameter(1, 1), 1), columns_) - 1;
        break;
    case 'K':
        erase(row_, parameter(0, 0) == 0 ? column_ : 0, columns_);
        break;
    case 'J':
        erase_screen(parameter(0, 0));
        break;
    case 'h':
    case 'l':
        if (private_mode && parameter(0, 0) == 7) {
            autowrap_ = final_byte == 'h';
        } else if (private_mode && parameter(0, 0) == 2004) {
            marks_pastes_ = final_byte == 'h';
        }
        break;
    case 'n':
        if (parameter(0, 0) == 6) {
            answers += position_report();
        }
        break;
    case 'c':
        // With a '?' this has the form of an answer to the request, not of the request itself, so
        // nothing is sent back.
        if (!private_mode) {
            answers += "\x1b[?64;1;2;6;22c";
        }
        break;
    default:
        break;
    }
}

// ED: 0 from the cursor to the end of the screen, 2 all of it; the scrollback (3) is not kept.
void FarTerminal::erase_screen(std::size_t which)
{
    if (which != 0 && which != 2) {
        return;
    }
    if (which == 0) {
        erase(row_, column_, columns_);
    }
    // For 0, the cursor's own row was blanked above from the cursor on, so the loop starts one row
    // below it.
    for (std::size_t row = which == 0 ? row_ + 1 : 0; row < rows_; ++row) {
        erase(row, 0, columns_);
    }
}

// DSR 6 counted, and answered if this terminal answers it.
std::string FarTerminal::position_report()
{
    // Counted before the test, so position_requests() includes the requests this terminal leaves
    // unanswered.
    ++position_requests_;
    if (!answers_positions_) {
        return {};
    }
    // The report counts from 1: row 0, column 12 is sent as ESC [ 1 ; 13 R.
    return "\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1) + "R";
}

// The column is left as it is; a return to column 0 is up to the caller or a CR.
void FarTerminal::line_feed()
{
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    // On the bottom row the screen scrolls: the top row is dropped and a blank one added, so the
    // grid keeps `rows_` rows and `row_` stays valid.
    grid_.erase(grid_.begin());
    grid_.emplace_back(columns_);
}

// Cells [from, to) of `row` blanked, with the halves of any wide character cut by the edges.
void FarTerminal::erase(std::size_t row, std::size_t from, std::size_t to)
{
    std::vector<Cell>& cells = grid_[row];
    // For a wide character in columns 4 and 5, erasing from 5 blanks 4 too, and erasing up to 5
    // blanks 5, so no half is left alone. An empty range cuts nothing at its start.
    if (from < to && from < columns_ && cells[from].right_half && from > 0) {
        cells[from - 1] = {};
    }
    if (to < columns_ && cells[to].right_half) {
        cells[to] = {};
    }
    for (std::size_t column = from; column < std::min(to, columns_); ++column) {
        cells[column] = {};
    }
}

std::vector<std::string> FarTerminal::screen_rows() const
{
    std::vector<std::string> rows;
    for (const std::vector<Cell>& cells : grid_) {
        std::string text;
        for (const Cell& cell : cells) {
            if (!cell.right_half) {
                text += cell.text.empty() ? std::string(" ") : cell.text;
            }
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
        // goes.
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(std::move(text));
    }
    return rows;
}

}  // namespace bench
