// The terminal emulator's model: a parser for the bytes written, kept between writes, and the grid
// they change, as xterm changes its own. The sequences it obeys are named in tty/sequences.h,
// the program's one list of them.
#include "terminal_model.h"

#include "text/unicode.h"
#include "text/utf8_bytes.h"
#include "tty/sequences.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

namespace sequences = operazioni::tty::sequences;
constexpr char escape = sequences::escape;
// A parameter above this counts as this: no move needs more, and no sum can overflow.
constexpr std::size_t largest_parameter = 100000;
// A sequence longer than this is not one the model could know.
constexpr std::size_t longest_sequence = 32;
constexpr std::string_view replacement_character = "\xef\xbf\xbd";

// Where an unfinished UTF-8 sequence at the end of `text` starts (the next write may end it);
// the size of `text` if it ends with none.
std::size_t unfinished_tail(std::string_view text)
{
    const std::size_t lookback = std::min<std::size_t>(text.size(), 3);
    for (std::size_t back = 1; back <= lookback; ++back) {
        const std::size_t at = text.size() - back;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (operazioni::text::is_utf8_continuation(byte)) {
            continue;
        }
        return operazioni::text::utf8_continuations(byte) >= back ? at : text.size();
    }
    return text.size();
}

bool valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const operazioni::text::Decoded decoded = operazioni::text::decode(text, at);
        if (decoded.length == 0) {
            return false;
        }
        at += decoded.length;
    }
    return true;
}

// `bytes` as one can read them in a failure message: anything but printable ASCII as \xHH.
std::string readable(std::string_view bytes)
{
    static constexpr std::string_view hex_digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20U && byte < 0x7fU && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex_digits.at(byte >> 4U);
            out += hex_digits.at(byte & 0x0fU);
        }
    }
    return out;
}

// The numbers of a CSI sequence's parameters ("" for none); false if they are not numbers
// separated by semicolons. An empty parameter is 0, which every command here takes as its
// default.
bool parse_parameters(std::string_view text, std::vector<std::size_t>& numbers)
{
    numbers.clear();
    if (text.empty()) {
        return true;
    }
    std::size_t number = 0;
    for (const char c : text) {
        if (c == ';') {
            numbers.push_back(number);
            number = 0;
        } else if (c >= '0' && c <= '9') {
            number = std::min((number * 10) + static_cast<std::size_t>(c - '0'), largest_parameter);
        } else {
            return false;
        }
    }
    numbers.push_back(number);
    return true;
}

}  // namespace

TerminalModel::TerminalModel(std::size_t columns, std::size_t rows, Resizing resizing)
    : columns_(columns), rows_(rows), resizing_(resizing)
{
    if (columns == 0 || rows == 0) {
        throw std::invalid_argument("a terminal model needs at least one row and one column");
    }
    grid_.assign(rows_, Row(columns_));
    wrapped_.assign(rows_, false);
}

void TerminalModel::write(std::string_view bytes)
{
    bytes_written_ += bytes.size();
    transcript_.append(bytes);
    interpret(bytes);
    assert(invariants_hold());
}

void TerminalModel::set_way_out(std::string_view bytes)
{
    way_out_ = bytes;
    ++way_out_calls_;
}

void TerminalModel::set_width(std::string cluster, int columns)
{
    if (columns < 0 || columns > 2) {
        throw std::invalid_argument("a cluster is drawn 0, 1 or 2 columns wide");
    }
    widths_.insert_or_assign(std::move(cluster), columns);
}

void TerminalModel::resize(std::size_t columns, std::size_t rows)
{
    if (columns == 0 || rows == 0) {
        throw std::invalid_argument("a terminal model needs at least one row and one column");
    }
    if (resizing_ == Resizing::reflows) {
        reflow(columns, rows);
        assert(invariants_hold());
        return;
    }
    for (Row& row : grid_) {
        // A wide cluster whose continuation is cut goes whole.
        if (columns < columns_ && row.at(columns - 1).width == 2) {
            row.at(columns - 1) = Cell{};
        }
        row.resize(columns);
    }
    grid_.resize(rows, Row(columns));
    wrapped_.resize(rows, false);
    columns_ = columns;
    rows_ = rows;
    cursor_.row = std::min(cursor_.row, rows_ - 1);
    cursor_.column = std::min(cursor_.column, columns_ - 1);
    cursor_.pending_wrap = false;
    assert(invariants_hold());
}

