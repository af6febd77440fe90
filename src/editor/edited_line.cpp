// The line being edited: the edits over the clusters of text/unicode, on the gap buffer.
#include "editor/edited_line.h"

#include "text/unicode.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

namespace operazioni::editor {

using text::cluster_boundary_at_or_before;
using text::cluster_count;
using text::cluster_end;
using text::cluster_offset;
using text::cluster_start;

namespace {

bool is_blank(char byte)
{
    return byte == ' ' || byte == '\t';
}

// Words are runs of clusters: a blank is a space or a Tab standing alone, so a space that
// carries a combining mark is part of a word, and no move stops inside a cluster. Each walk reads
// one piece of the text, which starts or ends on a cluster boundary: the text before the cursor
// going back, the text after it going on.
bool blank_before(std::string_view text, std::size_t at)
{
    return at > 0 && is_blank(text[at - 1]) && cluster_start(text, at) == at - 1;
}

bool blank_at(std::string_view text, std::size_t at)
{
    return at < text.size() && is_blank(text[at]) && cluster_end(text, at) == at + 1;
}

std::size_t word_start_before(std::string_view text, std::size_t at)
{
    std::size_t start = at;
    while (start > 0 && blank_before(text, start)) {
        --start;
    }
    while (start > 0 && !blank_before(text, start)) {
        start = cluster_start(text, start);
    }
    return start;
}

std::size_t word_end_after(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (blank_at(text, end)) {
        ++end;
    }
    while (end < text.size() && !blank_at(text, end)) {
        end = cluster_end(text, end);
    }
    return end;
}

// Enough of the text after a place to hold any cluster that starts before it: longest_cluster
// code points of at most four bytes each.
constexpr std::size_t cluster_reach = 4 * text::longest_cluster;

}  // namespace

// Both sides of the gap are walked as they are when it lies on a cluster boundary. After an
// edit at the gap it may not: what was typed, or what is left on either side of an erase, can
// join into one cluster (a combining mark after its base, two regional indicators). Only the
// last cluster before the gap can reach across it, so that one and a cluster's reach after the
// gap are enough to find where the cluster lies.
std::pair<std::size_t, std::size_t> EditedLine::cluster_around_gap() const
{
    const std::string_view before = text_.before_gap();
    const std::string_view after = text_.after_gap();
    const std::size_t gap = before.size();
    if (before.empty() || after.empty()) {
        return {gap, gap};
    }
    const std::size_t last = cluster_start(before, gap);
    std::string near(before.substr(last));
    near.append(after.substr(0, std::min(after.size(), cluster_reach)));
    const std::size_t start = cluster_boundary_at_or_before(near, gap - last);
    if (start == gap - last) {
        return {gap, gap};
    }
    return {last + start, last + cluster_end(near, start)};
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): it checks in debug builds only
void EditedLine::check() const
{
    assert(cursor_ <= text_.size() && "the cursor is inside the text");
    assert((text_.gap() != cursor_ || cluster_around_gap().first == cursor_) &&
           "the cursor is on a cluster boundary");
}

void EditedLine::insert(std::string_view typed)
{
    if (overwrite_) {
        type_over(typed);
    } else {
        insert_at_cursor(typed);
    }
}

void EditedLine::insert_at_cursor(std::string_view typed)
{
    if (typed.empty()) {
        return;
    }
    gap_to_cursor();
    changed_at(cursor_);
    text_.insert(typed);
    cursor_ += typed.size();
    // Typed after a combining mark's base, say, the cursor goes after the cluster it joined.
    const auto [start, end] = cluster_around_gap();
    if (start < cursor_) {
        cursor_ = end;
    }
    check();
}

void EditedLine::type_over(std::string_view typed)
{
    const std::size_t replaced = cluster_offset(after_cursor(), cluster_count(typed));
    changed_at(cursor_);
    text_.erase(cursor_, cursor_ + replaced);
    insert_at_cursor(typed);
}

void EditedLine::move_left()
{
    if (cursor_ > 0) {
        cursor_ = cluster_start(before_cursor(), cursor_);
    }
}

void EditedLine::move_right()
{
    if (cursor_ < text_.size()) {
        cursor_ += cluster_end(after_cursor(), 0);
    }
}

void EditedLine::move_to(std::size_t offset)
{
    const text::SplitText parts = halves();
    offset = std::min(offset, text_.size());
    cursor_ = offset < cursor_
                  ? cluster_boundary_at_or_before(parts.first, offset)
                  : cursor_ + cluster_boundary_at_or_before(parts.second, offset - cursor_);
}

void EditedLine::erase_before()
{
    if (cursor_ > 0) {
        erase(cluster_start(before_cursor(), cursor_), cursor_);
    }
}

void EditedLine::erase_under()
{
    if (cursor_ < text_.size()) {
        erase(cursor_, cursor_ + cluster_end(after_cursor(), 0));
    }
}

void EditedLine::replace_all(std::string_view text)
{
    erase(0, text_.size());
    insert(text);
}

void EditedLine::restore(std::string_view text, std::size_t cursor)
{
    const text::SplitText parts = text_.halves();
    const auto head =
        std::mismatch(parts.first.begin(), parts.first.end(), text.begin(), text.end());
    auto same = static_cast<std::size_t>(head.first - parts.first.begin());
    if (same == parts.first.size()) {
        const auto tail =
            std::mismatch(parts.second.begin(), parts.second.end(), head.second, text.end());
        same += static_cast<std::size_t>(tail.first - parts.second.begin());
    }
    changed_at(same);
    text_.assign(text);
    cursor_ = cluster_boundary_at_or_before(text, std::min(cursor, text.size()));
    check();
}

void EditedLine::move_to_word_start()
{
    cursor_ = word_start_before(before_cursor(), cursor_);
}

void EditedLine::move_to_next_word_start()
{
    const std::string_view after = after_cursor();
    std::size_t next = 0;
    while (next < after.size() && !blank_at(after, next)) {
        next = cluster_end(after, next);
    }
    while (blank_at(after, next)) {
        ++next;
    }
    cursor_ += next;
}

void EditedLine::move_to_word_end()
{
    cursor_ += word_end_after(after_cursor(), 0);
}

void EditedLine::erase_all()
{
    kill(0, text_.size());
}

void EditedLine::erase_to_start()
{
    kill(0, cursor_);
}

void EditedLine::erase_to_end()
{
    kill(cursor_, text_.size());
}

void EditedLine::erase_word_before()
{
    kill(word_start_before(before_cursor(), cursor_), cursor_);
}

void EditedLine::erase_word_after()
{
    kill(cursor_, cursor_ + word_end_after(after_cursor(), 0));
}

void EditedLine::erase_up_to(std::size_t offset)
{
    kill(cursor_, offset);
}

void EditedLine::yank()
{
    insert_at_cursor(killed_);  // put back, not over what is there
}

void EditedLine::kill(std::size_t from, std::size_t to)
{
    if (from < to) {
        killed_ = text_.copy(from, to);
        erase(from, to);
    }
}

std::string EditedLine::take_text()
{
    cursor_ = 0;
    overwrite_ = false;
    changed_from_ = 0;
    return text_.take();
}

void EditedLine::transpose()
{
    if (cursor_ == 0 || text_.size() < 2) {
        return;
    }
    // Rare enough to read the text whole.
    const std::string_view whole = text_.contiguous();
    const std::size_t middle = cursor_ == whole.size() ? cluster_start(whole, cursor_) : cursor_;
    if (middle == 0) {
        return;  // one cluster only
    }
    const std::size_t from = cluster_start(whole, middle);
    const std::size_t to = cluster_end(whole, middle);
    std::string swapped(whole.substr(middle, to - middle));
    swapped.append(whole.substr(from, middle - from));
    replace(from, to, swapped);
    // The two may join into one cluster where they meet now: the cursor goes after it.
    const std::string_view after = text_.contiguous();
    cursor_ = cluster_boundary_at_or_before(after, to);
    if (cursor_ < to) {
        cursor_ = cluster_end(after, cursor_);
    }
    check();
}

void EditedLine::transpose_words()
{
    // As readline finds them: the word that ends after the cursor (the last, at the end of the
    // text), and the word before it. Rare enough to read the text whole.
    const std::string_view whole = text_.contiguous();
    const std::size_t second_start = word_start_before(whole, word_end_after(whole, cursor_));
    const std::size_t second_end = word_end_after(whole, second_start);  // not the blanks after it
    const std::size_t first_start = word_start_before(whole, second_start);
    const std::size_t first_end = word_end_after(whole, first_start);
    if (first_start == second_start || first_end > second_start) {
        return;  // one word, or none
    }
    std::string swapped(whole.substr(second_start, second_end - second_start));
    swapped.append(whole.substr(first_end, second_start - first_end));
    swapped.append(whole.substr(first_start, first_end - first_start));
    replace(first_start, second_end, swapped);
    cursor_ = second_end;  // the words' clusters are whole, and a blank joins no neighbour
    check();
}

void EditedLine::change_case(std::string (*change)(std::string_view))
{
    const std::string_view after = after_cursor();
    const std::size_t length = word_end_after(after, 0);
    const std::string changed = change(after.substr(0, length));
    if (after.substr(0, length) != changed) {
        replace(cursor_, cursor_ + length, changed);
    }
    cursor_ += changed.size();
    check();
}

void EditedLine::upper_case_word()
{
    change_case(text::upper_case);
}

void EditedLine::lower_case_word()
{
    change_case(text::lower_case);
}

void EditedLine::capitalize_word()
{
    change_case(text::capitalized);
}

// `with` in place of the bytes from `from` to `to`, which are cluster boundaries; the cursor is
// the caller's to place.
void EditedLine::replace(std::size_t from, std::size_t to, std::string_view with)
{
    changed_at(from);
    text_.erase(from, to);
    text_.move_gap(from);
    text_.insert(with);
}

void EditedLine::erase(std::size_t from, std::size_t to)
{
    changed_at(from);
    text_.erase(from, to);
    text_.move_gap(from);  // where the erase left it, from whichever end was nearer
    // What is left on either side may join into one cluster (two regional indicators that were
    // apart): the cursor goes before it.
    cursor_ = cluster_around_gap().first;
    check();
}

}  // namespace operazioni::editor
