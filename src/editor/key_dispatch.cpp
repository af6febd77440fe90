// The key dispatch: from one input to an edit of the line and what the screen is to do, with no
// terminal. The recall of the answers handed over so far is kept in memory only: nothing is read
// from or written to any file.
#include "editor/key_dispatch.h"

#include "text/unicode.h"

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace operazioni::editor {

using screen::ShowAgain;
using text::cluster_boundary_at_or_before;
using text::cluster_count;
using text::cluster_end;
using text::cluster_offset;
using text::is_c1_control;
using tty::Input;
using Kind = Outcome::Kind;

namespace {

// Text goes into the line; any other control character (C0, DEL or C1) or escape key does not.
bool is_text(std::string_view key)
{
    return key == "\t" || (static_cast<unsigned char>(key.front()) >= 0x20 &&
                           key.front() != '\x7f' && !is_c1_control(key));
}

constexpr std::string_view search_prompt = "(ricerca)'";
constexpr std::string_view failed_search_prompt = "(ricerca fallita)'";
constexpr std::string_view after_query = "': ";

// Where the last run of whole clusters that is `query` starts in `text`; npos if none. A run
// that starts or ends inside a cluster (the e of an e with a combining accent) is none.
std::size_t find_last_whole(std::string_view text, std::string_view query)
{
    for (std::size_t at = text.rfind(query); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : text.rfind(query, at - 1)) {
        const std::size_t end = at + query.size();
        if (cluster_boundary_at_or_before(text, at) == at &&
            cluster_boundary_at_or_before(text, end) == end) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Where the first cluster that is `character`, whole, starts in `text` from `from` on.
std::size_t find_cluster(std::string_view text, std::size_t from, std::string_view character)
{
    for (std::size_t at = from; at < text.size();) {
        const std::size_t next = cluster_end(text, at);
        if (text.substr(at, next - at) == character) {
            return at;
        }
        at = next;
    }
    return std::string_view::npos;
}

Outcome show_again(ShowAgain why)
{
    return {.kind = Kind::show_again, .why = why};
}

}  // namespace

KeyDispatch::KeyDispatch(Answers& answers, EditedLine& line)
    : answers_(answers), line_(line), shown_(answers.size())
{
}

Outcome KeyDispatch::take(const Input& input)
{
    const bool after_stop = std::exchange(stopped_, false);
    Outcome outcome;
    switch (input.kind) {
    case Input::Kind::end:
        outcome.kind = Kind::end;
        break;
    case Input::Kind::paste_ended:
        break;  // the line is drawn, and its widths asked, now that the paste is whole
    case Input::Kind::resized:
        // Terminals rewrap what they show, or not, each in their own way: the whole screen is
        // written again, as it would look at the new size.
        outcome = show_again(ShowAgain::resized);
        break;
    case Input::Kind::redraw:
        // After a stop, the screen is shown again for others_wrote in any case, and only once.
        if (!after_stop) {
            outcome = show_again(ShowAgain::others_wrote);
        }
        break;
    case Input::Kind::leaving:
        insert_typed();
        outcome.kind = Kind::leave;
        break;
    case Input::Kind::answer:
        outcome.kind = Kind::answer;  // a width measured: the line is drawn again by it
        break;
    case Input::Kind::key:
        outcome = take_key(input);
        break;
    }
    outcome.after_stop = after_stop;
    return outcome;
}

Outcome KeyDispatch::keys_ran_out()
{
    if (stopped_) {
        return {};
    }
    insert_typed();
    return {.kind = Kind::draw};
}

std::string KeyDispatch::hint() const
{
    switch (waiting_) {
    case Action::copy_up_to:
        return "Digitare il carattere fino al quale copiare:";
    case Action::erase_up_to:
        return "Digitare il carattere fino al quale cancellare:";
    default:
        break;
    }
    if (numbering_) {
        return "Numero della risposta: " + number_;
    }
    if (searching_) {
        std::string prompt(failed_ ? failed_search_prompt : search_prompt);
        prompt.append(query_).append(after_query);
        prompt += found_ == std::string::npos ? line_.text() : *answers_[found_];
        return prompt;
    }
    return {};
}

screen::LineText KeyDispatch::shown()
{
    status_ = hint();
    screen::LineText shown{line_.halves(), line_.cursor(), status_};
    if (numbering_) {
        shown.status_cursor = status_.size();  // after the digits typed
    }
    if (searching_) {
        // In place of the whole line, the cursor on the match, or where the line has it.
        shown.cursor = 0;
        shown.status_cursor = (failed_ ? failed_search_prompt : search_prompt).size() +
                              query_.size() + after_query.size() +
                              (found_ == std::string::npos ? line_.cursor() : match_at_);
    }
    if (listing_) {
        shown.list = {answers_, selected_};
    }
    return shown;
}

void KeyDispatch::take_text(std::string_view text)
{
    if (!text.empty()) {
        listing_ = false;  // a character closes the list, and goes in as typed
    }
    text = take_digits(text);
    if (searching_ && !text.empty()) {
        query_ += text;
        search(found_ == std::string::npos ? answers_.size() : found_ + 1);
        return;
    }
    if (waiting_ != Action::none && !text.empty()) {
        const std::size_t first = cluster_end(text, 0);
        up_to(std::exchange(waiting_, Action::none), text.substr(0, first));
        text.remove_prefix(first);
    }
    typed_ += text;
}

Outcome KeyDispatch::take_key(const Input& input)
{
    // F2 and F4 wait for the next key: a character is theirs; any other key ends the wait and
    // does what it always does, but Esc, which only ends it, as on the Windows console.
    const Action waiting = std::exchange(waiting_, Action::none);
    const std::string_view keypad = keypad_character(input.key);
    if (const std::string_view typed = keypad.empty() ? input.key : keypad; is_text(typed)) {
        listing_ = false;
        if (take_digits(typed).empty()) {
            return {};
        }
        if (searching_) {
            take_text(typed);
            return {};
        }
        if (waiting != Action::none) {
            up_to(waiting, typed);
        } else {
            typed_ += typed;
        }
        return {};
    }
    const Action action = action_for(input.key);
    if (input.pasted && action != Action::enter) {
        return {};  // a pasted control byte: no edit, and not in the text
    }
    insert_typed();
    if (waiting != Action::none && action == Action::erase_all) {
        return {};
    }
    Outcome outcome;
    if (listing_ && !input.pasted && take_list_key(action, outcome)) {
        return outcome;
    }
    if (numbering_ && !input.pasted && take_number_key(action, outcome)) {
        return outcome;
    }
    if (searching_ && !input.pasted && take_search_key(action, outcome)) {
        return outcome;
    }
    listing_ = false;
    numbering_ = false;
    searching_ = false;  // a pasted key gives the search up
    switch (action) {
    case Action::enter:
        line_.move_end();
        return {.kind = Kind::finish};
    case Action::end_of_input:
        if (line_.empty()) {
            return {.kind = Kind::end};
        }
        break;  // readline's delete-char: on a line with text it erases under the cursor
    case Action::show_screen_again:
        return show_again(ShowAgain::asked);
    case Action::undo:
        undo();
        return {};
    case Action::end_input:
        return {.kind = Kind::end};  // the line's text is not handed over, as at the end
    default:
        break;
    }
    edit(action);
    return {};
}

// A key while F7's list is open, as on the Windows console: the moves move the selection, Enter
// puts the selected answer on the line, Esc closes the list, and Ctrl-L and F7 keep it open.
// True if the key was the list's; any other closes the list and does what it always does.
bool KeyDispatch::take_list_key(Action action, Outcome& outcome)
{
    const std::size_t last = answers_.size() - 1;
    switch (action) {
    case Action::recall_previous:
        selected_ -= selected_ > 0 ? 1 : 0;
        return true;
    case Action::recall_next:
        selected_ += selected_ < last ? 1 : 0;
        return true;
    case Action::recall_first:
    case Action::home:
        selected_ = 0;
        return true;
    case Action::recall_last:
    case Action::end:
        selected_ = last;
        return true;
    case Action::enter:
        listing_ = false;
        put_on_the_line(selected_);
        return true;
    case Action::erase_all:
        listing_ = false;
        return true;
    case Action::show_screen_again:
        outcome = show_again(ShowAgain::asked);
        return true;
    case Action::list_answers:
        return true;
    default:
        return false;
    }
}

// While F9 waits for its number, the digits at the start of `text` are its own, and whatever
// follows them ends the wait: what is left of `text`, which goes in as typed.
std::string_view KeyDispatch::take_digits(std::string_view text)
{
    // More digits than any count of answers can have do not change which answer there is none of.
    constexpr std::size_t most_digits = 20;
    while (numbering_ && !text.empty()) {
        if (text.front() < '0' || text.front() > '9') {
            numbering_ = false;
            break;
        }
        if (number_.size() < most_digits) {
            number_ += text.front();
        }
        text.remove_prefix(1);
    }
    return text;
}

// A key while F9 waits for its number: Enter puts that answer on the line, Backspace erases the
// last digit, Esc gives up, and Ctrl-L keeps the wait on. True if the key was the wait's; any
// other ends it and does what it always does.
bool KeyDispatch::take_number_key(Action action, Outcome& outcome)
{
    switch (action) {
    case Action::enter:
        numbering_ = false;
        put_numbered_on_the_line();
        return true;
    case Action::erase_before:
        if (!number_.empty()) {
            number_.pop_back();
        }
        return true;
    case Action::erase_all:
        numbering_ = false;
        return true;
    case Action::show_screen_again:
        outcome = show_again(ShowAgain::asked);
        return true;
    default:
        return false;
    }
}

// F9's number, from 1 for the oldest answer: a number with no answer does nothing.
void KeyDispatch::put_numbered_on_the_line()
{
    std::size_t number = 0;
    const char* const end = std::to_address(number_.end());
    const auto [stop, fault] = std::from_chars(number_.data(), end, number);
    if (fault == std::errc() && stop == end && number >= 1 && number <= answers_.size()) {
        put_on_the_line(number - 1);
    }
}

// A key while Ctrl-R searches, as in readline: Ctrl-R again looks further back, Backspace takes
// the query's last character off and looks again from the newest answer, Esc and Ctrl-G give up
// and leave the line as it was, Enter takes the match onto the line and ends the search (where
// readline would hand the line over), and Ctrl-L keeps it on. True if the key was the search's;
// any other takes the match onto the line, ends the search and does what it always does.
bool KeyDispatch::take_search_key(Action action, Outcome& outcome)
{
    switch (action) {
    case Action::search_back:
        if (found_ != 0 && !answers_.empty()) {
            search(found_ == std::string::npos ? answers_.size() : found_);
        } else {
            failed_ = true;
        }
        return true;
    case Action::erase_before:
        if (!query_.empty()) {
            query_.erase(text::cluster_start(query_, query_.size()));
            found_ = std::string::npos;
            failed_ = false;
            if (!query_.empty()) {
                search(answers_.size());
            }
        }
        return true;
    case Action::erase_all:
    case Action::give_up:
        searching_ = false;
        return true;
    case Action::enter:
        take_the_match();
        return true;
    case Action::show_screen_again:
        outcome = show_again(ShowAgain::asked);
        return true;
    default:
        take_the_match();
        return false;
    }
}

// The newest answer before `before` (an index, or the answers' count for all of them) that holds
// the query, as a run of whole clusters: it becomes the match. None: the search fails, and the
// match stays what it was.
void KeyDispatch::search(std::size_t before)
{
    for (std::size_t index = before; index-- > 0;) {
        const std::size_t at = find_last_whole(*answers_[index], query_);
        if (at != std::string_view::npos) {
            found_ = index;
            match_at_ = at;
            failed_ = false;
            return;
        }
    }
    failed_ = true;
}

// The search ends; its match, if it found one, goes on the line, the cursor on it.
void KeyDispatch::take_the_match()
{
    searching_ = false;
    if (found_ != std::string::npos) {
        put_on_the_line(found_);
        line_.move_to(match_at_);
    }
}

// The answer at `index` on the line, as a recall, the cursor at its end: an edit for Ctrl-_.
void KeyDispatch::put_on_the_line(std::size_t index)
{
    BeforeEdit before{line_.text(), line_.cursor(), shown_};
    show(index, true);
    remember(std::move(before));
}

// One key's edit, remembered for Ctrl-_ if it changed the line.
void KeyDispatch::edit(Action action)
{
    BeforeEdit before{line_.text(), line_.cursor(), shown_};
    apply(action);
    remember(std::move(before));
}

void KeyDispatch::remember(BeforeEdit before)
{
    if (!line_.text_is(before.text)) {
        keep_step(std::move(before));
    }
    typing_ = false;
}

// Each step holds a whole copy of the line: a long line edited many times would otherwise keep
// copies without end.
void KeyDispatch::keep_step(BeforeEdit before)
{
    undo_bytes_ += before.text.size();
    undo_.push_back(std::move(before));
    while (undo_bytes_ > undo_memory && undo_.size() > 1) {
        undo_bytes_ -= undo_.front().text.size();
        undo_.pop_front();
    }
}

void KeyDispatch::undo()
{
    typing_ = false;
    if (undo_.empty()) {
        return;
    }
    const BeforeEdit& last = undo_.back();
    line_.restore(last.text, last.cursor);
    shown_ = last.shown;
    undo_bytes_ -= last.text.size();
    undo_.pop_back();
}

// What each key of the table does to the line; Enter, Ctrl-D on an empty line, Ctrl-L, Ctrl-_
// and F6 are take_key()'s own.
void KeyDispatch::apply(Action action)
{
    switch (action) {
    case Action::left:
        line_.move_left();
        break;
    case Action::right:
        line_.move_right();
        break;
    case Action::home:
        line_.move_home();
        break;
    case Action::end:
        line_.move_end();
        break;
    case Action::word_start:
        line_.move_to_word_start();
        break;
    case Action::next_word_start:
        line_.move_to_next_word_start();
        break;
    case Action::word_end:
        line_.move_to_word_end();
        break;
    case Action::erase_before:
        line_.erase_before();
        break;
    case Action::erase_under:
    case Action::end_of_input:
        line_.erase_under();
        break;
    case Action::erase_all:
        line_.erase_all();
        break;
    case Action::erase_to_start:
        line_.erase_to_start();
        break;
    case Action::erase_to_end:
        line_.erase_to_end();
        break;
    case Action::erase_word_before:
        line_.erase_word_before();
        break;
    case Action::erase_word_after:
        line_.erase_word_after();
        break;
    case Action::yank:
        line_.yank();
        break;
    case Action::transpose:
        line_.transpose();
        break;
    case Action::toggle_overwrite:
        line_.toggle_overwrite();
        break;
    case Action::recall_previous:
        show(shown_ > 0 ? shown_ - 1 : shown_);
        break;
    case Action::recall_next:
        show(shown_ < answers_.size() ? shown_ + 1 : shown_);
        break;
    case Action::recall_first:
        // PgUp and PgDn fetch their answer again even when it is the one shown, edited or not.
        if (!answers_.empty()) {
            show(0, true);
        }
        break;
    case Action::recall_last:
        if (!answers_.empty()) {
            show(answers_.size() - 1, true);
        }
        break;
    case Action::copy_one:
        copy_from_last(false);
        break;
    case Action::copy_rest:
        copy_from_last(true);
        break;
    case Action::transpose_words:
        line_.transpose_words();
        break;
    case Action::upper_case_word:
        line_.upper_case_word();
        break;
    case Action::lower_case_word:
        line_.lower_case_word();
        break;
    case Action::capitalize_word:
        line_.capitalize_word();
        break;
    case Action::recall_matching:
        recall_matching();
        break;
    case Action::forget_answers:
        forget_answers();
        break;
    case Action::copy_up_to:
    case Action::erase_up_to:
        waiting_ = action;
        break;
    case Action::list_answers:
        // With no answers there is nothing to list: F7 does nothing.
        if (!answers_.empty()) {
            listing_ = true;
            selected_ = answers_.size() - 1;
        }
        break;
    case Action::search_back:
        if (!answers_.empty()) {
            searching_ = true;
            query_.clear();
            found_ = std::string::npos;
            match_at_ = 0;
            failed_ = false;
        }
        break;
    case Action::answer_by_number:
        // With no answers there is no number to ask for: F9 does nothing.
        numbering_ = !answers_.empty();
        number_.clear();
        break;
    case Action::none:
    case Action::give_up:
    case Action::enter:
    case Action::show_screen_again:
    case Action::undo:
    case Action::end_input:
        break;
    }
}

// `index` is the number of an answer, or their count for the line as it was being typed.
void KeyDispatch::show(std::size_t index, bool again)
{
    if (index == shown_ && !again) {
        return;
    }
    if (shown_ == answers_.size()) {
        saved_ = line_.text();
    }
    shown_ = index;
    line_.replace_all(shown_ == answers_.size() ? saved_ : *answers_[shown_]);
}

// F1 and F3, as on the Windows console: from the last answer, from the cursor's column in
// characters, one character or all the rest, written over the line from the cursor.
void KeyDispatch::copy_from_last(bool all_the_rest) const
{
    if (answers_.empty()) {
        return;
    }
    const std::string& latest = *answers_.back();
    const std::size_t column = cluster_count(line_.before_cursor());
    const std::size_t from = cluster_offset(latest, column);
    if (from < latest.size()) {
        const std::size_t to = all_the_rest ? latest.size() : cluster_end(latest, from);
        line_.type_over(std::string_view(latest).substr(from, to - from));
    }
}

// F8, as on the Windows console: the next older answer that starts with the text before the
// cursor, going round from the oldest to the newest, and back to the one shown, fetched again; the
// cursor stays where it was. An answer whose cluster goes on past that text (a combining mark on
// its last letter) does not start with it. None found: nothing changes.
void KeyDispatch::recall_matching()
{
    const std::size_t count = answers_.size();
    const std::size_t cursor = line_.cursor();
    const std::string before(line_.before_cursor());
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t index = (shown_ + count - step) % count;
        const std::string& answer = *answers_[index];
        if (answer.starts_with(before) && cluster_boundary_at_or_before(answer, cursor) == cursor) {
            show(index, true);
            line_.move_to(cursor);
            return;
        }
    }
}

// Alt-F7: the answers handed over so far are forgotten for the rest of the run, by the recall
// and by F1, F3 and F8 alike; the line keeps what it shows, now as the line being typed.
void KeyDispatch::forget_answers()
{
    answers_.clear();
    listing_ = false;
    numbering_ = false;
    searching_ = false;
    shown_ = 0;
    saved_.clear();
    // An undo step that showed an answer now shows the line as typed: no answer is left to show.
    for (BeforeEdit& step : undo_) {
        step.shown = 0;
    }
}

void KeyDispatch::up_to(Action waiting, std::string_view character)
{
    BeforeEdit before{line_.text(), line_.cursor(), shown_};
    if (waiting == Action::copy_up_to) {
        copy_up_to(character);
    } else {
        erase_up_to(character);
    }
    remember(std::move(before));
}

// F2, as on the Windows console: from the last answer, from the cursor's column in characters up
// to the first `character` after the one there, written over the line from the cursor. Where
// that answer has no such character after that column, nothing is copied.
void KeyDispatch::copy_up_to(std::string_view character) const
{
    if (answers_.empty()) {
        return;
    }
    const std::string_view latest = *answers_.back();
    const std::size_t column = cluster_count(line_.before_cursor());
    const std::size_t from = cluster_offset(latest, column);
    if (from >= latest.size()) {
        return;
    }
    const std::size_t to = find_cluster(latest, cluster_end(latest, from), character);
    if (to != std::string_view::npos) {
        line_.type_over(latest.substr(from, to - from));
    }
}

// F4, as on the Windows console: from the cursor up to the first `character` after the one
// under it, kept for Ctrl-Y. Where the line has no such character after the cursor, nothing is
// erased.
void KeyDispatch::erase_up_to(std::string_view character)
{
    const std::string_view after = line_.after_cursor();
    if (after.empty()) {
        return;
    }
    const std::size_t to = find_cluster(after, cluster_end(after, 0), character);
    if (to != std::string_view::npos) {
        line_.erase_up_to(line_.cursor() + to);
    }
}

void KeyDispatch::insert_typed()
{
    if (typed_.empty()) {
        return;
    }
    if (!typing_) {
        keep_step({line_.text(), line_.cursor(), shown_});
        typing_ = true;
    }
    line_.insert(std::exchange(typed_, {}));
}

}  // namespace operazioni::editor