void TerminalModel::shell_writes(std::string_view text)
{
    interpret(text);
    assert(invariants_hold());
}

void TerminalModel::apply_way_out()
{
    interpret(way_out_);
    assert(invariants_hold());
}

std::vector<std::string> TerminalModel::screen_rows() const
{
    std::vector<std::string> rows(grid_.size());
    std::transform(grid_.begin(), grid_.end(), rows.begin(), row_text);
    return rows;
}

bool TerminalModel::invariants_hold() const
{
    if (columns_ == 0 || rows_ == 0 || grid_.size() != rows_ || wrapped_.size() != rows_) {
        return false;
    }
    if (cursor_.row >= rows_ || cursor_.column >= columns_ ||
        (cursor_.pending_wrap && cursor_.column != columns_ - 1)) {
        return false;
    }
    return std::all_of(grid_.begin(), grid_.end(), [this](const Row& row) {
        return row.size() == columns_ && cells_hold(row);
    });
}

bool TerminalModel::cells_hold(const Row& row)
{
    for (std::size_t column = 0; column < row.size(); ++column) {
        const Cell& here = row[column];
        if (here.width < 0 || here.width > 2) {
            return false;
        }
        // Bytes in a cluster's cell, and in no other.
        if (here.cluster.empty() != (here.width == 0)) {
            return false;
        }
        const bool after_wide = column > 0 && row[column - 1].width == 2;
        if (here.continuation != after_wide || (here.continuation && here.width != 0)) {
            return false;
        }
        if (here.width == 2 && column + 1 == row.size()) {
            return false;
        }
    }
    return true;
}

void TerminalModel::interpret(std::string_view bytes)
{
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (state_ != State::ground && (code < 0x20U || code == 0x7fU)) {
            // A control inside a sequence ends it unfinished, and is obeyed as one alone.
            unknown(sequence_);
            state_ = State::ground;
        }
        switch (state_) {
        case State::ground:
            ground_byte(byte);
            break;
        case State::escape:
            sequence_ += byte;
            if (byte == '[') {
                state_ = State::csi;
            } else {
                unknown(sequence_);
                state_ = State::ground;
            }
            break;
        case State::csi:
            sequence_ += byte;
            if (code >= 0x40U && code <= 0x7eU) {
                csi_dispatch();
                state_ = State::ground;
            } else if (code > 0x3fU || sequence_.size() > longest_sequence) {
                unknown(sequence_);
                state_ = State::ground;
            }
            break;
        }
    }
    flush_text(true);
}

void TerminalModel::ground_byte(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    if (byte == escape) {
        flush_text(false);
        sequence_.assign(1, escape);
        state_ = State::escape;
    } else if (code < 0x20U || code == 0x7fU) {
        flush_text(false);
        control(byte);
    } else {
        text_ += byte;
    }
}

void TerminalModel::flush_text(bool keep_unfinished)
{
    const std::string_view text = text_;
    const std::size_t end = keep_unfinished ? unfinished_tail(text) : text.size();
    for (std::size_t at = 0; at < end;) {
        const std::size_t next = std::min(operazioni::text::cluster_end(text, at), end);
        if (next <= at) {
            break;  // cluster_end always moves on; never loop if it did not
        }
        put_cluster(text.substr(at, next - at));
        at = next;
    }
    text_.erase(0, end);
}

void TerminalModel::put_cluster(std::string_view cluster)
{
    if (!valid_utf8(cluster)) {
        unknown(cluster);
        cluster = replacement_character;
    } else if (operazioni::text::is_c1_control(cluster)) {
        unknown(cluster);
        return;
    }
    const auto width = std::min(static_cast<std::size_t>(std::max(width_of(cluster), 0)), columns_);
    if (width == 0) {
        join_previous(cluster);
        return;
    }
    if (cursor_.pending_wrap) {
        cursor_.pending_wrap = false;
        if (autowrap_) {
            wrapped_.at(cursor_.row) = true;
            cursor_.column = 0;
            line_feed();
        }
    }
    if (cursor_.column + width > columns_) {
        if (autowrap_) {
            wrapped_.at(cursor_.row) = true;
            cursor_.column = 0;
            line_feed();
        } else {
            cursor_.column = columns_ - width;
        }
    }
    const std::size_t row = cursor_.row;
    const std::size_t column = cursor_.column;
    split_wide_at(row, column);
    split_wide_at(row, column + width - 1);
    cell(row, column) = Cell{std::string(cluster), static_cast<int>(width), false};
    if (width == 2) {
        cell(row, column + 1) = Cell{"", 0, true};
    }
    cursor_.column += width;
    if (cursor_.column >= columns_) {
        cursor_.column = columns_ - 1;
        cursor_.pending_wrap = autowrap_;
    }
}

