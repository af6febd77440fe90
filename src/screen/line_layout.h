// Where the prompt and the line being edited go on the screen: one layout, for the drawing, the
// cursor's place, the window of a tall line and the repaint at a new size (POSIX only).
#pragma once

#include "text/split_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::screen {

class ClusterWidths;

// One row of the screen: the prompt's and the text's bytes on it, as offsets into the prompt
// followed by the text, and the columns their clusters take.
struct LayoutRow {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t columns = 0;
};

// A place on the screen, in rows from the row where the prompt's line starts.
struct Cell {
    std::size_t row = 0;
    std::size_t column = 0;
};

// The last line of a prompt and an edited text after it, cut into rows of a given width. A
// cluster that does not fit in what is left of a row starts the next one, as terminals put a
// wide character there; the text's first cluster never joins the prompt's last. A last row that
// is full is followed by an empty one, where the cursor goes at the end of the text, so that the
// cursor is never left to wait at the margin after the text: the terminal's own wrapping only
// ever places a row where the layout has put it.
//
// Rows are laid out only as far as they are asked for, and kept: after an edit, only the rows
// from the one that holds the change are laid out again. A paste costs what it adds.
//
// The text comes in two pieces (text::SplitText), parted on a cluster boundary, each read where
// it is: a text edited in the middle is laid out without being copied whole.
//
// The clusters' widths come from `widths`, which must outlive the layout. Where one of them is
// provisional (not measured yet), the layout notes the first place: once it is measured, the rows
// from there are laid out again.
class LineLayout {
public:
    LineLayout(std::string prompt, std::size_t width, ClusterWidths& widths);

    // The text changed from `offset` on; it is passed anew to every call that reads it. Returns
    // the first row that the change may touch.
    std::size_t text_changed_from(std::size_t offset);

    // The cell of the cluster that starts at `offset` in the text, or of the end of the text.
    Cell cell_of(const text::SplitText& text, std::size_t offset);
    // Lays out at least `count` rows for good, if the text has that many; returns how many rows
    // are laid out for good now (all of them, once the text's end is reached).
    std::size_t rows_at_least(const text::SplitText& text, std::size_t count);
    // Lays out every row; returns their number.
    std::size_t all_rows(const text::SplitText& text);

    // Whether a row laid out holds a width that was provisional.
    [[nodiscard]] bool has_provisional_widths() const { return provisional_from_.has_value(); }
    // The widths have been measured since: the rows from the first provisional one are to be
    // laid out again. Returns the first of them.
    std::size_t widths_measured();

    // The prompt's rows alone, as they show before any text follows it.
    [[nodiscard]] const std::vector<LayoutRow>& prompt_rows() const { return prompt_rows_; }
    [[nodiscard]] std::string_view prompt() const { return prompt_; }
    [[nodiscard]] std::size_t width() const { return width_; }

    // A row already laid out, and the bytes it shows.
    [[nodiscard]] const LayoutRow& row(std::size_t index) const { return rows_[index]; }
    [[nodiscard]] std::string row_bytes(const text::SplitText& text, std::size_t index) const;

private:
    // The piece that offset `at` of the prompt followed by the text falls in, and where it starts.
    [[nodiscard]] text::SplitText::Piece piece_at(const text::SplitText& text,
                                                  std::size_t at) const;
    void lay_out_next_cluster(const text::SplitText& text);
    bool lay_out_ascii(std::string_view part, std::size_t from, std::size_t part_start);
    std::size_t lay_out_again_from(std::size_t changed);

    std::string prompt_;
    std::size_t width_;
    ClusterWidths* widths_;
    std::vector<LayoutRow> prompt_rows_;
    std::vector<LayoutRow> rows_;                  // the last one open, until complete_
    std::size_t laid_until_ = 0;                   // in the prompt followed by the text
    bool complete_ = false;                        // every row laid out, up to the end of the text
    std::optional<std::size_t> provisional_from_;  // in the prompt followed by the text
};

}  // namespace operazioni::screen
