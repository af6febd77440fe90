// The line being edited: the edits in plain string terms, over the clusters of text/unicode.
#include "editor/edited_line.h"

#include "text/unicode.h"

#include <algorithm>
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

}  // namespace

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
    changed_at(cursor_);
    text_.insert(cursor_, typed);
    cursor_ += typed.size();
    // Typed after a combining mark's base, say, the cursor goes after the cluster it joined.
    const std::size_t start = cluster_boundary_at_or_before(text_, cursor_);
    if (start < cursor_) {
        cursor_ = cluster_end(text_, start);
    }
}

void EditedLine::type_over(std::string_view typed)
{
    const std::size_t replaced =
        cluster_offset(std::string_view(text_).substr(cursor_), cluster_count(typed));
    changed_at(cursor_);
    text_.erase(cursor_, replaced);
    insert_at_cursor(typed);
}

void EditedLine::move_left()
{
    if (cursor_ > 0) {
        cursor_ = cluster_start(text_, cursor_);
    }
}

void EditedLine::move_right()
{
    if (cursor_ < text_.size()) {
        cursor_ = cluster_end(text_, cursor_);
    }
}

void EditedLine::move_to(std::size_t offset)
{
    cursor_ = cluster_boundary_at_or_before(text_, std::min(offset, text_.size()));
}

void EditedLine::erase_before()
{
    if (cursor_ > 0) {
        erase(cluster_start(text_, cursor_), cursor_);
    }
}

void EditedLine::erase_under()
{
    if (cursor_ < text_.size()) {
        erase(cursor_, cluster_end(text_, cursor_));
    }
}

void EditedLine::replace_all(std::string_view text)
{
    erase(0, text_.size());
    insert(text);
}

void EditedLine::restore(std::string_view text, std::size_t cursor)
{
    const auto differs = std::mismatch(text_.begin(), text_.end(), text.begin(), text.end());
    changed_at(static_cast<std::size_t>(differs.first - text_.begin()));
    text_ = text;
    cursor_ = cluster_boundary_at_or_before(text_, std::min(cursor, text_.size()));
}

// Words are runs of clusters: a blank is a space or a Tab standing alone, so a space that
// carries a combining mark is part of a word, and no move stops inside a cluster.
bool EditedLine::blank_before(std::size_t at) const
{
    return at > 0 && is_blank(text_[at - 1]) && cluster_start(text_, at) == at - 1;
}

bool EditedLine::blank_at(std::size_t at) const
{
    return at < text_.size() && is_blank(text_[at]) && cluster_end(text_, at) == at + 1;
}

std::size_t EditedLine::word_start_before(std::size_t at) const
{
    std::size_t start = at;
    while (start > 0 && blank_before(start)) {
        --start;
    }
    while (start > 0 && !blank_before(start)) {
        start = cluster_start(text_, start);
    }
    return start;
}

std::size_t EditedLine::word_end_after(std::size_t at) const
{
    std::size_t end = at;
    while (blank_at(end)) {
        ++end;
    }
    while (end < text_.size() && !blank_at(end)) {
        end = cluster_end(text_, end);
    }
    return end;
}

void EditedLine::move_to_word_start()
{
    cursor_ = word_start_before(cursor_);
}

void EditedLine::move_to_next_word_start()
{
    while (cursor_ < text_.size() && !blank_at(cursor_)) {
        cursor_ = cluster_end(text_, cursor_);
    }
    while (blank_at(cursor_)) {
        ++cursor_;
    }
}

void EditedLine::move_to_word_end()
{
    cursor_ = word_end_after(cursor_);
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
    kill(word_start_before(cursor_), cursor_);
}

void EditedLine::erase_word_after()
{
    kill(cursor_, word_end_after(cursor_));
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
        killed_ = text_.substr(from, to - from);
        erase(from, to);
    }
}

std::string EditedLine::take_text()
{
    cursor_ = 0;
    overwrite_ = false;
    changed_from_ = 0;
    return std::exchange(text_, {});
}

void EditedLine::transpose()
{
    if (cursor_ == 0 || text_.size() < 2) {
        return;
    }
    const std::size_t middle = cursor_ == text_.size() ? cluster_start(text_, cursor_) : cursor_;
    if (middle == 0) {
        return;  // one cluster only
    }
    const std::size_t from = cluster_start(text_, middle);
    const std::size_t to = cluster_end(text_, middle);
    changed_at(from);
    std::string swapped = text_.substr(middle, to - middle);
    swapped.append(text_, from, middle - from);
    text_.replace(from, to - from, swapped);
    // The two may join into one cluster where they meet now: the cursor goes after it.
    cursor_ = cluster_boundary_at_or_before(text_, to);
    if (cursor_ < to) {
        cursor_ = cluster_end(text_, cursor_);
    }
}

void EditedLine::transpose_words()
{
    // As readline finds them: the word that ends after the cursor (the last, at the end of the
    // text), and the word before it.
    const std::size_t second_start = word_start_before(word_end_after(cursor_));
    const std::size_t second_end = word_end_after(second_start);  // not the blanks after it
    const std::size_t first_start = word_start_before(second_start);
    const std::size_t first_end = word_end_after(first_start);
    if (first_start == second_start || first_end > second_start) {
        return;  // one word, or none
    }
    changed_at(first_start);
    std::string swapped = text_.substr(second_start, second_end - second_start);
    swapped.append(text_, first_end, second_start - first_end);
    swapped.append(text_, first_start, first_end - first_start);
    text_.replace(first_start, second_end - first_start, swapped);
    cursor_ = second_end;  // the words' clusters are whole, and a blank joins no neighbour
}

void EditedLine::change_case(std::string (*change)(std::string_view))
{
    const std::size_t end = word_end_after(cursor_);
    const std::string changed = change(std::string_view(text_).substr(cursor_, end - cursor_));
    if (text_.compare(cursor_, end - cursor_, changed) != 0) {
        changed_at(cursor_);
        text_.replace(cursor_, end - cursor_, changed);
    }
    cursor_ += changed.size();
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

void EditedLine::erase(std::size_t from, std::size_t to)
{
    changed_at(from);
    text_.erase(from, to - from);
    // What is left on either side may join into one cluster (two regional indicators that were
    // apart): the cursor goes before it.
    cursor_ = cluster_boundary_at_or_before(text_, from);
}

}  // namespace operazioni::editor