void TerminalModel::join_previous(std::string_view cluster)
{
    std::size_t column = cursor_.column;
    if (!cursor_.pending_wrap) {
        if (column == 0) {
            return;  // nothing before it to join, and xterm drops it
        }
        --column;
    }
    if (cell(cursor_.row, column).continuation) {
        --column;  // never column 0: a continuation follows its wide cluster
    }
    Cell& previous = cell(cursor_.row, column);
    if (previous.width > 0) {
        previous.cluster.append(cluster);
    }
}

void TerminalModel::control(char byte)
{
    switch (byte) {
    case '\r':
        cursor_.column = 0;
        cursor_.pending_wrap = false;
        break;
    case '\n':
        // The terminal's output processing (ONLCR, on while the program runs) sends CR LF.
        cursor_.column = 0;
        cursor_.pending_wrap = false;
        line_feed();
        break;
    case '\b':
        cursor_.column -= cursor_.column > 0 ? 1 : 0;
        cursor_.pending_wrap = false;
        break;
    default:
        unknown(std::string_view(&byte, 1));
        break;
    }
}

void TerminalModel::csi_dispatch()
{
    // ESC [ parameters final
    const char final = sequence_.back();
    std::string_view parameters = std::string_view(sequence_).substr(2, sequence_.size() - 3);
    const bool private_mode = !parameters.empty() && parameters.front() == '?';
    if (private_mode) {
        parameters.remove_prefix(1);
    }
    std::vector<std::size_t> numbers;
    const bool obeyed = parse_parameters(parameters, numbers) &&
                        (private_mode ? set_mode(final, numbers) : obey(final, numbers));
    if (!obeyed) {
        unknown(sequence_);
    }
}

bool TerminalModel::set_mode(char final, const std::vector<std::size_t>& numbers)
{
    if (numbers.size() != 1 ||
        (final != sequences::set_private_mode && final != sequences::reset_private_mode)) {
        return false;
    }
    const bool set = final == sequences::set_private_mode;
    switch (numbers.front()) {
    case sequences::autowrap_mode:
        autowrap_ = set;
        return true;
    case sequences::bracketed_paste_mode:
        bracketed_paste_ = set;
        return true;
    default:
        return false;
    }
}

bool TerminalModel::obey(char final, const std::vector<std::size_t>& numbers)
{
    if (numbers.size() > (final == sequences::cursor_position ? 2U : 1U)) {
        return false;
    }
    const std::size_t first = numbers.empty() ? 0 : numbers.front();
    const std::size_t second = numbers.size() > 1 ? numbers[1] : 0;
    const std::size_t moves = std::max<std::size_t>(first, 1);
    switch (final) {
    case sequences::cursor_up:
        cursor_.row -= std::min(moves, cursor_.row);
        break;
    case sequences::cursor_down:
        cursor_.row = std::min(cursor_.row + moves, rows_ - 1);
        break;
    case sequences::cursor_forward:
        cursor_.column = std::min(cursor_.column + moves, columns_ - 1);
        break;
    case 'D':
        cursor_.column -= std::min(moves, cursor_.column);
        break;
    case sequences::cursor_position:
        cursor_.row = std::min(std::max<std::size_t>(first, 1), rows_) - 1;
        cursor_.column = std::min(std::max<std::size_t>(second, 1), columns_) - 1;
        break;
    case sequences::erase_in_row:
        if (first != 0) {
            return false;
        }
        erase_cells(cursor_.row, cursor_.column, columns_);
        break;
    case sequences::erase_in_screen:
        return erase_display(first);
    case sequences::device_status:
        if (first != 6) {
            return false;
        }
        position_requests_.push_back({cursor_.row + 1, cursor_.column + 1});
        return true;
    case sequences::device_attributes:
        if (first != 0) {
            return false;
        }
        ++attribute_requests_;  // primary device attributes: answered by every terminal
        return true;
    default:
        return false;
    }
    // Every move and every erase of the screen ends a pending wrap, as in xterm.
    cursor_.pending_wrap = false;
    return true;
}

