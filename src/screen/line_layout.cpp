// The rows of the prompt's line and the edited text, from the clusters' widths.
#include "screen/line_layout.h"

#include "screen/cluster_widths.h"
#include "text/unicode.h"

#include <algorithm>
#include <utility>

namespace operazioni::screen {

using text::ascii_clusters;
using text::cluster_end;
using text::shown;

LineLayout::LineLayout(std::string prompt, std::size_t width, ClusterWidths& widths)
    : prompt_(std::move(prompt)), width_(std::max<std::size_t>(width, 1)), widths_(&widths)
{
    rows_.push_back({});
    while (laid_until_ < prompt_.size()) {
        lay_out_next_cluster({});
    }
    prompt_rows_ = rows_;
}

text::SplitText::Piece LineLayout::piece_at(const text::SplitText& text, std::size_t at) const
{
    if (at < prompt_.size()) {
        return {prompt_, 0};
    }
    const text::SplitText::Piece piece = text.piece_at(at - prompt_.size());
    return {piece.text, prompt_.size() + piece.start};
}

void LineLayout::lay_out_next_cluster(const text::SplitText& text)
{
    const auto [part, part_start] = piece_at(text, laid_until_);
    const std::size_t from = laid_until_ - part_start;
    if (lay_out_ascii(part, from, part_start)) {
        return;
    }
    const std::size_t to = cluster_end(part, from);
    const ClusterWidths::Width measured = widths_->width(part.substr(from, to - from));
    if (measured.provisional && !provisional_from_) {
        provisional_from_ = laid_until_;
    }
    const std::size_t columns = measured.columns;
    const LayoutRow& last = rows_.back();
    if (last.columns > 0 && last.columns + columns > width_) {
        rows_.push_back({laid_until_, laid_until_, 0});
    }
    laid_until_ = part_start + to;
    rows_.back().end = laid_until_;
    rows_.back().columns += columns;
}

// ASCII characters at `from`, each one column, as many at once as fit in the open row (or in a
// new one, when it is full): a long paste of plain text is laid out a row at a time. False if
// the cluster at `from` is not one of them.
bool LineLayout::lay_out_ascii(std::string_view part, std::size_t from, std::size_t part_start)
{
    if (rows_.back().columns >= width_) {
        if (ascii_clusters(part, from, 1) == 0) {
            return false;
        }
        rows_.push_back({laid_until_, laid_until_, 0});
    }
    LayoutRow& open = rows_.back();
    const std::size_t count = ascii_clusters(part, from, width_ - open.columns);
    if (count == 0) {
        return false;
    }
    laid_until_ = part_start + from + count;
    open.end = laid_until_;
    open.columns += count;
    return true;
}

std::size_t LineLayout::rows_at_least(const text::SplitText& text, std::size_t count)
{
    while (!complete_ && rows_.size() <= count) {
        if (laid_until_ < prompt_.size() + text.size()) {
            lay_out_next_cluster(text);
            continue;
        }
        if (rows_.back().columns >= width_) {
            rows_.push_back({laid_until_, laid_until_, 0});  // where the cursor goes after it
        }
        complete_ = true;
    }
    return complete_ ? rows_.size() : rows_.size() - 1;
}

std::size_t LineLayout::all_rows(const text::SplitText& text)
{
    while (!complete_) {
        (void)rows_at_least(text, rows_.size());
    }
    return rows_.size();
}

std::size_t LineLayout::text_changed_from(std::size_t offset)
{
    return lay_out_again_from(prompt_.size() + offset);
}

std::size_t LineLayout::widths_measured()
{
    const std::size_t first = lay_out_again_from(provisional_from_.value_or(laid_until_));
    provisional_from_.reset();
    return first;
}

std::size_t LineLayout::lay_out_again_from(std::size_t changed)
{
    // A change can join the cluster before it to what follows, so the row that holds that
    // cluster is laid out again; and so is the row before it, since the joined cluster can be
    // narrower than it was (an emoji and a joiner, a width measured smaller than the library's)
    // and, at the start of its row, now fit at the end of the row before. No break before that
    // one can move.
    complete_ = false;
    auto touched =
        std::lower_bound(rows_.begin(), rows_.end(), changed,
                         [](const LayoutRow& row, std::size_t place) { return row.end < place; });
    if (touched == rows_.end()) {
        return rows_.size();  // nothing laid out there yet
    }
    if (touched != rows_.begin()) {
        --touched;
    }
    const auto first = static_cast<std::size_t>(touched - rows_.begin());
    const std::size_t begin = touched->begin;
    if (provisional_from_ >= begin) {
        provisional_from_.reset();  // laid out again, and noted again if still so
    }
    rows_.erase(touched, rows_.end());
    rows_.push_back({begin, begin, 0});
    laid_until_ = begin;
    return first;
}

Cell LineLayout::cell_of(const text::SplitText& text, std::size_t offset)
{
    const std::size_t at = prompt_.size() + offset;
    while (!complete_ && laid_until_ <= at) {
        (void)rows_at_least(text, rows_.size());
    }
    // The last row that starts at or before it: after a full last row, the empty one.
    const auto after =
        std::upper_bound(rows_.begin(), rows_.end(), at,
                         [](std::size_t place, const LayoutRow& row) { return place < row.begin; });
    const auto index = static_cast<std::size_t>(after - rows_.begin()) - 1;
    Cell cell{index, 0};
    for (std::size_t next = rows_[index].begin; next < at;) {
        const auto [part, part_start] = piece_at(text, next);
        const std::size_t from = next - part_start;
        const std::size_t end = cluster_end(part, from);
        cell.column += widths_->width(part.substr(from, end - from)).columns;
        next = part_start + end;
    }
    return cell;
}

std::string LineLayout::row_bytes(const text::SplitText& text, std::size_t index) const
{
    const LayoutRow& cut = rows_[index];
    std::string bytes;
    if (cut.begin < prompt_.size()) {
        bytes = std::string_view(prompt_).substr(cut.begin,
                                                 std::min(cut.end, prompt_.size()) - cut.begin);
    }
    if (cut.end > prompt_.size()) {
        // Each piece shown apart: they part on a cluster boundary, so no character is cut.
        const std::size_t from = std::max(cut.begin, prompt_.size()) - prompt_.size();
        const std::size_t to = cut.end - prompt_.size();
        const std::string_view first = text.first;
        if (from < first.size()) {
            bytes += shown(first.substr(from, std::min(to, first.size()) - from));
        }
        if (to > first.size()) {
            const std::size_t second_from = std::max(from, first.size()) - first.size();
            bytes += shown(text.second.substr(second_from, to - first.size() - second_from));
        }
    }
    return bytes;
}

}  // namespace operazioni::screen