bool TerminalModel::erase_display(std::size_t which)
{
    switch (which) {
    case 0:
        erase_cells(cursor_.row, cursor_.column, columns_);
        for (std::size_t row = cursor_.row + 1; row < rows_; ++row) {
            erase_cells(row, 0, columns_);
        }
        break;
    case 2:
        for (std::size_t row = 0; row < rows_; ++row) {
            erase_cells(row, 0, columns_);
        }
        break;
    case 3:
        scrollback_.clear();
        return true;  // the screen and the cursor are as they were
    default:
        return false;
    }
    cursor_.pending_wrap = false;
    return true;
}

void TerminalModel::unknown(std::string_view bytes)
{
    unknown_.push_back(readable(bytes));
}

void TerminalModel::line_feed()
{
    cursor_.pending_wrap = false;
    if (cursor_.row + 1 < rows_) {
        ++cursor_.row;
        return;
    }
    scrollback_.push_back(row_text(grid_.front()));
    grid_.erase(grid_.begin());
    grid_.emplace_back(columns_);
    wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(false);
}

void TerminalModel::erase_cells(std::size_t row, std::size_t from, std::size_t to)
{
    if (from >= to) {
        return;
    }
    // A row erased whole no longer wraps, as in tmux; part of one keeps its wrap.
    if (from == 0 && to == columns_) {
        wrapped_.at(row) = false;
    }
    split_wide_at(row, from);
    split_wide_at(row, to - 1);
    for (std::size_t column = from; column < to; ++column) {
        cell(row, column) = Cell{};
    }
}

// A wide cluster that `column` holds half of goes whole: the other half is left empty.
void TerminalModel::split_wide_at(std::size_t row, std::size_t column)
{
    Cell& here = cell(row, column);
    if (here.continuation) {
        cell(row, column - 1) = Cell{};
        here = Cell{};
    } else if (here.width == 2) {
        cell(row, column + 1) = Cell{};
        here = Cell{};
    }
}

int TerminalModel::width_of(std::string_view cluster) const
{
    const auto found = widths_.find(cluster);
    if (found != widths_.end()) {
        return found->second;
    }
    return std::clamp(operazioni::text::cluster_width(cluster), 0, 2);
}

TerminalModel::Cell& TerminalModel::cell(std::size_t row, std::size_t column)
{
    return grid_.at(row).at(column);
}

namespace {

// One cell of a logical line: a cluster with its width, or an empty cell (one column).
struct LineCell {
    std::string cluster;
    std::size_t width = 1;
};

}  // namespace

std::string TerminalModel::cluster_at(std::size_t row, std::size_t column) const
{
    const Row& cells = grid_.at(row);
    const bool second_half = cells.at(column).continuation;
    return cells.at(second_half ? column - 1 : column).cluster;
}

std::vector<std::string> TerminalModel::logical_lines() const
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t row = 0; row < rows_; ++row) {
        const Row& cells = grid_[row];
        std::size_t end = cells.size();
        if (wrapped_[row]) {
            while (end > 0 && cells[end - 1].cluster.empty() && !cells[end - 1].continuation) {
                --end;
            }
        }
        for (std::size_t column = 0; column < end; ++column) {
            if (!cells[column].continuation) {
                line += cells[column].cluster.empty() ? std::string(" ") : cells[column].cluster;
            }
        }
        if (!wrapped_[row] || row + 1 == rows_) {
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    return lines;
}

// A logical line taken apart into its cells (a wrapped row's empty cells at its end left out),
// and the cursor's offset in it, in columns, if it is there.
struct TerminalModel::LogicalLine {
    std::vector<LineCell> cells;
    std::optional<std::size_t> cursor;
};

// Rows put together again, with their wraps and the cursor.
struct TerminalModel::Rewrapped {
    std::vector<Row> grid;
    std::vector<bool> wrapped;
    ModelCursor cursor;

    void new_row(std::size_t columns)
    {
        if (!wrapped.empty()) {
            wrapped.back() = true;
        }
        grid.emplace_back(columns);
        wrapped.push_back(false);
    }
};

std::vector<TerminalModel::LogicalLine> TerminalModel::take_apart() const
{
    std::vector<LogicalLine> lines(1);
    for (std::size_t row = 0; row < rows_; ++row) {
        const Row& cells = grid_[row];
        LogicalLine& line = lines.back();
        if (row == cursor_.row) {
            const std::size_t before = std::accumulate(
                line.cells.begin(), line.cells.end(), std::size_t{0},
                [](std::size_t sum, const LineCell& part) { return sum + part.width; });
            line.cursor = before + cursor_.column + (cursor_.pending_wrap ? 1 : 0);
        }
        std::size_t end = cells.size();
        while (end > 0 && cells[end - 1].cluster.empty() && !cells[end - 1].continuation) {
            --end;  // empty cells: the reflow pads the last row, and a wrapped row joins
        }
        for (std::size_t column = 0; column < end; ++column) {
            if (!cells[column].continuation) {
                line.cells.push_back({cells[column].cluster,
                                      static_cast<std::size_t>(std::max(cells[column].width, 1))});
            }
        }
        if (!wrapped_[row] && row + 1 < rows_) {
            lines.emplace_back();
        }
    }
    // The empty lines below the last one with text or the cursor make no rows.
    while (lines.size() > 1 && lines.back().cells.empty() && !lines.back().cursor) {
        lines.pop_back();
    }
    return lines;
}

// A wide cluster that does not fit in a row's last column goes to the next row, as put_cluster()
// puts it; the cursor goes on the cell of its offset, or as many columns after the text.
void TerminalModel::put_together(const LogicalLine& line, std::size_t columns, Rewrapped& into)
{
    into.grid.emplace_back(columns);
    into.wrapped.push_back(false);
    std::size_t column = 0;
    std::size_t offset = 0;
    bool cursor_placed = !line.cursor;
    for (const LineCell& part : line.cells) {
        const std::size_t width = std::min(part.width, columns);
        if (column + width > columns) {
            into.new_row(columns);
            column = 0;
        }
        if (!cursor_placed && *line.cursor < offset + part.width) {
            into.cursor = {into.grid.size() - 1,
                           column + std::min(*line.cursor - offset, width - 1)};
            cursor_placed = true;
        }
        if (!part.cluster.empty()) {
            into.grid.back()[column] = Cell{part.cluster, static_cast<int>(width), false};
            if (width == 2) {
                into.grid.back()[column + 1] = Cell{"", 0, true};
            }
        }
        column += width;
        offset += part.width;
    }
    if (!cursor_placed) {
        std::size_t at = column + (*line.cursor - offset);
        for (; at >= columns; at -= columns) {
            into.new_row(columns);
        }
        into.cursor = {into.grid.size() - 1, at};
    }
}

void TerminalModel::reflow(std::size_t columns, std::size_t rows)
{
    Rewrapped into;
    for (const LogicalLine& line : take_apart()) {
        put_together(line, columns, into);
    }
    // Rows that no longer fit go up into the scrollback, as long as the cursor stays on the
    // screen; then the bottom is cut.
    const std::size_t count = into.grid.size();
    const std::size_t away = std::min(count > rows ? count - rows : 0, into.cursor.row);
    for (std::size_t row = 0; row < away; ++row) {
        scrollback_.push_back(row_text(into.grid[row]));
    }
    into.grid.erase(into.grid.begin(), into.grid.begin() + static_cast<std::ptrdiff_t>(away));
    into.wrapped.erase(into.wrapped.begin(),
                       into.wrapped.begin() + static_cast<std::ptrdiff_t>(away));
    into.grid.resize(rows, Row(columns));
    into.wrapped.resize(rows, false);
    into.wrapped.back() = false;
    grid_ = std::move(into.grid);
    wrapped_ = std::move(into.wrapped);
    columns_ = columns;
    rows_ = rows;
    cursor_.row = std::min(into.cursor.row - away, rows_ - 1);
    cursor_.column = std::min(into.cursor.column, columns_ - 1);
    cursor_.pending_wrap = false;
}

std::string TerminalModel::row_text(const Row& row)
{
    std::string text;
    for (const Cell& here : row) {
        if (here.continuation) {
            continue;
        }
        text += here.cluster.empty() ? std::string(" ") : here.cluster;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace testing_support
