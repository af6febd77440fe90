// The key dispatch, with no terminal: tables of inputs handed to it one after another, and the
// line, the recall and what the screen is told to do after them.
#include "editor/key_dispatch.h"

#include "editor/edited_line.h"
#include "editor/key_table.h"
#include "screen/screen_update.h"
#include "tty/key_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace operazioni::editor {

// For the failures' messages: GoogleTest finds it by the type's namespace, where an anonymous
// namespace would hide it.
// NOLINTNEXTLINE(misc-use-anonymous-namespace)
static void PrintTo(const Outcome& outcome, std::ostream* out)
{
    // The enum's value picks the name, so the seven names must stand in the order of
    // Outcome::Kind's enumerators. A kind added after the last makes `at` throw std::out_of_range
    // instead of reading past the array; one put in the middle without its name here would make
    // the kinds after it print under the wrong names.
    constexpr std::array kinds{"none", "draw", "show_again", "answer", "leave", "finish", "end"};
    // The same rule for ShowAgain: its value is the index, so the order here follows the enum.
    // With both orders kept, a new size after a stop prints as "show_again(resized), after a
    // stop".
    constexpr std::array reasons{"resized", "others_wrote", "asked"};
    *out << kinds.at(static_cast<std::size_t>(outcome.kind));
    // `why` is a plain field that the other kinds have too, but the expected outcomes below set it
    // for show_again alone. Printed for a draw or a finish, it would look like a reason that was
    // given.
    if (outcome.kind == Outcome::Kind::show_again) {
        *out << '(' << reasons.at(static_cast<std::size_t>(outcome.why)) << ')';
    }
    // Printed whatever the kind, because the flag stands beside it: after a stop a redraw gives
    // "none, after a stop". Without these words a failure between that outcome and plain `nothing`
    // would show "none" on both sides.
    if (outcome.after_stop) {
        *out << ", after a stop";
    }
}

}  // namespace operazioni::editor

namespace {

using operazioni::editor::Action;
using operazioni::editor::EditedLine;
using operazioni::editor::key_bindings;
using operazioni::editor::KeyDispatch;
using operazioni::editor::Outcome;
using operazioni::screen::ShowAgain;
using operazioni::tty::Input;
using Kind = Outcome::Kind;

// Answers as the editor keeps them once handed over.
KeyDispatch::Answers handed_over(const std::vector<std::string>& earlier)
{
    // The elements are made first because std::transform writes through the iterator and adds
    // nothing: on an empty container it would write past the end. With no earlier answers the size
    // is 0, the transform does nothing and an empty list goes back.
    KeyDispatch::Answers answers(earlier.size());
    // Each string is copied into a shared string of its own, oldest first as in the table. The row
    // keeps its strings whatever a key does to the answers, so Alt-F7 in one test cannot empty the
    // table's list for another.
    std::transform(earlier.begin(), earlier.end(), answers.begin(),
                   [](const std::string& given) { return std::make_shared<std::string>(given); });
    return answers;
}

// The line of a test, with the answers handed over before it and the dispatch over both.
// (The dispatch takes the answers' count as it is made: they come first.)
struct Editing {
    // The list is built from the row's strings for this object alone, so rows that name the same
    // constant, such as mario_7, share no answers between them.
    explicit Editing(const std::vector<std::string>& earlier) : answers(handed_over(earlier)) {}

    // Tests reach into it from outside: one checks that Alt-F7 emptied it, another appends the
    // line just handed over before it makes the next dispatch. It runs from the oldest answer at 0
    // to the newest at the end.
    KeyDispatch::Answers answers;
    // Starts empty, with the cursor at 0 and nothing erased for Ctrl-Y. It is kept apart from the
    // dispatch so that a second dispatch can be made over the same line, as happens from one line
    // of the editor to the next.
    EditedLine line;
    // The dispatch works on the two members above, not on copies: Alt-F7 empties `answers`, and
    // the keys change `line`. So it must stay declared after them, to be made last and destroyed
    // first, and an Editing is passed by reference: in a copy, the dispatch would still work on
    // the first object's members.
    KeyDispatch dispatch{answers, line};
};

using Step = std::function<Outcome(KeyDispatch&)>;

// Builds the one value that the reader would hand over. The defaults describe a key typed by hand,
// so most steps give the kind and the bytes alone; a step that needs the column must spell out the
// empty key and `false` before it, as answer() does.
Input made(Input::Kind kind, const std::string& key = {}, bool pasted = false,
           std::size_t column = 0)
{
    // Made with its defaults and then filled field by field, so a field that Input has besides
    // these four keeps its default value.
    Input given;
    given.kind = kind;
    given.key = key;
    given.pasted = pasted;
    given.column = column;
    return given;
}
// Makes a step for an input with neither bytes nor a column. Nothing reaches a dispatch yet: the
// step is a function that the test calls later with the dispatch of its own row, which is why one
// constant such as `redraw` can stand in any number of rows.
Step input(Input::Kind kind)
{
    // The kind is captured by value, as the lambda is called long after this function has
    // returned. The step's result is what take() returned, unchanged, so the outcome in a row is
    // the dispatch's own.
    return [kind](KeyDispatch& dispatch) { return dispatch.take(made(kind)); };
}
// One whole key in one input, as the reader would have put it together: "\x1b[D" here is Left, not
// Esc followed by the text "[D". To test a sequence that came split, a row gives the two parts as
// separate steps: escape, then type("[D").
Step key(const std::string& bytes)
{
    // Captured by copy: `bytes` often refers to a temporary made from a literal, gone by the end
    // of the statement that makes the step. A capture by reference would leave the step reading a
    // dead string.
    return [bytes](KeyDispatch& dispatch) { return dispatch.take(made(Input::Kind::key, bytes)); };
}
// One key or byte inside a paste that the terminal marked.
Step pasted(const std::string& bytes)
{
    // Holds its own copy of the bytes, for the same reason as key(). The two differ only in the
    // flag handed to take(), so a row pair isolates what the flag does.
    return [bytes](KeyDispatch& dispatch) {
        // With `pasted` set the table's action must not run: "\x04" on an empty line gives `end`
        // through key(), and `nothing` through here. Carriage return and newline are the
        // exception, and hand the line over. Characters go in as text, "\xc3\xa8" for one.
        return dispatch.take(made(Input::Kind::key, bytes, true));
    };
}
// The terminal's answer about the cursor's column, not an answer of the person typing. The rows
// expect Kind::answer back with the line and the cursor as they were, and a wait of F2 left open.
Step answer(std::size_t column)
{
    // The column is a number captured by value; the empty key and the `false` before it are there
    // only to reach the fourth parameter.
    return [column](KeyDispatch& dispatch) {
        return dispatch.take(made(Input::Kind::answer, {}, false, column));
    };
}
// The input itself has ended, which ends the line even with text on it: after "ab" it gives `end`
// and the line still holds "ab". Ctrl-D differs: on a line with text it erases under the cursor.
const Step end_of_input = input(Input::Kind::end);
// Ends nothing by itself and puts nothing in: after text("ab") and this step the line is still
// empty, the text still held. A row that wants the pasted text on the line must follow it with
// keys_ran_out or with a key.
const Step paste_ended = input(Input::Kind::paste_ended);
// Shows the screen again for its own reason, `resized`. Coming first after a stop it keeps that
// outcome and gets the after-stop flag as well, where a redraw in the same place gets the flag
// alone.
const Step resized = input(Input::Kind::resized);
// Gives shown_again(others_wrote) in the ordinary case. As the first input after a stop it gives
// no kind of its own, since the screen is shown again for the stop already; a second redraw
// straight after is back to the ordinary outcome.
const Step redraw = input(Input::Kind::redraw);
// Puts the held text in before it answers: type("ab"), text("cd") and then this leaves "abcd" with
// the cursor at 4 and the outcome `leave`. The text is thus on the line when the screen is left.
const Step leaving = input(Input::Kind::leaving);
// Not an input but a separate call: it puts the held text on the line and asks for a drawing, even
// with nothing held. Between a stop and the next input it does neither: text("cd") given there
// stays held, and the line remains "ab".
const Step keys_ran_out = [](KeyDispatch& dispatch) { return dispatch.keys_ran_out(); };
// Tells the dispatch that the stop is over. The call gives no outcome, so the step returns an
// empty one of its own; a row must go on with another step to see the effect, which is the
// after-stop flag on the next input's outcome.
const Step stopped = [](KeyDispatch& dispatch) {
    dispatch.stopped();
    return Outcome{};
};

// Plain text that the reader takes ahead of the keys.
Step text(const std::string& plain)
{
    // Captured by copy, as the text is usually a temporary made from a literal and the step runs
    // later.
    return [plain](KeyDispatch& dispatch) {
        // Holds the text without touching the line: text("Mario") alone leaves it empty, with the
        // cursor at 0. While F2 or F4 waits, though, the first character is taken at once as the
        // one they go up to, and only the rest is held.
        dispatch.take_text(plain);
        // The call has no outcome to pass on, so this one is the step's own. A row that ends with
        // text() therefore checks the line and the recall, and its `nothing` says little about the
        // dispatch.
        return Outcome{};
    };
}
// Typed, and then no key waits: as the text shows on the screen.
Step type(const std::string& plain)
{
    // Two calls in one step, in this order: keys_ran_out() puts in what take_text() has held.
    // Turned round, the text would stay held and the row's line would lack it.
    return [plain](KeyDispatch& dispatch) {
        dispatch.take_text(plain);
        // The step's outcome is this call's, so a row that ends with type() expects `draw`.
        // Running out of keys does not end a run of typing: type("Ma"), text("r"), type("io") and
        // one Ctrl-_ leave an empty line, not "Mar".
        return dispatch.keys_ran_out();
    };
}

// Keys as xterm sends them; the table's other forms have the test of every binding below.
const Step enter = key("\r");
// One byte with three results, by the line: empty, it ends the input; with a character under the
// cursor, it erases that character, the whole cluster; at the end of a line with text, it does
// nothing. Held text goes in first, so text("ab") and then Ctrl-D is the third case, not the
// first.
const Step ctrl_d = key("\x04");
// Changes neither the line nor the cursor, and closes nothing: the list of F7, the number of F9
// and the search of Ctrl-R stay open across it. Only the outcome tells that it ran.
const Step ctrl_l = key("\x0c");
// Moves by clusters, not bytes: from the end of "e\xcc\x81", three bytes, one press goes to 0. It
// also serves as the plain example of a key that closes the list or the number's hint and then
// still does its own work.
const Step left = key("\x1b[D");
// Rows press it to put the cursor at 0 before the key they test. With F7's list open it selects
// the oldest answer instead and leaves the line alone.
const Step home = key("\x1b[H");
// The DEL byte. In F9's number and in the search it erases there instead of on the line: "41"
// becomes "4", and the query "Mario" becomes "Mari", looked for again from the newest answer.
const Step backspace = key("\x7f");
// Esc alone erases the whole line, and what it erased can be put back with Ctrl-Y. When F2 or F4
// waits, or the list, the number or the search is open, it only ends that: type("ab"), f2, escape,
// type("d") gives "abd", not "d".
const Step escape = key("\x1b");
// Recalls one answer further back and stops at the first. From the typed line of mario_7 it goes
// 2, 1, 0 and then stays at 0. In F7's list the same key moves the selection, and the line does
// not change.
const Step up = key("\x1b[A");
// The way back: past the newest answer it returns to the line as typed, with the text that was
// held when the recall began. On the typed line itself it does nothing, not even move the cursor.
const Step down = key("\x1b[B");
// Goes straight to the first answer and fetches it afresh even when it is the one shown: after
// page_up, type("x"), page_up the line is "Mario" again, not "Mariox".
const Step page_up = key("\x1b[5~");
// Goes to the last answer, not to the typed line, which takes one more Down: with "3" typed over
// mario_7, page_up, page_down and down lead from 2 to 0, to 1 and back to 2, where "3" is.
const Step page_down = key("\x1b[6~");
// Copies one character of the last answer from the cursor's column and writes over what stands
// there: over "123" from the start, with "75" as the last answer, two presses give "753" and the
// cursor at 2. The source is the newest answer even when an older one is on the line.
const Step f1 = key("\x1bOP");
// As F1, but for all the characters left in the last answer from the cursor's column: after "1",
// with "75", it adds the 5 alone. Once the cursor's column is past that answer's end, as after
// "123", neither key changes anything.
const Step f3 = key("\x1bOR");
const Step ctrl_b = key("\x02");
const Step ctrl_f = key("\x06");
const Step ctrl_p = key("\x10");
const Step ctrl_n = key("\x0e");
// Erases from the cursor to the end. As with the other erasing keys, one Ctrl-_ puts back both the
// text and the cursor: after home and this key, undo leaves "uno due" with the cursor at 0, not at
// the end.
const Step ctrl_k = key("\x0b");
// Erases the word before the cursor and keeps it for Ctrl-Y; reach_the_start() depends on that to
// have "xy" ready to yank.
const Step ctrl_w = key("\x17");
// Puts in at the cursor what was erased last, and leaves the cursor after it: "12 34", Ctrl-W,
// Home and then this key give "3412 " with the cursor at 2. It is one edit for undo.
const Step ctrl_y = key("\x19");
// Takes back one edit with each press and restores the cursor and the recall with the text. After
// "ab", Backspace and "x", the presses give "a", "ab", then an empty line, and a further one
// changes nothing. A move is no edit, but it ends a run of typing, so "ab", Left, "c" needs two
// presses.
const Step ctrl_underscore = key("\x1f");
// Switches between inserting and writing over: after it, "9" typed at the start of "123" gives
// "923". The mode belongs to the typing that follows, not to the key itself, which leaves the line
// and the cursor as they are.
const Step insert_key = key("\x1b[2~");
// Swaps the word at the cursor with the one before it. At the end of "uno due" it gives "due uno"
// with the cursor after both, at 7. On an empty line it does nothing, like the three case keys
// below.
const Step alt_t = key("\x1bt");
// Works from the cursor to the end of the word, not on the whole word: with the cursor at 1 in
// "uno due" it gives "uNO due" and leaves the cursor at 3.
const Step alt_u = key("\x1bu");
// Ends after the word it changed, so a second press skips the space and takes the next word: two
// presses from the start of "UNO DUE" give "uno due" with the cursor at 7.
const Step alt_l = key("\x1bl");
// The literal is in two pieces because a \x escape takes in as many hexadecimal digits as follow:
// "\x1bc" in one piece would be a single character of value 0x1bc. The letters t, u and l above
// are no such digits and need no split; b, d and f in the rows below do.
const Step alt_c = key("\x1b"
                       "c");
// Expected to act as Up in each row that has it: 7, then Mario, then no further, and Down brings
// the typed line back.
const Step f5 = key("\x1b[15~");
// Ends the input even on a line with text, where Ctrl-D would only erase. The held text goes in
// first, and the cursor stays where it was, while Enter sends it to the end.
const Step f6 = key("\x1b[17~");
// Looks for older answers that begin with the text before the cursor, and keeps the cursor there,
// so the next press searches with the same beginning. Past the oldest it goes round to the newest.
// With the cursor at 0 nothing restricts the search, and it goes through them all.
const Step f8 = key("\x1b[19~");
// Empties the list of answers for good, but not the line: an answer already recalled stays on it
// as text. Undo afterwards must not bring an answer back, so the recall is then 0, the count of an
// empty list.
const Step alt_f7 = key("\x1b[18;3~");
// Does nothing until the next character comes, then copies from the last answer up to it, leaving
// it out. The search starts one past the cursor's column: from "uno due tre" on an empty line, "u"
// gives "uno d", since the u at 0 is passed over and the one at 5 is found.
const Step f2 = key("\x1bOQ");
// Waits like F2, but erases on the line itself, so it works with no answers. The character under
// the cursor is passed over: "abab" from the start, with "a", becomes "ab". When the character is
// not found, nothing is erased.
const Step f4 = key("\x1bOS");
// Opens the list with the newest answer selected; pressed again it keeps the selection. With no
// answers, or after Alt-F7, nothing opens.
const Step f7 = key("\x1b[18~");
// Asks for a number in a hint, and the digits typed then go there and not to the line. With no
// answers it asks nothing.
const Step f9 = key("\x1b[20~");
// Opens the search, and pressed again goes on to the next older match. With nothing typed in the
// query each further press goes back one answer. With no answers it does nothing.
const Step ctrl_r = key("\x12");
// Leaves a search with the line, the cursor and any answer recalled before it as they were, where
// Enter would take the match. With nothing open it does nothing, so unlike Esc it cannot erase the
// line.
const Step ctrl_g = key("\x07");
// Outside the list it moves to the end of the line. In a search it takes the match first and then
// moves: from "Ros" found at 6 in "Mario Rossi" the cursor ends at 11.
const Step end_key = key("\x1b[F");

// Says that the screen is told nothing yet, not that nothing changed: Left, Backspace and the
// recall keys all give it after changing the line. The drawing is asked for later, when the keys
// have run out.
const Outcome nothing{};
// The outcome of keys_ran_out(), and so of type(). Rows that end on an editing key expect
// `nothing` instead.
const Outcome draw{.kind = Kind::draw};
// The line is ready to be handed over. Enter also moves the cursor to the end: "Mario", two Lefts
// and Enter leave it at 5.
const Outcome finish{.kind = Kind::finish};
const Outcome leave{.kind = Kind::leave};
// For the three ways in: the input's own end, Ctrl-D on an empty line, and F6. The text is still
// on the line afterwards, and the cursor is not moved.
const Outcome end{.kind = Kind::end};
// Kind::answer is the terminal's reply about a column, named apart here because "answer" otherwise
// means a line handed over earlier.
const Outcome measured{.kind = Kind::answer};
// Gives the reason its place in the comparison: Ctrl-L, a new size and others' writing lead to the
// same kind, and only `why` tells them apart. The after-stop flag keeps its default.
Outcome shown_again(ShowAgain why)
{
    return {.kind = Kind::show_again, .why = why};
}
// Adds the flag to any expected outcome. The parameter is a copy, so after_a_stop(finish) leaves
// the constant `finish` as it is for the other rows.
Outcome after_a_stop(Outcome outcome)
{
    // The flag does not replace the kind, because two things may be due at once: Enter as the
    // first input after a stop still hands the line over, and a new size still gives its own
    // reason.
    outcome.after_stop = true;
    return outcome;
}

// One row: the state before, what is done, and the state after. Only the last step's outcome is
// compared; the earlier ones show in the text, the cursor and the recall they lead to. The rows
// fill the fields by position, so a field added in the middle changes the meaning of every row.
struct DispatchCase {
    const char* label;
    // Oldest first: the last one is what Up recalls and what F1, F2 and F3 copy from.
    std::vector<std::string> answers;  // handed over before this line
    std::vector<Step> steps;
    std::string text;      // after the steps
    // Bytes and characters differ as soon as the text is not ASCII: one "\xc3\xa8" typed puts the
    // cursor at 2, and Ctrl-F over the first ideograph of two puts it at 3.
    std::size_t cursor;    // in bytes
    // With no answers the typed line is number 0, the same number as the first answer has when
    // there are some. So a 0 must be read together with `answers`, and after Alt-F7 it means the
    // typed line again.
    std::size_t recalled;  // the answer shown, or the count of answers for the line typed
    Outcome outcome;       // of the last step
};

// GoogleTest finds this overload through the namespace of DispatchCase, the anonymous one, so it
// must stay beside the type. Without it a failing row would be printed as the raw bytes of its
// strings and functions.
void PrintTo(const DispatchCase& row, std::ostream* out)
{
    *out << row.label;
}

// The fixture holds no state: each test makes its own Editing. The name joins the tables to the
// test, and both `inputs` and `console_keys` run the same body with their rows.
class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Runs a row's steps on a new line and dispatch, then compares the line, the cursor, the recall
// and the last outcome. The first three are EXPECTs, so one run of a failing row shows each of
// them that is wrong.
TEST_P(Dispatch, edits_the_line_and_tells_the_screen)
{
    const DispatchCase& row = GetParam();
    // New for each row, so erased text, undo steps, overwrite mode and a wait left open by one row
    // cannot reach the next.
    Editing editing(row.answers);
    std::vector<Outcome> outcomes;  // in order, which std::for_each keeps and transform need not
    std::for_each(row.steps.begin(), row.steps.end(),
                  [&](const Step& step) { outcomes.push_back(step(editing.dispatch)); });
    EXPECT_EQ(editing.line.text(), row.text);
    EXPECT_EQ(editing.line.cursor(), row.cursor);
    EXPECT_EQ(editing.dispatch.recalled(), row.recalled);
    // A fatal check, as back() on an empty vector is undefined: a row written without steps stops
    // here with a message.
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.back(), row.outcome);
}

// Not only "no answers" but also the reason for the 0 in the recall column of the rows that use
// it.
const std::vector<std::string> none;
// Numbers in the rows that use it: 0 is "Mario", 1 is "7", and 2, the count, is the typed line.
const std::vector<std::string> mario_7 = {"Mario", "7"};
// The last answer has two characters so that F1 and F3 can be told apart: with "7" alone, copying
// one and copying the rest would give the same line.
const std::vector<std::string> mario_75 = {"Mario", "75"};
// The last answer has its letters at known columns for F2: u at 0 and 5, d at 4, e at 6 and 10.
// With "xx" typed the search starts past column 2, and "e" is found at 6, so "o du" is copied and
// the line is "xxo du".
const std::vector<std::string> uno_due_tre = {"Mario", "uno due tre"};
// Two answers begin with "Ma", at 0 and 2, with others between and after them. F8 on "Ma" must
// pass over "7" to reach 2, then over "75" to reach 0, and then come round to 2. On an empty line
// three presses go 3, 2, 1.
const std::vector<std::string> marias = {"Mario", "75", "Maria", "7"};
// Two words of two digits, to tell the word keys apart by where a 5 goes: Ctrl-Right stops at the
// next word's start and gives "12 534", while Alt-F stops at the end of the first word and gives
// "125 34".
const std::string twelve_34 = "12 34";

// The function after the rows makes each label part of its test's name, so a label may have only
// letters, digits and underscores, and must not occur twice in one suite. The groups follow the
// kinds of input; a row for a key of the table usually has a pasted twin that shows the same bytes
// doing nothing.
INSTANTIATE_TEST_SUITE_P(
    inputs, Dispatch,
    ::testing::Values(
        // Text, held until no key waits, then drawn.
        DispatchCase{"text_is_held_while_keys_wait", none, {text("Mario")}, "", 0, 0, nothing},
        DispatchCase{
            "text_goes_in_when_the_keys_run_out", none, {type("Mario")}, "Mario", 5, 0, draw},
        DispatchCase{"a_key_puts_the_text_before_it_in_first",
                     none,
                     {text("Mrio"), home, key("\x1b[C"), type("a")},
                     "Mario",
                     2,
                     0,
                     draw},
        DispatchCase{"a_character_read_as_a_key_is_text",
                     none,
                     {key("\xc3\xa8"), keys_ran_out},
                     "\xc3\xa8",
                     2,
                     0,
                     draw},
        DispatchCase{"a_tab_is_text", none, {key("\t"), keys_ran_out}, "\t", 1, 0, draw},
        DispatchCase{"a_byte_that_is_not_utf8_is_text",
                     none,
                     {key("\xff"), keys_ran_out},
                     "\xff",
                     1,
                     0,
                     draw},
        DispatchCase{"a_control_byte_not_in_the_table_does_nothing",
                     none,
                     {type("ab"), key("\x0f")},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"an_escape_key_not_in_the_table_does_nothing",
                     none,
                     {type("ab"), key("\x1b[24~"), keys_ran_out},
                     "ab",
                     2,
                     0,
                     draw},
        DispatchCase{"a_c1_control_is_not_typed",
                     none,
                     {type("7"), key("\xc2\x9b"), type("2J")},
                     "72J",
                     3,
                     0,
                     draw},
        // Enter and the end of input.
        DispatchCase{"enter_hands_over_with_the_cursor_at_the_end",
                     none,
                     {type("Mario"), left, left, enter},
                     "Mario",
                     5,
                     0,
                     finish},
        DispatchCase{"enter_takes_the_text_held_before_it",
                     none,
                     {text("Mario"), enter},
                     "Mario",
                     5,
                     0,
                     finish},
        DispatchCase{"keypad_enter_in_application_mode_is_enter",
                     none,
                     {type("7"), key("\x1bOM")},
                     "7",
                     1,
                     0,
                     finish},
        DispatchCase{"ctrl_d_on_an_empty_line_ends_the_input", none, {ctrl_d}, "", 0, 0, end},
        DispatchCase{"ctrl_d_on_a_line_with_text_erases_under_the_cursor",
                     none,
                     {type("ab"), left, ctrl_d},
                     "a",
                     1,
                     0,
                     nothing},
        DispatchCase{"ctrl_d_at_the_start_erases_the_first_character",
                     none,
                     {type("ab"), home, ctrl_d},
                     "b",
                     0,
                     0,
                     nothing},
        DispatchCase{"ctrl_d_at_the_end_of_a_line_with_text_does_nothing",
                     none,
                     {type("ab"), ctrl_d},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"ctrl_d_erases_a_whole_cluster",
                     none,
                     {type("a\xf0\x9f\x87\xae\xf0\x9f\x87\xb9"
                           "b"),
                      home, ctrl_f, ctrl_d},
                     "ab",
                     1,
                     0,
                     nothing},
        DispatchCase{"ctrl_d_that_empties_the_line_then_ctrl_d_ends_the_input",
                     none,
                     {type("a"), home, ctrl_d, ctrl_d},
                     "",
                     0,
                     0,
                     end},
        DispatchCase{
            "ctrl_d_after_text_held_does_nothing", none, {text("ab"), ctrl_d}, "ab", 2, 0, nothing},
        DispatchCase{"ctrl_d_after_the_line_was_erased_ends_the_input",
                     none,
                     {type("ab"), escape, ctrl_d},
                     "",
                     0,
                     0,
                     end},
        DispatchCase{"end_of_input_on_an_empty_line", none, {end_of_input}, "", 0, 0, end},
        DispatchCase{"end_of_input_on_a_line_with_text_ends_it_too",
                     none,
                     {type("ab"), end_of_input},
                     "ab",
                     2,
                     0,
                     end},
        // The screen, shown again.
        DispatchCase{"ctrl_l_shows_the_screen_again_and_keeps_the_line",
                     none,
                     {type("ab"), left, ctrl_l},
                     "ab",
                     1,
                     0,
                     shown_again(ShowAgain::asked)},
        DispatchCase{"ctrl_l_puts_the_text_held_in_first",
                     none,
                     {text("ab"), ctrl_l},
                     "ab",
                     2,
                     0,
                     shown_again(ShowAgain::asked)},
        DispatchCase{"a_new_size_shows_the_screen_again",
                     none,
                     {type("ab"), resized},
                     "ab",
                     2,
                     0,
                     shown_again(ShowAgain::resized)},
        DispatchCase{"a_redraw_shows_it_again_below_what_others_wrote",
                     none,
                     {type("ab"), redraw},
                     "ab",
                     2,
                     0,
                     shown_again(ShowAgain::others_wrote)},
        DispatchCase{
            "an_answer_is_a_width_measured", none, {type("ab"), answer(3)}, "ab", 2, 0, measured},
        DispatchCase{"the_end_of_a_paste_does_nothing_itself",
                     none,
                     {text("ab"), paste_ended},
                     "",
                     0,
                     0,
                     nothing},
        // Signals (sent, or their keys typed, which the reader makes into leaving) and stops.
        DispatchCase{"leaving_shows_the_text_held_too",
                     none,
                     {type("ab"), text("cd"), leaving},
                     "abcd",
                     4,
                     0,
                     leave},
        DispatchCase{"after_a_stop_nothing_is_drawn_until_the_next_input",
                     none,
                     {text("ab"), leaving, stopped, text("cd"), keys_ran_out},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"after_a_stop_the_redraw_shows_the_screen_again_once",
                     none,
                     {type("ab"), leaving, stopped, redraw},
                     "ab",
                     2,
                     0,
                     after_a_stop(nothing)},
        DispatchCase{"after_a_stop_a_new_size_shows_it_again_twice",
                     none,
                     {type("ab"), leaving, stopped, resized},
                     "ab",
                     2,
                     0,
                     after_a_stop(shown_again(ShowAgain::resized))},
        DispatchCase{"after_a_stop_a_key_first_shows_the_screen_again",
                     none,
                     {type("ab"), leaving, stopped, backspace},
                     "a",
                     1,
                     0,
                     after_a_stop(nothing)},
        DispatchCase{"after_a_stop_enter_still_hands_over",
                     none,
                     {type("ab"), leaving, stopped, enter},
                     "ab",
                     2,
                     0,
                     after_a_stop(finish)},
        DispatchCase{"after_a_stop_the_end_of_input_still_ends",
                     none,
                     {leaving, stopped, end_of_input},
                     "",
                     0,
                     0,
                     after_a_stop(end)},
        DispatchCase{"after_a_stop_and_its_redraw_the_line_is_drawn",
                     none,
                     {type("ab"), leaving, stopped, redraw, type("c")},
                     "abc",
                     3,
                     0,
                     draw},
        DispatchCase{"only_the_first_input_after_a_stop_shows_the_screen_again",
                     none,
                     {leaving, stopped, redraw, redraw},
                     "",
                     0,
                     0,
                     shown_again(ShowAgain::others_wrote)},
        DispatchCase{"a_typed_interrupt_byte_that_is_no_signal_does_nothing",
                     none,
                     {type("ab"), key("\x03"), keys_ran_out},
                     "ab",
                     2,
                     0,
                     draw},
        // A marked paste is text: its control bytes edit nothing, its newlines are Enter.
        DispatchCase{
            "pasted_text_goes_in",
            none,
            {type("ab"), pasted("\xc3\xa8"), pasted("\t"), text("cd"), paste_ended, keys_ran_out},
            "ab\xc3\xa8\tcd",
            7,
            0,
            draw},
        DispatchCase{"a_pasted_ctrl_u_does_nothing",
                     none,
                     {type("ab"), pasted("\x15"), keys_ran_out},
                     "ab",
                     2,
                     0,
                     draw},
        DispatchCase{"a_pasted_ctrl_d_on_an_empty_line_does_not_end",
                     none,
                     {pasted("\x04")},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"a_pasted_ctrl_l_does_not_show_the_screen_again",
                     none,
                     {type("ab"), pasted("\x0c")},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{
            "a_pasted_esc_does_not_erase", none, {type("ab"), pasted("\x1b")}, "ab", 2, 0, nothing},
        DispatchCase{"a_pasted_interrupt_byte_is_no_signal",
                     none,
                     {type("ab"), pasted("\x03"), pasted("\x1a"), pasted("\x1c")},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"a_pasted_control_byte_leaves_the_text_around_it",
                     none,
                     {text("ab"), pasted("\x7f"), text("cd"), keys_ran_out},
                     "abcd",
                     4,
                     0,
                     draw},
        DispatchCase{
            "a_pasted_cr_hands_over", none, {text("Mario"), pasted("\r")}, "Mario", 5, 0, finish},
        DispatchCase{
            "a_pasted_lf_hands_over", none, {text("Mario"), pasted("\n")}, "Mario", 5, 0, finish},
        DispatchCase{"a_paste_of_escape_keys_and_controls_then_keys",
                     none,
                     {type("Ma"), text("r"), pasted("\x1b"), text("[Di"), pasted("\x15"), text("o"),
                      pasted("\x1b"), pasted("\x04"), paste_ended, left, text("X"), enter},
                     "Mar[DiXo",
                     8,
                     0,
                     finish},
        // Readline's Ctrl-B, Ctrl-F, Ctrl-P and Ctrl-N, as ← → ↑ ↓.
        DispatchCase{"ctrl_b_goes_back_over_a_whole_cluster",
                     none,
                     {type("a\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"), ctrl_b, type("x")},
                     "ax\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
                     2,
                     0,
                     draw},
        DispatchCase{"ctrl_b_at_the_start_does_nothing",
                     none,
                     {type("ab"), home, ctrl_b},
                     "ab",
                     0,
                     0,
                     nothing},
        DispatchCase{"ctrl_f_goes_over_a_letter_and_its_accent",
                     none,
                     {type("e\xcc\x81x"), home, ctrl_f, type("y")},
                     "e\xcc\x81yx",
                     4,
                     0,
                     draw},
        DispatchCase{"ctrl_f_over_a_wide_character",
                     none,
                     {type("\xe6\x97\xa5\xe6\x9c\xac"), home, ctrl_f},
                     "\xe6\x97\xa5\xe6\x9c\xac",
                     3,
                     0,
                     nothing},
        DispatchCase{
            "ctrl_f_at_the_end_does_nothing", none, {type("ab"), ctrl_f}, "ab", 2, 0, nothing},
        DispatchCase{"ctrl_b_and_ctrl_f_on_an_empty_line_do_nothing",
                     none,
                     {ctrl_b, ctrl_f},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"ctrl_p_recalls_the_last_answer", mario_7, {ctrl_p}, "7", 1, 1, nothing},
        DispatchCase{
            "ctrl_p_stops_at_the_first", mario_7, {ctrl_p, ctrl_p, ctrl_p}, "Mario", 5, 0, nothing},
        DispatchCase{"ctrl_n_brings_back_the_typed_line",
                     mario_7,
                     {type("3"), ctrl_p, ctrl_n},
                     "3",
                     1,
                     2,
                     nothing},
        DispatchCase{"ctrl_n_on_the_line_typed_does_nothing",
                     mario_7,
                     {type("3"), left, ctrl_n},
                     "3",
                     0,
                     2,
                     nothing},
        DispatchCase{"ctrl_p_and_ctrl_n_with_no_answers_keep_the_line",
                     none,
                     {type("ab"), left, ctrl_p, ctrl_n},
                     "ab",
                     1,
                     0,
                     nothing},
        DispatchCase{"a_pasted_ctrl_b_or_ctrl_p_does_nothing",
                     mario_7,
                     {type("ab"), pasted("\x02"), pasted("\x10"), pasted("\x06")},
                     "ab",
                     2,
                     2,
                     nothing},
        // Readline's Alt-t, Alt-u, Alt-l and Alt-c.
        DispatchCase{
            "alt_t_swaps_the_words", none, {type("uno due"), alt_t}, "due uno", 7, 0, nothing},
        DispatchCase{"alt_u_capitals_to_the_end_of_the_word",
                     none,
                     {type("uno due"), home, ctrl_f, alt_u},
                     "uNO due",
                     3,
                     0,
                     nothing},
        DispatchCase{"alt_l_small_letters_of_the_next_word",
                     none,
                     {type("UNO DUE"), home, alt_l, alt_l},
                     "uno due",
                     7,
                     0,
                     nothing},
        DispatchCase{"alt_c_capital_first", none, {type("uNO"), home, alt_c}, "Uno", 3, 0, nothing},
        DispatchCase{"alt_u_with_no_answers_yet_and_an_empty_line",
                     none,
                     {alt_u, alt_l, alt_c, alt_t},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"a_pasted_escape_then_u_is_text",
                     none,
                     {type("ab"), home, pasted("\x1b"), text("u"), paste_ended, keys_ran_out},
                     "uab",
                     1,
                     0,
                     draw},
        // Ctrl-_: undo, one edit each press.
        DispatchCase{"undo_with_nothing_to_undo", none, {ctrl_underscore}, "", 0, 0, nothing},
        DispatchCase{"undo_takes_a_run_of_typing_at_once",
                     none,
                     {type("Ma"), text("r"), type("io"), ctrl_underscore},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_takes_the_text_held_before_it_first",
                     none,
                     {type("ab"), left, text("c"), ctrl_underscore},
                     "ab",
                     1,
                     0,
                     nothing},
        DispatchCase{"a_move_ends_a_run",
                     none,
                     {type("ab"), left, type("c"), ctrl_underscore},
                     "ab",
                     1,
                     0,
                     nothing},
        DispatchCase{
            "a_move_is_not_undone", none, {type("ab"), home, ctrl_underscore}, "", 0, 0, nothing},
        DispatchCase{"undo_once_of_three_edits",
                     none,
                     {type("ab"), backspace, type("x"), ctrl_underscore},
                     "a",
                     1,
                     0,
                     nothing},
        DispatchCase{"undo_twice_of_three_edits",
                     none,
                     {type("ab"), backspace, type("x"), ctrl_underscore, ctrl_underscore},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"undo_back_to_the_empty_line_and_no_further",
                     none,
                     {type("ab"), backspace, type("x"), ctrl_underscore, ctrl_underscore,
                      ctrl_underscore, ctrl_underscore},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"typing_after_an_undo_is_an_edit_of_its_own",
                     none,
                     {type("ab"), left, type("c"), ctrl_underscore, type("d"), ctrl_underscore},
                     "ab",
                     1,
                     0,
                     nothing},
        DispatchCase{"undo_puts_back_what_ctrl_k_erased_and_the_cursor",
                     none,
                     {type("uno due"), home, ctrl_k, ctrl_underscore},
                     "uno due",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_of_a_yank",
                     none,
                     {type("ab"), ctrl_w, ctrl_y, ctrl_underscore},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_of_ctrl_d",
                     none,
                     {type("ab"), home, ctrl_d, ctrl_underscore},
                     "ab",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_of_alt_u",
                     none,
                     {type("uno"), home, alt_u, ctrl_underscore},
                     "uno",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_of_typing_over",
                     none,
                     {type("abc"), home, insert_key, type("x"), ctrl_underscore},
                     "abc",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_of_a_recall_brings_back_the_typed_line",
                     mario_7,
                     {type("3"), up, ctrl_underscore},
                     "3",
                     1,
                     2,
                     nothing},
        DispatchCase{"undo_of_an_edit_of_a_recalled_answer",
                     mario_7,
                     {up, type("x"), ctrl_underscore},
                     "7",
                     1,
                     1,
                     nothing},
        DispatchCase{"after_undoing_a_recall_up_recalls_it_again",
                     mario_7,
                     {type("3"), up, up, ctrl_underscore, up},
                     "Mario",
                     5,
                     0,
                     nothing},
        DispatchCase{"after_undoing_a_recall_down_brings_back_the_typed_line",
                     mario_7,
                     {type("3"), up, up, ctrl_underscore, down},
                     "3",
                     1,
                     2,
                     nothing},
        DispatchCase{"undo_over_wide_and_combining_characters",
                     none,
                     {type("\xe6\x97\xa5"
                           "e\xcc\x81"),
                      left, backspace, ctrl_underscore},
                     "\xe6\x97\xa5"
                     "e\xcc\x81",
                     3,
                     0,
                     nothing},
        DispatchCase{"a_pasted_ctrl_underscore_does_nothing",
                     none,
                     {type("ab"), pasted("\x1f")},
                     "ab",
                     2,
                     0,
                     nothing},
        // Recall: ↑ ↓ PgUp PgDn, and F1 and F3 from the last answer.
        DispatchCase{"up_recalls_the_last_answer", mario_7, {up}, "7", 1, 1, nothing},
        DispatchCase{"up_twice_recalls_the_one_before", mario_7, {up, up}, "Mario", 5, 0, nothing},
        DispatchCase{"up_stops_at_the_first", mario_7, {up, up, up}, "Mario", 5, 0, nothing},
        DispatchCase{
            "up_with_no_answers_keeps_the_line", none, {type("ab"), left, up}, "ab", 1, 0, nothing},
        DispatchCase{"down_on_the_line_typed_does_nothing",
                     mario_7,
                     {type("3"), left, down},
                     "3",
                     0,
                     2,
                     nothing},
        DispatchCase{"down_past_the_newest_brings_back_the_typed_line",
                     mario_7,
                     {type("3"), up, down},
                     "3",
                     1,
                     2,
                     nothing},
        DispatchCase{"down_brings_back_the_typed_line_with_the_text_held",
                     mario_7,
                     {type("3"), text("4"), up, up, down, down},
                     "34",
                     2,
                     2,
                     nothing},
        DispatchCase{"a_recalled_answer_edited_is_recalled_unedited",
                     mario_7,
                     {up, type("x"), down, up},
                     "7",
                     1,
                     1,
                     nothing},
        DispatchCase{"page_up_recalls_the_first", mario_7, {page_up}, "Mario", 5, 0, nothing},
        DispatchCase{
            "page_down_recalls_the_last", mario_7, {page_up, page_down}, "7", 1, 1, nothing},
        DispatchCase{"page_up_fetches_the_first_again",
                     mario_7,
                     {page_up, type("x"), page_up},
                     "Mario",
                     5,
                     0,
                     nothing},
        DispatchCase{"page_down_fetches_the_last_again",
                     mario_7,
                     {page_up, page_down, backspace, type("3"), page_down},
                     "7",
                     1,
                     1,
                     nothing},
        DispatchCase{"page_up_and_down_with_no_answers_keep_the_line",
                     none,
                     {type("ab"), page_up, page_down},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"page_up_page_down_then_down_bring_back_the_typed_line",
                     mario_7,
                     {type("3"), page_up, page_down, down},
                     "3",
                     1,
                     2,
                     nothing},
        DispatchCase{"recalled_and_handed_over", mario_7, {up, home, enter}, "7", 1, 1, finish},
        DispatchCase{"f1_copies_one_character", mario_75, {f1, type("1")}, "71", 2, 2, draw},
        DispatchCase{"f3_copies_the_rest", mario_75, {type("1"), f3}, "15", 2, 2, nothing},
        DispatchCase{"f1_writes_over_one_character",
                     mario_75,
                     {type("123"), home, f1, f1},
                     "753",
                     2,
                     2,
                     nothing},
        DispatchCase{"f3_writes_over_the_line_from_the_cursor",
                     mario_75,
                     {type("12"), home, f3},
                     "75",
                     2,
                     2,
                     nothing},
        DispatchCase{"f1_past_the_end_of_the_last_answer_does_nothing",
                     mario_75,
                     {type("123"), f1, f3},
                     "123",
                     3,
                     2,
                     nothing},
        DispatchCase{"f1_and_f3_with_no_answers_do_nothing",
                     none,
                     {type("12"), home, f1, f3},
                     "12",
                     0,
                     0,
                     nothing},
        DispatchCase{"f1_copies_by_characters_not_bytes",
                     {"\xc3\xa8"
                      "5"},
                     {type("a"), f1},
                     "a5",
                     2,
                     1,
                     nothing},
        DispatchCase{
            "f1_takes_the_text_held_before_it", mario_75, {text("1"), f1}, "15", 2, 2, nothing},
        // The editing keys as the terminal tests type them at N2, after Mario and N1.
        DispatchCase{"ctrl_left",
                     mario_7,
                     {type(twelve_34), key("\x1b[1;5D"), type("5")},
                     "12 534",
                     4,
                     2,
                     draw},
        DispatchCase{"ctrl_right",
                     mario_7,
                     {type(twelve_34), home, key("\x1b[1;5C"), type("5")},
                     "12 534",
                     4,
                     2,
                     draw},
        DispatchCase{"rxvt_ctrl_left",
                     mario_7,
                     {type(twelve_34), key("\x1bOd"), type("5")},
                     "12 534",
                     4,
                     2,
                     draw},
        DispatchCase{"alt_b",
                     mario_7,
                     {type(twelve_34),
                      key("\x1b"
                          "b"),
                      type("5")},
                     "12 534",
                     4,
                     2,
                     draw},
        DispatchCase{"alt_f",
                     mario_7,
                     {type(twelve_34), home,
                      key("\x1b"
                          "f"),
                      type("5")},
                     "125 34",
                     3,
                     2,
                     draw},
        DispatchCase{"alt_d",
                     mario_7,
                     {type(twelve_34), home,
                      key("\x1b"
                          "d")},
                     " 34",
                     0,
                     2,
                     nothing},
        DispatchCase{
            "alt_backspace", mario_7, {type(twelve_34), key("\x1b\x7f")}, "12 ", 3, 2, nothing},
        DispatchCase{"alt_backspace_where_backspace_is_ctrl_h",
                     mario_7,
                     {type(twelve_34), key("\x1b\b")},
                     "12 ",
                     3,
                     2,
                     nothing},
        DispatchCase{"escape_clears", mario_7, {type("99"), escape, type("3")}, "3", 1, 2, draw},
        DispatchCase{"insert_overwrites",
                     mario_7,
                     {type("123"), home, key("\x1b[2~"), type("9")},
                     "923",
                     1,
                     2,
                     draw},
        DispatchCase{"st_insert_overwrites",
                     mario_7,
                     {type("123"), home, key("\x1b[4h"), type("9")},
                     "923",
                     1,
                     2,
                     draw},
        DispatchCase{"st_delete", mario_7, {type("123"), home, key("\x1b[P")}, "23", 0, 2, nothing},
        DispatchCase{"ctrl_y_puts_back_what_ctrl_w_erased",
                     mario_7,
                     {type(twelve_34), key("\x17"), home, key("\x19")},
                     "3412 ",
                     2,
                     2,
                     nothing},
        DispatchCase{"escape_split_then_put_back",
                     mario_7,
                     {type("99"), escape, type("[D"), backspace, backspace, key("\x19")},
                     "99",
                     2,
                     2,
                     nothing},
        DispatchCase{"alt_b_keeps_a_space_with_its_accent_in_the_word",
                     mario_7,
                     {type("3 \xcc\x81"
                           "4"),
                      key("\x1b"
                          "b"),
                      type("5")},
                     "53 \xcc\x81"
                     "4",
                     1,
                     2,
                     draw}),
    [](const ::testing::TestParamInfo<DispatchCase>& row) { return std::string(row.param.label); });

// The Windows console's template and history keys.
INSTANTIATE_TEST_SUITE_P(
    console_keys, Dispatch,
    ::testing::Values(
        DispatchCase{"f5_recalls_the_last_answer", mario_7, {f5}, "7", 1, 1, nothing},
        DispatchCase{"f5_twice_recalls_the_one_before", mario_7, {f5, f5}, "Mario", 5, 0, nothing},
        DispatchCase{"f5_stops_at_the_first", mario_7, {f5, f5, f5}, "Mario", 5, 0, nothing},
        DispatchCase{
            "f5_with_no_answers_keeps_the_line", none, {type("ab"), home, f5}, "ab", 0, 0, nothing},
        DispatchCase{"f5_then_down_brings_back_the_typed_line",
                     mario_7,
                     {type("3"), f5, down},
                     "3",
                     1,
                     2,
                     nothing},
        DispatchCase{"linux_console_f5", mario_7, {key("\x1b[[E")}, "7", 1, 1, nothing},
        DispatchCase{"a_pasted_f5_recalls_nothing",
                     mario_7,
                     {type("3"), pasted("\x1b[15~"), keys_ran_out},
                     "3",
                     1,
                     2,
                     draw},
        DispatchCase{"f6_on_an_empty_line_ends_the_input", none, {f6}, "", 0, 0, end},
        DispatchCase{"f6_on_a_line_with_text_ends_the_input",
                     mario_7,
                     {type("ab"), left, f6},
                     "ab",
                     1,
                     2,
                     end},
        DispatchCase{"f6_takes_the_text_held_first", none, {text("ab"), f6}, "ab", 2, 0, end},
        DispatchCase{"f6_with_the_cursor_at_the_start_ends_the_input",
                     none,
                     {type("\xe7\x95\x8c"), home, f6},
                     "\xe7\x95\x8c",
                     0,
                     0,
                     end},
        DispatchCase{
            "a_pasted_f6_does_not_end", none, {pasted("\x1b[17~"), keys_ran_out}, "", 0, 0, draw},
        // F8: from the newest older one, round, the cursor where it was.
        DispatchCase{"f8_recalls_the_newest_that_starts_as_the_line",
                     marias,
                     {type("Ma"), f8},
                     "Maria",
                     2,
                     2,
                     nothing},
        DispatchCase{"f8_again_recalls_the_next_older_that_does",
                     marias,
                     {type("Ma"), f8, f8},
                     "Mario",
                     2,
                     0,
                     nothing},
        DispatchCase{"f8_goes_round_past_the_oldest",
                     marias,
                     {type("Ma"), f8, f8, f8},
                     "Maria",
                     2,
                     2,
                     nothing},
        DispatchCase{"f8_keeps_the_cursor_inside_the_line",
                     marias,
                     {type("Mar"), left, f8},
                     "Maria",
                     2,
                     2,
                     nothing},
        DispatchCase{"f8_with_the_cursor_at_the_start_recalls_the_newest",
                     marias,
                     {type("Ma"), home, f8},
                     "7",
                     0,
                     3,
                     nothing},
        DispatchCase{"f8_on_an_empty_line_then_again_goes_through_them_all",
                     marias,
                     {f8, f8, f8},
                     "75",
                     0,
                     1,
                     nothing},
        DispatchCase{"f8_with_the_cursor_at_the_end_and_none_found_does_nothing",
                     marias,
                     {type("Mx"), f8},
                     "Mx",
                     2,
                     4,
                     nothing},
        DispatchCase{
            "f8_with_no_answers_does_nothing", none, {type("ab"), left, f8}, "ab", 1, 0, nothing},
        DispatchCase{"f8_fetches_the_one_shown_again_when_it_alone_starts_so",
                     {"Mario"},
                     {type("M"), f8, key("\x1b[F"), backspace, home, key("\x1b[C"), f8},
                     "Mario",
                     1,
                     0,
                     nothing},
        DispatchCase{"f8_then_down_brings_back_the_typed_line",
                     {"75", "Mario"},
                     {type("Ma"), f8, down},
                     "Ma",
                     2,
                     2,
                     nothing},
        DispatchCase{"f8_matches_wide_characters_whole",
                     {"\xe7\x95\x8cx", "\xe7\x95\x8cy", "7"},
                     {type("\xe7\x95\x8c"), f8},
                     "\xe7\x95\x8cy",
                     3,
                     1,
                     nothing},
        DispatchCase{"f8_skips_an_answer_whose_letter_carries_a_mark_there",
                     {"ex", "e\xcc\x81x"},
                     {type("e"), f8},
                     "ex",
                     1,
                     0,
                     nothing},
        DispatchCase{"a_pasted_f8_recalls_nothing",
                     marias,
                     {type("Ma"), pasted("\x1b[19~")},
                     "Ma",
                     2,
                     4,
                     nothing},
        // Alt-F7: the answers are gone, for every key that reads them.
        DispatchCase{"alt_f7_then_up_recalls_nothing",
                     mario_7,
                     {type("ab"), alt_f7, up, page_up},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"rxvt_alt_f7", mario_7, {key("\x1b\x1b[18~"), up}, "", 0, 0, nothing},
        // Undo after Alt-F7 brings back no answer that is gone.
        DispatchCase{"undo_after_alt_f7_then_up_recalls_nothing",
                     mario_7,
                     {type("ab"), alt_f7, ctrl_underscore, up},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"undo_of_a_recall_after_alt_f7_then_up_recalls_nothing",
                     mario_7,
                     {up, alt_f7, ctrl_underscore, up},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"alt_f7_then_f1_f3_and_f8_find_nothing",
                     mario_75,
                     {alt_f7, f1, f3, f8},
                     "",
                     0,
                     0,
                     nothing},
        DispatchCase{"alt_f7_keeps_the_answer_shown_on_the_line",
                     mario_7,
                     {up, alt_f7, down, up},
                     "7",
                     1,
                     0,
                     nothing},
        DispatchCase{"alt_f7_with_no_answers_keeps_the_line",
                     none,
                     {type("ab"), home, alt_f7},
                     "ab",
                     0,
                     0,
                     nothing},
        DispatchCase{"a_pasted_alt_f7_forgets_nothing",
                     mario_7,
                     {pasted("\x1b[18;3~"), up},
                     "7",
                     1,
                     1,
                     nothing},
        // F2 and F4, then the character they go up to.
        DispatchCase{
            "f2_copies_up_to_the_character", uno_due_tre, {f2, key("d")}, "uno ", 4, 2, nothing},
        DispatchCase{"f2_copies_from_the_cursors_column",
                     uno_due_tre,
                     {type("xx"), f2, key("e")},
                     "xxo du",
                     6,
                     2,
                     nothing},
        DispatchCase{"f2_goes_past_the_character_at_the_cursors_column",
                     uno_due_tre,
                     {f2, key("u")},
                     "uno d",
                     5,
                     2,
                     nothing},
        DispatchCase{"f2_writes_over_the_line",
                     uno_due_tre,
                     {type("abcdef"), home, f2, key("d")},
                     "uno ef",
                     4,
                     2,
                     nothing},
        DispatchCase{"f2_with_the_character_not_found_copies_nothing",
                     uno_due_tre,
                     {type("ab"), home, f2, key("z")},
                     "ab",
                     0,
                     2,
                     nothing},
        DispatchCase{"f2_past_the_end_of_the_last_answer_copies_nothing",
                     uno_due_tre,
                     {type("uno due tre x"), f2, key("x")},
                     "uno due tre x",
                     13,
                     2,
                     nothing},
        DispatchCase{"f2_with_no_answers_takes_the_character_and_copies_nothing",
                     none,
                     {type("ab"), f2, key("b")},
                     "ab",
                     2,
                     0,
                     nothing},
        DispatchCase{"f2_takes_the_first_character_of_the_text_after_it",
                     uno_due_tre,
                     {f2, type("dX")},
                     "uno X",
                     5,
                     2,
                     draw},
        DispatchCase{"f2_by_wide_characters",
                     {"\xe7\x95\x8c"
                      "a\xe7\x95\x8c"
                      "b"},
                     {f2, key("\xe7\x95\x8c")},
                     "\xe7\x95\x8c"
                     "a",
                     4,
                     1,
                     nothing},
        DispatchCase{"f2_goes_up_to_a_character_alone_not_one_with_a_mark",
                     {"ae\xcc\x81"
                      "e"},
                     {f2, type("e")},
                     "ae\xcc\x81",
                     4,
                     1,
                     draw},
        DispatchCase{"f2_then_esc_only_ends_the_wait",
                     uno_due_tre,
                     {type("ab"), f2, escape, type("d")},
                     "abd",
                     3,
                     2,
                     draw},
        DispatchCase{"f2_then_left_ends_the_wait_and_moves",
                     uno_due_tre,
                     {type("ab"), f2, left, type("d")},
                     "adb",
                     2,
                     2,
                     draw},
        DispatchCase{
            "f2_then_enter_hands_over", uno_due_tre, {type("ab"), f2, enter}, "ab", 2, 2, finish},
        DispatchCase{"f2_then_f4_waits_for_f4s_character",
                     uno_due_tre,
                     {type("abc"), home, f2, f4, key("c")},
                     "c",
                     0,
                     2,
                     nothing},
        DispatchCase{"a_pasted_f2_does_not_wait",
                     uno_due_tre,
                     {pasted("\x1bOQ"), text("d"), keys_ran_out},
                     "d",
                     1,
                     2,
                     draw},
        DispatchCase{"rxvt_f2", uno_due_tre, {key("\x1b[12~"), key("d")}, "uno ", 4, 2, nothing},
        DispatchCase{"f4_erases_up_to_the_character",
                     none,
                     {type("uno due tre"), home, f4, key("d")},
                     "due tre",
                     0,
                     0,
                     nothing},
        DispatchCase{"ctrl_y_puts_back_what_f4_erased",
                     none,
                     {type("uno due tre"), home, f4, key("d"), key("\x19")},
                     "uno due tre",
                     4,
                     0,
                     nothing},
        DispatchCase{"undo_puts_back_what_f4_erased",
                     none,
                     {type("uno due tre"), home, f4, key("d"), ctrl_underscore},
                     "uno due tre",
                     0,
                     0,
                     nothing},
        DispatchCase{"f4_goes_past_the_character_under_the_cursor",
                     none,
                     {type("abab"), home, f4, key("a")},
                     "ab",
                     0,
                     0,
                     nothing},
        DispatchCase{"f4_with_the_character_not_found_erases_nothing",
                     none,
                     {type("abc"), home, f4, key("z")},
                     "abc",
                     0,
                     0,
                     nothing},
        DispatchCase{"f4_at_the_end_erases_nothing",
                     none,
                     {type("abc"), f4, key("a")},
                     "abc",
                     3,
                     0,
                     nothing},
        DispatchCase{"f4_on_an_empty_line_erases_nothing", none, {f4, key("a")}, "", 0, 0, nothing},
        DispatchCase{"f4_by_wide_characters",
                     none,
                     {type("\xe7\x95\x8c"
                           "a\xe7\x95\x8c"
                           "b"),
                      home, f4, key("\xe7\x95\x8c")},
                     "\xe7\x95\x8c"
                     "b",
                     0,
                     0,
                     nothing},
        DispatchCase{"f4_goes_up_to_a_character_alone_not_one_with_a_mark",
                     none,
                     {type("ae\xcc\x81"
                           "e"),
                      home, f4, type("e")},
                     "e",
                     0,
                     0,
                     draw},
        DispatchCase{"f4_takes_the_first_character_of_the_text_after_it",
                     none,
                     {type("abcd"), home, f4, type("cX")},
                     "Xcd",
                     1,
                     0,
                     draw},
        DispatchCase{"f4_then_esc_only_ends_the_wait",
                     none,
                     {type("ab"), home, f4, escape, type("b")},
                     "bab",
                     1,
                     0,
                     draw},
        DispatchCase{"f4_then_right_ends_the_wait_and_moves",
                     none,
                     {type("ab"), home, f4, key("\x1b[C"), type("b")},
                     "abb",
                     2,
                     0,
                     draw},
        DispatchCase{"linux_console_f4",
                     none,
                     {type("abc"), home, key("\x1b[[D"), key("c")},
                     "c",
                     0,
                     0,
                     nothing},
        DispatchCase{"a_pasted_f4_does_not_wait",
                     none,
                     {type("ab"), home, pasted("\x1bOS"), text("b"), keys_ran_out},
                     "bab",
                     1,
                     0,
                     draw}),
    [](const ::testing::TestParamInfo<DispatchCase>& row) { return std::string(row.param.label); });

// The keypad in application mode sends its digits and signs as SS3 sequences: each types its
// character where the cursor is, as the character itself would, and is F2's or F4's character.
struct KeypadCase {
    // What the key is called in a failure's message; it takes no part in the test.
    const char* key;
    // The whole SS3 sequence, given to the dispatch as one key.
    std::string bytes;
    // The character expected on the line; the same text must be what F4 then goes up to.
    std::string typed;
};

// Tests a key twice over on one line: typed between a and b, then as the character that F4 waits
// for. The second half needs the first, since the character F4 looks for is the one just typed.
void expect_typed_by_the_keypad(const KeypadCase& row)
{
    // All the rows fail at the same source lines here, so the trace is what tells which key was at
    // fault.
    SCOPED_TRACE(std::string("the keypad's ") + row.key);
    Editing editing(mario_7);
    (void)type("ab")(editing.dispatch);
    (void)left(editing.dispatch);
    // The key types, but the character is held like any other text, so nothing is to be drawn
    // until the next call finds no more keys.
    EXPECT_EQ(key(row.bytes)(editing.dispatch), nothing);
    EXPECT_EQ(keys_ran_out(editing.dispatch), draw);
    // In the middle, not at the end, to show that it goes in at the cursor: for the 7, "ab" with
    // the cursor at 1 becomes "a7b".
    EXPECT_EQ(editing.line.text(), "a" + row.typed + "b");
    // After the one byte typed at 1. Had the sequence gone in as text, the cursor would be further
    // on.
    EXPECT_EQ(editing.line.cursor(), 2U);
    // After F4, the character to erase up to.
    (void)home(editing.dispatch);
    (void)f4(editing.dispatch);
    (void)key(row.bytes)(editing.dispatch);
    (void)keys_ran_out(editing.dispatch);
    // From the start of "a7b", F4 and the keypad's 7 erase the a and stop before the 7. A key not
    // taken as F4's character would have left the a, or put in a second 7.
    EXPECT_EQ(editing.line.text(), row.typed + "b");
    // Checked apart from the text, because a wait left on would swallow the first character of
    // whatever is typed next.
    EXPECT_FALSE(editing.dispatch.waiting_for_character());
}

TEST(KeyDispatch, the_keypads_digits_and_signs_in_application_mode_are_typed)
{
    // Sixteen keys. For fifteen the last letter is the character's code plus 0x40: 0 is 0x30 and
    // comes as 0x70, p; the minus is 0x2d and comes as m. The equals sign does not follow this and
    // comes as X, so the letters are written out and not computed.
    const std::vector<KeypadCase> keys{
        {"0", "\x1bOp", "0"}, {"1", "\x1bOq", "1"}, {"2", "\x1bOr", "2"}, {"3", "\x1bOs", "3"},
        {"4", "\x1bOt", "4"}, {"5", "\x1bOu", "5"}, {"6", "\x1bOv", "6"}, {"7", "\x1bOw", "7"},
        {"8", "\x1bOx", "8"}, {"9", "\x1bOy", "9"}, {"-", "\x1bOm", "-"}, {"+", "\x1bOk", "+"},
        {".", "\x1bOn", "."}, {"*", "\x1bOj", "*"}, {"/", "\x1bOo", "/"}, {"=", "\x1bOX", "="},
    };
    for (const KeypadCase& row : keys) {
        expect_typed_by_the_keypad(row);
    }
}

// While F2 or F4 waits for its character, and shows its hint, what is not a key leaves the wait on.
TEST(KeyDispatch, f2_and_f4_wait_for_a_key_with_a_hint)
{
    // The user's own language, compared to the letter, as the hint is text on the screen. Both
    // hints are kept here because the stages go from one key to the other, and a hint left over
    // from F2 must not show during F4.
    const std::string copy_hint = "Digitare il carattere fino al quale copiare:";
    const std::string erase_hint = "Digitare il carattere fino al quale cancellare:";
    // One step and the hint expected after it, empty when no wait should be on.
    struct Stage {
        const char* after;
        Step step;
        std::string hint;
    };
    // The stages share one dispatch, so their order matters. F2 starts a wait; a new size, a
    // terminal's answer and a redraw leave it; a character ends it. F4 is then ended in two other
    // ways: by Left, and by text taken ahead, without the keys having run out.
    const std::vector<Stage> stages{
        {"F2", f2, copy_hint},
        {"a new size", resized, copy_hint},
        {"an answer", answer(3), copy_hint},
        {"a redraw", redraw, copy_hint},
        {"a character", key("7"), ""},
        {"F4", f4, erase_hint},
        {"another key", left, ""},
        {"F4 again", f4, erase_hint},
        {"text taken ahead", text("a"), ""},
    };
    Editing editing(mario_7);
    for (const Stage& stage : stages) {
        (void)stage.step(editing.dispatch);
        // An EXPECT, so the later stages still run after one fails; the stage's name in the
        // message tells after which step it was.
        EXPECT_EQ(editing.dispatch.hint(), stage.hint) << "after " << stage.after;
        // The two must agree at each stage: a hint with no wait would ask for a key that nobody
        // takes, and a wait with no hint would take a key without a word.
        EXPECT_EQ(editing.dispatch.waiting_for_character(), !stage.hint.empty())
            << "after " << stage.after;
    }
    // The analyzer of clang-tidy 19 loses the steps' std::function copies in the table.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
}

// What the keys that show something besides the line (F7's list, F9's hint) leave: the line,
// what the screen is told, whether the list is open, with which answer selected, and the hint
// shown in place of the line's rest, with the cursor's place in it.
struct ShownCase {
    // The row's name in the test list and in failures, under the same limits as the labels of
    // DispatchCase.
    const char* label;
    std::vector<std::string> answers;
    std::vector<Step> steps;
    // The line itself, not what the screen shows in its place: during a search or a number it is
    // still the line as it was before.
    std::string text;
    std::size_t cursor;
    Outcome outcome;  // of the last step
    // Also checked when false, so a key that should close the list cannot leave it open.
    bool listing;
    std::size_t selected;  // when listing
    // Has a default so that the rows with nothing asked can leave it and the next field out. Left
    // empty it is still compared, and proves that no hint stayed behind.
    std::string hint{};
    // In bytes from the hint's start, counting its fixed words and not just what was typed.
    std::size_t hint_cursor = 0;
};

// Stands beside its type for the same lookup as the overload for DispatchCase.
void PrintTo(const ShownCase& row, std::ostream* out)
{
    *out << row.label;
}

// Carries no state; the tables for the list, for the number and for the search all run through it.
class Shown : public ::testing::TestWithParam<ShownCase> {};

// The part that a DispatchCase row would check too, less the recall, for which these rows have no
// field; the answer taken from a list or a search shows in the text instead.
void expect_line(const Editing& editing, const ShownCase& row, const Outcome& last)
{
    EXPECT_EQ(editing.line.text(), row.text);
    EXPECT_EQ(editing.line.cursor(), row.cursor);
    EXPECT_EQ(last, row.outcome);
    EXPECT_EQ(editing.dispatch.listing(), row.listing);
}

// Compares the hint in two places, the dispatch's own and the one handed to the screen, so that
// the two cannot drift apart. Whether a search is on is read from the expected hint: both of its
// prompts, the plain one and the failed one, begin with the same word.
void expect_hint(const Editing& editing, const ShownCase& row,
                 const operazioni::screen::LineText& shown)
{
    // A search shows in place of the whole line.
    const bool searching = row.hint.starts_with("(ricerca");
    // The numbers and the hintless rows expect false here, so a search that stays on after Enter
    // or Esc is caught even if its prompt has gone.
    EXPECT_EQ(editing.dispatch.searching(), searching);
    // A search takes the place of the line from its start, so the screen gets 0 for it. Otherwise
    // the hint goes at the cursor: with "ab" typed and F9 pressed, that is 2.
    EXPECT_EQ(shown.cursor, searching ? 0 : editing.line.cursor());
    EXPECT_EQ(editing.dispatch.hint(), row.hint);
    EXPECT_EQ(shown.status, row.hint);
    // The cursor's place within the hint, apart from the cursor on the line checked above.
    EXPECT_EQ(shown.status_cursor, row.hint_cursor);
}

// Checks what the screen gets for the list. The text is compared in each row, open list or not, so
// no list, number or search may alter the line it hands to the screen.
void expect_list(const Editing& editing, const ShownCase& row,
                 const operazioni::screen::LineText& shown)
{
    EXPECT_EQ(shown.text, editing.line.text());
    // With the list closed the selection means nothing, and the 0 in those rows is a filler; so
    // the items must be empty and the rest is left unchecked.
    if (!row.listing) {
        EXPECT_TRUE(shown.list.items.empty());
        return;
    }
    EXPECT_EQ(editing.dispatch.selected(), row.selected);
    // Compared against the row as well as selected() above, as the screen draws from this copy.
    EXPECT_EQ(shown.list.selected, row.selected);
    // One item for each answer, so the list offers them all; the rows choose lists short enough to
    // compare by count.
    EXPECT_EQ(shown.list.items.size(), row.answers.size());
}

// Runs the steps as the test of DispatchCase does, then takes the dispatch's picture for the
// screen and checks line, hint and list against the row.
TEST_P(Shown, keys_show_and_close_what_they_show)
{
    const ShownCase& row = GetParam();
    Editing editing(row.answers);
    std::vector<Outcome> outcomes;  // in order, which std::for_each keeps and transform need not
    std::for_each(row.steps.begin(), row.steps.end(),
                  [&](const Step& step) { outcomes.push_back(step(editing.dispatch)); });
    // Must come before outcomes.back() below, which has no value to give for a row without steps.
    ASSERT_FALSE(outcomes.empty());
    expect_line(editing, row, outcomes.back());
    // Taken once, after the last step, so the hint and the list are checked in the same picture.
    const operazioni::screen::LineText shown = editing.dispatch.shown();
    expect_hint(editing, row, shown);
    expect_list(editing, row, shown);
}

// Two ideographs of three bytes each, so the first answer ends at 6; and an e with its accent,
// three bytes in one cluster, so Left from its end goes to 0 and not between the letter and the
// mark.
const std::vector<std::string> wide_and_combining = {"\xe7\x95\x8c\xe7\x95\x8c", "e\xcc\x81"};

// With marias the newest answer is number 3 and the oldest 0, and the selection stops at both
// ends. A typed Enter puts the selected answer on the line and gives `nothing`, so a second Enter
// is needed to hand it over. A pasted newline does not choose: it closes the list and hands over
// the line as it was.
INSTANTIATE_TEST_SUITE_P(
    answer_list, Shown,
    ::testing::Values(
        ShownCase{
            "f7_with_no_answers_does_nothing", none, {type("ab"), f7}, "ab", 2, nothing, false, 0},
        ShownCase{"f7_after_alt_f7_does_nothing", marias, {alt_f7, f7}, "", 0, nothing, false, 0},
        ShownCase{"f7_selects_the_newest", marias, {f7}, "", 0, nothing, true, 3},
        ShownCase{"f7_with_one_answer", {"Mario"}, {f7, up, down}, "", 0, nothing, true, 0},
        ShownCase{"up_selects_the_one_before", marias, {f7, up}, "", 0, nothing, true, 2},
        ShownCase{
            "up_stops_at_the_oldest", marias, {f7, up, up, up, up, up}, "", 0, nothing, true, 0},
        ShownCase{
            "down_stops_at_the_newest", marias, {f7, up, down, down}, "", 0, nothing, true, 3},
        ShownCase{"ctrl_p_and_ctrl_n_move_too",
                  marias,
                  {f7, ctrl_p, ctrl_p, ctrl_n},
                  "",
                  0,
                  nothing,
                  true,
                  2},
        ShownCase{"home_selects_the_oldest", marias, {f7, home}, "", 0, nothing, true, 0},
        ShownCase{"page_up_selects_the_oldest", marias, {f7, page_up}, "", 0, nothing, true, 0},
        ShownCase{"end_selects_the_newest", marias, {f7, home, end_key}, "", 0, nothing, true, 3},
        ShownCase{"page_down_selects_the_newest",
                  marias,
                  {f7, page_up, page_down},
                  "",
                  0,
                  nothing,
                  true,
                  3},
        ShownCase{"enter_puts_the_selected_one_on_the_line_and_hands_nothing_over",
                  marias,
                  {type("x"), f7, up, enter},
                  "Maria",
                  5,
                  nothing,
                  false,
                  0},
        ShownCase{"enter_on_a_wide_answer",
                  wide_and_combining,
                  {f7, up, enter},
                  "\xe7\x95\x8c\xe7\x95\x8c",
                  6,
                  nothing,
                  false,
                  0},
        ShownCase{"enter_on_an_answer_with_a_combining_mark",
                  wide_and_combining,
                  {f7, enter, left},
                  "e\xcc\x81",
                  0,
                  nothing,
                  false,
                  0},
        ShownCase{"undo_takes_the_answer_off_again",
                  marias,
                  {type("x"), f7, enter, ctrl_underscore},
                  "x",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{"esc_closes_it_and_keeps_the_line",
                  marias,
                  {type("x"), f7, up, escape},
                  "x",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{"a_character_closes_it_and_goes_in",
                  marias,
                  {type("x"), f7, up, type("y")},
                  "xy",
                  2,
                  draw,
                  false,
                  0},
        ShownCase{"a_character_read_as_a_key_closes_it_and_goes_in",
                  marias,
                  {f7, key("y"), keys_ran_out},
                  "y",
                  1,
                  draw,
                  false,
                  0},
        ShownCase{
            "left_closes_it_and_moves", marias, {type("xy"), f7, left}, "xy", 1, nothing, false, 0},
        ShownCase{"backspace_closes_it_and_erases",
                  marias,
                  {type("xy"), f7, backspace},
                  "x",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{"ctrl_l_keeps_it_open",
                  marias,
                  {f7, up, ctrl_l},
                  "",
                  0,
                  shown_again(ShowAgain::asked),
                  true,
                  2},
        ShownCase{"a_new_size_keeps_it_open",
                  marias,
                  {f7, up, resized},
                  "",
                  0,
                  shown_again(ShowAgain::resized),
                  true,
                  2},
        ShownCase{"a_stop_keeps_it_open",
                  marias,
                  {f7, up, leaving, stopped, redraw, keys_ran_out},
                  "",
                  0,
                  draw,
                  true,
                  2},
        ShownCase{"f7_again_keeps_the_selection", marias, {f7, up, f7}, "", 0, nothing, true, 2},
        ShownCase{"a_pasted_f7_opens_nothing",
                  marias,
                  {pasted("\x1b[18~"), keys_ran_out},
                  "",
                  0,
                  draw,
                  false,
                  0},
        ShownCase{
            "a_pasted_up_moves_nothing", marias, {f7, pasted("\x1b[A")}, "", 0, nothing, true, 3},
        ShownCase{"a_pasted_enter_closes_it_and_hands_the_line_over",
                  marias,
                  {type("x"), f7, up, pasted("\r")},
                  "x",
                  1,
                  finish,
                  false,
                  0}),
    [](const ::testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.label); });

// The space at the end is part of it, so that the digits stand apart and the cursor at size() is
// where the first one goes.
const std::string number_hint = "Numero della risposta: ";

// The numbers count from 1: "3" takes "Maria", which is at 2, and "02" takes "75". With four
// answers 0 and 5 match none and the line stays. Thirty nines are far past what 64 bits hold, so a
// number that wrapped round could otherwise pick an answer. A letter, as in "2y", drops the number
// and goes on the line.
INSTANTIATE_TEST_SUITE_P(
    answer_by_number, Shown,
    ::testing::Values(
        ShownCase{
            "f9_with_no_answers_does_nothing", none, {type("ab"), f9}, "ab", 2, nothing, false, 0},
        ShownCase{"f9_asks_for_a_number",
                  marias,
                  {type("ab"), f9},
                  "ab",
                  2,
                  nothing,
                  false,
                  0,
                  number_hint,
                  number_hint.size()},
        ShownCase{"the_digits_show_in_the_hint",
                  marias,
                  {f9, type("12")},
                  "",
                  0,
                  draw,
                  false,
                  0,
                  number_hint + "12",
                  number_hint.size() + 2},
        ShownCase{"enter_puts_that_answer_on_the_line",
                  marias,
                  {type("x"), f9, type("3"), enter},
                  "Maria",
                  5,
                  nothing,
                  false,
                  0},
        ShownCase{"digits_read_as_keys", marias, {f9, key("2"), enter}, "75", 2, nothing, false, 0},
        ShownCase{"leading_zeros_count_for_nothing",
                  marias,
                  {f9, type("02"), enter},
                  "75",
                  2,
                  nothing,
                  false,
                  0},
        ShownCase{"a_wide_answer",
                  wide_and_combining,
                  {f9, type("1"), enter},
                  "\xe7\x95\x8c\xe7\x95\x8c",
                  6,
                  nothing,
                  false,
                  0},
        ShownCase{"a_number_with_no_answer_does_nothing",
                  marias,
                  {type("x"), f9, type("5"), enter},
                  "x",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{"zero_does_nothing",
                  marias,
                  {type("x"), f9, type("0"), enter},
                  "x",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{
            "no_digits_do_nothing", marias, {type("x"), f9, enter}, "x", 1, nothing, false, 0},
        ShownCase{"a_number_too_big_for_any_answer_does_nothing",
                  marias,
                  {type("x"), f9, type(std::string(30, '9')), enter},
                  "x",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{"backspace_erases_the_last_digit",
                  marias,
                  {f9, type("41"), backspace},
                  "",
                  0,
                  nothing,
                  false,
                  0,
                  number_hint + "4",
                  number_hint.size() + 1},
        ShownCase{"then_enter_takes_what_is_left",
                  marias,
                  {f9, type("41"), backspace, enter},
                  "7",
                  1,
                  nothing,
                  false,
                  0},
        ShownCase{
            "esc_gives_up", marias, {type("x"), f9, type("2"), escape}, "x", 1, nothing, false, 0},
        ShownCase{"a_letter_ends_it_and_goes_in",
                  marias,
                  {type("x"), f9, type("2y")},
                  "xy",
                  2,
                  draw,
                  false,
                  0},
        ShownCase{
            "left_ends_it_and_moves", marias, {type("xy"), f9, left}, "xy", 1, nothing, false, 0},
        ShownCase{"ctrl_l_keeps_it",
                  marias,
                  {f9, type("2"), ctrl_l},
                  "",
                  0,
                  shown_again(ShowAgain::asked),
                  false,
                  0,
                  number_hint + "2",
                  number_hint.size() + 1},
        ShownCase{"a_new_size_keeps_it",
                  marias,
                  {f9, type("2"), resized},
                  "",
                  0,
                  shown_again(ShowAgain::resized),
                  false,
                  0,
                  number_hint + "2",
                  number_hint.size() + 1},
        ShownCase{"a_pasted_f9_asks_nothing",
                  marias,
                  {pasted("\x1b[20~"), keys_ran_out},
                  "",
                  0,
                  draw,
                  false,
                  0},
        ShownCase{"a_pasted_enter_ends_it_and_hands_the_line_over",
                  marias,
                  {type("x"), f9, type("2"), pasted("\r")},
                  "x",
                  1,
                  finish,
                  false,
                  0},
        ShownCase{"undo_takes_the_answer_off_again",
                  marias,
                  {type("x"), f9, type("1"), enter, ctrl_underscore},
                  "x",
                  1,
                  nothing,
                  false,
                  0}),
    [](const ::testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.label); });

// "Mar" is in three answers and "Mario" in two, so a longer query changes the match, and "Mario"
// again must pass over "Maria" and "75" from 3 to 0. One more Ctrl-R finds nothing older: the
// prompt says so and the match at 0 stays shown.
const std::vector<std::string> searched = {"Mario Rossi", "75", "Maria", "Mario Bianchi"};
// The older answer ends in an e with an accent, the newer in a plain e. The query "caffe" is in
// the bytes of both, but must match the newer alone: in the older one its last e is just a part of
// a cluster.
const std::vector<std::string> accented = {"caffe\xcc\x81", "caffe"};
// The prompt before the query and before the match, in bytes.
constexpr std::size_t search_start = 10;  // (ricerca)'
// The failed prompt is eight bytes longer, so the same query and match put the cursor further on:
// "zz" not found, over the line "x" with its cursor at 1, gives 18 + 2 + 3 + 1 = 24.
constexpr std::size_t failed_start = 18;  // (ricerca fallita)'
// The closing quote, the colon and a space. The place inside the match is added after it: "ba" in
// "aba ba" is found last at byte 4, so the cursor is at 10 + 2 + 3 + 4 = 19.
constexpr std::size_t before_match = 3;   // ':

// The line's own text and cursor stay as they were while the prompt shows a match. Enter then puts
// the match on the line with the cursor where the query was found, 6 for "Ros" in "Mario Rossi"; a
// move does this first and then moves, so Right ends at 7. Esc, Ctrl-G and a pasted newline leave
// the match behind.
INSTANTIATE_TEST_SUITE_P(
    search_back, Shown,
    ::testing::Values(ShownCase{"ctrl_r_with_no_answers_does_nothing",
                                none,
                                {type("ab"), ctrl_r},
                                "ab",
                                2,
                                nothing,
                                false,
                                0},
                      ShownCase{"ctrl_r_shows_the_line_in_its_prompt",
                                searched,
                                {type("ab"), left, ctrl_r},
                                "ab",
                                1,
                                nothing,
                                false,
                                0,
                                "(ricerca)'': ab",
                                search_start + before_match + 1},
                      ShownCase{"a_character_finds_the_newest_match",
                                searched,
                                {ctrl_r, type("Mar")},
                                "",
                                0,
                                draw,
                                false,
                                0,
                                "(ricerca)'Mar': Mario Bianchi",
                                search_start + 3 + before_match},
                      ShownCase{"characters_read_as_keys_narrow_it_too",
                                searched,
                                {ctrl_r, key("7"), key("5")},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca)'75': 75",
                                search_start + 2 + before_match},
                      ShownCase{"more_characters_narrow_it",
                                searched,
                                {ctrl_r, type("Mar"), type("ia")},
                                "",
                                0,
                                draw,
                                false,
                                0,
                                "(ricerca)'Maria': Maria",
                                search_start + 5 + before_match},
                      ShownCase{"the_match_is_the_last_in_its_answer",
                                {"aba ba"},
                                {ctrl_r, type("ba")},
                                "",
                                0,
                                draw,
                                false,
                                0,
                                "(ricerca)'ba': aba ba",
                                search_start + 2 + before_match + 4},
                      ShownCase{"ctrl_r_again_finds_the_next_older",
                                searched,
                                {ctrl_r, type("Mario"), ctrl_r},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca)'Mario': Mario Rossi",
                                search_start + 5 + before_match},
                      ShownCase{"ctrl_r_past_the_oldest_fails_and_keeps_the_match",
                                searched,
                                {ctrl_r, type("Mario"), ctrl_r, ctrl_r},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca fallita)'Mario': Mario Rossi",
                                failed_start + 5 + before_match},
                      ShownCase{"ctrl_r_with_nothing_typed_goes_back_one_answer",
                                searched,
                                {ctrl_r, ctrl_r, ctrl_r},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca)'': Maria",
                                search_start + before_match + 5},
                      ShownCase{"a_search_with_no_match_says_so",
                                searched,
                                {type("x"), ctrl_r, type("zz")},
                                "x",
                                1,
                                draw,
                                false,
                                0,
                                "(ricerca fallita)'zz': x",
                                failed_start + 2 + before_match + 1},
                      ShownCase{"backspace_widens_it",
                                searched,
                                {ctrl_r, type("Mariaz"), backspace},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca)'Maria': Maria",
                                search_start + 5 + before_match},
                      ShownCase{"backspace_looks_again_from_the_newest",
                                searched,
                                {ctrl_r, type("Mario"), ctrl_r, backspace},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca)'Mari': Mario Bianchi",
                                search_start + 4 + before_match},
                      ShownCase{"backspace_to_nothing_shows_the_line",
                                searched,
                                {type("ab"), ctrl_r, type("M"), backspace},
                                "ab",
                                2,
                                nothing,
                                false,
                                0,
                                "(ricerca)'': ab",
                                search_start + before_match + 2},
                      ShownCase{"a_letter_is_not_the_start_of_its_accented_cluster",
                                accented,
                                {ctrl_r, type("caffe"), ctrl_r},
                                "",
                                0,
                                nothing,
                                false,
                                0,
                                "(ricerca fallita)'caffe': caffe",
                                failed_start + 5 + before_match},
                      ShownCase{"an_accented_cluster_is_found_whole",
                                accented,
                                {ctrl_r, type("e\xcc\x81")},
                                "",
                                0,
                                draw,
                                false,
                                0,
                                "(ricerca)'e\xcc\x81': caffe\xcc\x81",
                                search_start + 3 + before_match + 4},
                      ShownCase{"enter_takes_the_match_with_the_cursor_on_it",
                                searched,
                                {type("x"), ctrl_r, type("Ros"), enter},
                                "Mario Rossi",
                                6,
                                nothing,
                                false,
                                0},
                      ShownCase{"enter_takes_a_wide_match",
                                {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
                                {ctrl_r, type("\xe6\x9c\xac"), enter},
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                3,
                                nothing,
                                false,
                                0},
                      ShownCase{"enter_with_no_match_keeps_the_line",
                                searched,
                                {type("x"), ctrl_r, type("zz"), enter},
                                "x",
                                1,
                                nothing,
                                false,
                                0},
                      ShownCase{"a_move_takes_the_match_then_moves",
                                searched,
                                {ctrl_r, type("Ros"), key("\x1b[C")},
                                "Mario Rossi",
                                7,
                                nothing,
                                false,
                                0},
                      ShownCase{"end_takes_the_match_then_goes_to_the_end",
                                searched,
                                {ctrl_r, type("Ros"), end_key},
                                "Mario Rossi",
                                11,
                                nothing,
                                false,
                                0},
                      ShownCase{"esc_gives_up_and_the_line_is_as_it_was",
                                searched,
                                {type("ab"), left, ctrl_r, type("Mar"), escape},
                                "ab",
                                1,
                                nothing,
                                false,
                                0},
                      ShownCase{"ctrl_g_gives_up_and_the_line_is_as_it_was",
                                searched,
                                {type("ab"), left, ctrl_r, type("Mar"), ctrl_g},
                                "ab",
                                1,
                                nothing,
                                false,
                                0},
                      ShownCase{"giving_up_keeps_an_answer_recalled_before",
                                searched,
                                {up, ctrl_r, type("Ros"), ctrl_g},
                                "Mario Bianchi",
                                13,
                                nothing,
                                false,
                                0},
                      ShownCase{"ctrl_l_keeps_it",
                                searched,
                                {ctrl_r, type("75"), ctrl_l},
                                "",
                                0,
                                shown_again(ShowAgain::asked),
                                false,
                                0,
                                "(ricerca)'75': 75",
                                search_start + 2 + before_match},
                      ShownCase{"a_pasted_ctrl_r_searches_nothing",
                                searched,
                                {pasted("\x12"), keys_ran_out},
                                "",
                                0,
                                draw,
                                false,
                                0},
                      ShownCase{"a_pasted_enter_gives_up_and_hands_the_line_over",
                                searched,
                                {type("x"), ctrl_r, type("Mar"), pasted("\r")},
                                "x",
                                1,
                                finish,
                                false,
                                0},
                      ShownCase{"undo_takes_the_match_off_again",
                                searched,
                                {type("x"), ctrl_r, type("75"), enter, ctrl_underscore},
                                "x",
                                1,
                                nothing,
                                false,
                                0}),
    [](const ::testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.label); });

// Alt-F7 empties the answers kept for the run: the next line's dispatch finds none.
TEST(KeyDispatch, alt_f7_forgets_the_answers_for_the_lines_after_too)
{
    // Starts with two answers, so the emptiness checked below can only come from the key.
    Editing editing(mario_7);
    EXPECT_EQ(alt_f7(editing.dispatch), nothing);
    // Looks at the list outside the dispatch: had the dispatch only forgotten its own view of it,
    // the next line would find the answers again.
    EXPECT_TRUE(editing.answers.empty());
    // Made over the same list and line, as for a new line of the editor, and after the key, since
    // a dispatch counts the answers when it is made.
    KeyDispatch next_line(editing.answers, editing.line);
    // The count of an empty list, which is the typed line's number.
    EXPECT_EQ(next_line.recalled(), 0U);
    (void)up(next_line);
    EXPECT_EQ(editing.line.text(), "");
}

// Every key of the table, in every form a terminal sends it, from one line: "uno abcde tre" with
// the cursor before the c, recalled as the third of five answers, and "xy" erased before, for
// yank. The action's effect: the line, the recall and the outcome after the key, and where a
// letter typed next goes (which shows the cursor, and overwrite mode).
struct KeyEffect {
    // After the key alone, before the letter.
    std::string text;
    std::size_t cursor;
    // Starts at 2; it changes for the recall keys and for undo, and becomes 0 when the answers are
    // forgotten, as the text on the line is then no answer any more.
    std::size_t recalled;
    // Of the key itself; the letter typed after it has its own, which is not compared.
    Outcome outcome;
    // Tells keys apart that look the same until then: a key that does nothing, one that opens the
    // list and one that toggles overwriting all leave the same line, but the letter goes in after
    // the first two and over the c after the third.
    std::string then_typed;  // after "Z" is typed
};

// Built at the first call and kept until the program ends, so the reference and the iterators into
// it stay valid for the test's loop. Keyed by action, not by bytes: the several forms of one key
// share one effect.
const std::map<Action, KeyEffect>& key_effects()
{
    // In "uno abcde tre" the c is at 6, the word starts at 4 and ends at 9, and the next one
    // starts at 10. So the word keys stop at 4, 9 and 10, and the copying keys start at column 6
    // of "0123456789": one character gives "uno ab6de tre", the rest writes 6789 over the c, d, e
    // and the space.
    static const std::map<Action, KeyEffect> effects{
        {Action::enter, {"uno abcde tre", 13, 2, finish, "uno abcde treZ"}},
        {Action::end_of_input, {"uno abde tre", 6, 2, nothing, "uno abZde tre"}},
        {Action::left, {"uno abcde tre", 5, 2, nothing, "uno aZbcde tre"}},
        {Action::right, {"uno abcde tre", 7, 2, nothing, "uno abcZde tre"}},
        {Action::home, {"uno abcde tre", 0, 2, nothing, "Zuno abcde tre"}},
        {Action::end, {"uno abcde tre", 13, 2, nothing, "uno abcde treZ"}},
        {Action::word_start, {"uno abcde tre", 4, 2, nothing, "uno Zabcde tre"}},
        {Action::next_word_start, {"uno abcde tre", 10, 2, nothing, "uno abcde Ztre"}},
        {Action::word_end, {"uno abcde tre", 9, 2, nothing, "uno abcdeZ tre"}},
        {Action::erase_before, {"uno acde tre", 5, 2, nothing, "uno aZcde tre"}},
        {Action::erase_under, {"uno abde tre", 6, 2, nothing, "uno abZde tre"}},
        {Action::erase_all, {"", 0, 2, nothing, "Z"}},
        {Action::erase_to_start, {"cde tre", 0, 2, nothing, "Zcde tre"}},
        {Action::erase_to_end, {"uno ab", 6, 2, nothing, "uno abZ"}},
        {Action::erase_word_before, {"uno cde tre", 4, 2, nothing, "uno Zcde tre"}},
        {Action::erase_word_after, {"uno ab tre", 6, 2, nothing, "uno abZ tre"}},
        {Action::yank, {"uno abxycde tre", 8, 2, nothing, "uno abxyZcde tre"}},
        {Action::transpose, {"uno acbde tre", 7, 2, nothing, "uno acbZde tre"}},
        {Action::toggle_overwrite, {"uno abcde tre", 6, 2, nothing, "uno abZde tre"}},
        {Action::recall_previous, {"40", 2, 1, nothing, "40Z"}},
        {Action::recall_next, {"75", 2, 3, nothing, "75Z"}},
        {Action::recall_first, {"Mario", 5, 0, nothing, "MarioZ"}},
        {Action::recall_last, {"0123456789", 10, 4, nothing, "0123456789Z"}},
        {Action::copy_one, {"uno ab6de tre", 7, 2, nothing, "uno ab6Zde tre"}},
        {Action::copy_rest, {"uno ab6789tre", 10, 2, nothing, "uno ab6789Ztre"}},
        {Action::show_screen_again,
         {"uno abcde tre", 6, 2, shown_again(ShowAgain::asked), "uno abZcde tre"}},
        {Action::transpose_words, {"abcde uno tre", 9, 2, nothing, "abcde unoZ tre"}},
        {Action::upper_case_word, {"uno abCDE tre", 9, 2, nothing, "uno abCDEZ tre"}},
        {Action::lower_case_word, {"uno abcde tre", 9, 2, nothing, "uno abcdeZ tre"}},
        {Action::capitalize_word, {"uno abCde tre", 9, 2, nothing, "uno abCdeZ tre"}},
        // Back to before the last recall.
        {Action::undo, {"75", 2, 3, nothing, "75Z"}},
        {Action::end_input, {"uno abcde tre", 6, 2, end, "uno abZcde tre"}},
        // Only the answer shown starts with "uno ab": it is fetched again.
        {Action::recall_matching, {"uno abcde tre", 6, 2, nothing, "uno abZcde tre"}},
        {Action::forget_answers, {"uno abcde tre", 6, 0, nothing, "uno abZcde tre"}},
        // The Z typed next is the character they wait for, found neither in the line nor in the
        // last answer from the cursor's column.
        {Action::copy_up_to, {"uno abcde tre", 6, 2, nothing, "uno abcde tre"}},
        {Action::erase_up_to, {"uno abcde tre", 6, 2, nothing, "uno abcde tre"}},
        // The list opens; the Z closes it and goes in as typed.
        {Action::list_answers, {"uno abcde tre", 6, 2, nothing, "uno abZcde tre"}},
        // F9 waits for a number; the Z is none, and goes in as typed.
        {Action::answer_by_number, {"uno abcde tre", 6, 2, nothing, "uno abZcde tre"}},
        // The search looks for the Z, finds none, and the line stays as it was.
        {Action::search_back, {"uno abcde tre", 6, 2, nothing, "uno abcde tre"}},
        {Action::give_up, {"uno abcde tre", 6, 2, nothing, "uno abZcde tre"}},
    };
    return effects;
}

// The line every key starts from.
void reach_the_start(Editing& editing)
{
    // Ctrl-W takes "xy" off the line and keeps it for yank. The three Ups then go from the typed
    // line, 5, to 4, 3 and 2. The order matters for undo too: the last edit made is the recall
    // from "75", which is what the undo key must take back.
    for (const auto& step : {type("xy"), key("\x17"), up, up, up}) {
        (void)step(editing.dispatch);
    }
    // The recall leaves the cursor at the end, 13, and seven moves bring it to 6, before the c.
    for (int move = 0; move < 7; ++move) {
        (void)left(editing.dispatch);
    }
    // These three are fatal, because from another start each effect in the table would be wrong. A
    // fatal check returns from this function only, so the caller has to look for it and stop as
    // well.
    ASSERT_EQ(editing.line.text(), "uno abcde tre");
    ASSERT_EQ(editing.line.cursor(), 6U);
    ASSERT_EQ(editing.dispatch.recalled(), 2U);
}

// Presses the key and compares all that it left, and only then types the letter, which changes the
// line, the cursor and, after F2 or F4, the wait.
void expect_effect(Editing& editing, const std::string& bytes, const KeyEffect& effect)
{
    // Must run first: the comparison is also what presses the key.
    EXPECT_EQ(key(bytes)(editing.dispatch), effect.outcome);
    EXPECT_EQ(editing.line.text(), effect.text);
    EXPECT_EQ(editing.line.cursor(), effect.cursor);
    EXPECT_EQ(editing.dispatch.recalled(), effect.recalled);
    (void)type("Z")(editing.dispatch);
    // Checks the text alone. For F2, F4 and the search, the letter is taken by what the key
    // opened, and the line stays as it was.
    EXPECT_EQ(editing.line.text(), effect.then_typed);
}

// Goes through the table of keys itself and not a list of its own, so a new form of a key is
// tested as soon as it is bound, and a new action without an effect above fails the test.
TEST(KeyDispatch, every_key_of_the_table_does_what_its_action_says)
{
    for (const auto& binding : key_bindings()) {
        // A std::string of the bytes, which key() takes and which the trace below can print.
        const std::string bytes(binding.bytes);
        // Names the key and the form of it that failed. PrintToString writes the control bytes as
        // escapes, so they do not act on the terminal that shows the message.
        SCOPED_TRACE(std::string(binding.name) + " as " + ::testing::PrintToString(bytes));
        const auto effect = key_effects().find(binding.action);
        // Fatal, as the iterator is used below and end() must not be dereferenced; the keys after
        // it in the table are then not tested in that run.
        ASSERT_NE(effect, key_effects().end()) << "a key of the table with no effect here";
        // Made again for each form, as many keys change the line and one empties the answers. The
        // recalled answer is in the middle, with two on each side, so that one step back, one
        // forward, the first and the last lead to four different lines. In the newest, each digit
        // is its own column.
        Editing editing({"Mario", "40", "uno abcde tre", "75", "0123456789"});
        // Carries a fatal failure of the helper up to this test; without it the loop would go on
        // and report effects measured from a wrong start.
        ASSERT_NO_FATAL_FAILURE(reach_the_start(editing));
        expect_effect(editing, bytes, effect->second);
    }
}

// The editor makes a dispatch for each line, over the one EditedLine of the run: what Ctrl-_
// takes back is this line's edits only, never the line handed over before it.
TEST(KeyDispatch, undo_starts_afresh_with_each_line)
{
    // No earlier answers, so the only one later is the line handed over here.
    Editing editing({});
    (void)type("Mario")(editing.dispatch);
    // Fatal, since the rest is about the line after one that was handed over.
    ASSERT_EQ(enter(editing.dispatch), finish);
    // Does by hand what follows an Enter: the text is taken out of the line, which leaves it
    // empty, and is kept as the newest answer.
    editing.answers.push_back(std::make_shared<std::string>(editing.line.take_text()));
    // After the answer is added, not before: the dispatch counts the answers when it is made, so
    // the new line's number is 1. The older dispatch is not used again.
    KeyDispatch next(editing.answers, editing.line);
    // Nothing has been typed on this line yet. Were the steps kept with the EditedLine, this press
    // would bring "Mario" back.
    EXPECT_EQ(ctrl_underscore(next), nothing);
    EXPECT_EQ(editing.line.text(), "");
    (void)type("7")(next);
    (void)up(next);
    (void)ctrl_underscore(next);
    (void)ctrl_underscore(next);
    (void)ctrl_underscore(next);
    // Two edits and three presses: the first takes back the recall and shows "7", the second takes
    // back the 7, and the third finds no step left and must not reach the line before.
    EXPECT_EQ(editing.line.text(), "");
    // The typed line's number, so the undo of the recall put back the place among the answers and
    // not just the text.
    EXPECT_EQ(next.recalled(), 1U);
}

// Each undo step holds a copy of the line: on a long line, only the newest steps whose copies fit
// in the history's memory are kept, and always the newest one. Ten Backspaces at the end of a
// line, then Ctrl-_ until it changes nothing: each step kept puts one letter back, the newest
// first, and the oldest steps (the paste among them) are gone.
TEST(KeyDispatch, undo_keeps_the_newest_steps_that_fit_in_its_memory)
{
    // The unit of both sizes: large enough that a few copies fill the history, and shifted as a
    // std::size_t, the type of the sizes it is added to.
    constexpr std::size_t mebibyte = std::size_t{1} << 20U;
    // Two cases. In the first, one copy is about a mebibyte, and the kept steps are those that fit
    // together. In the second a single copy is larger than the whole memory, so only the rule that
    // the newest step is kept leaves one to undo.
    for (const std::size_t size : {mebibyte, KeyDispatch::undo_memory + mebibyte}) {
        SCOPED_TRACE(size);
        Editing editing({});
        const std::string typed(size, 'x');
        (void)type(typed)(editing.dispatch);
        // After them the line is size - 10 long, and the history has been offered eleven steps:
        // the text put in at once, and ten Backspaces.
        constexpr std::size_t erased = 10;
        for (std::size_t step = 0; step < erased; ++step) {
            (void)backspace(editing.dispatch);
        }
        // The steps' copies, newest first: the line before each Backspace, from the last one.
        std::size_t kept = 0;
        // Works out how many steps should be left, by the rule above: `kept` counts the copies
        // accepted so far, and `bytes` adds up their sizes.
        for (std::size_t bytes = 0; kept < erased; ++kept) {
            // The newest copy is the line before the last Backspace, size - 9 bytes; the one
            // before it is size - 8, and so on, one byte longer each time.
            bytes += size - erased + kept + 1;
            // The first copy is accepted whatever its size, by the test of `kept`. In the large
            // case it alone is over the limit, and the second copy ends the loop with `kept` at 1.
            if (kept > 0 && bytes > KeyDispatch::undo_memory) {
                break;
            }
        }
        // Guards the test itself: if the memory could hold all ten, no step would be dropped and
        // the lengths below would prove nothing about the limit.
        ASSERT_LT(kept, erased) << "the history's memory holds every step";
        // One press more than there were Backspaces, so that a text step still in the history
        // would be undone by the last press and empty the line.
        for (std::size_t undone = 1; undone <= erased + 1; ++undone) {
            (void)ctrl_underscore(editing.dispatch);
            // Grows by a letter with each press up to `kept`, then stays. With `kept` at 1 the
            // length is size - 9 after the first press and after each of the others. Fatal,
            // because after one wrong length the later ones would fail as well.
            ASSERT_EQ(editing.line.text().size(), size - erased + std::min(undone, kept))
                << "after " << undone << " times Ctrl-_";
        }
    }
}

// While a paste keeps coming the drawing waits, up to a batch of text held.
TEST(KeyDispatch, a_batch_is_open_while_less_than_a_batch_of_text_is_held)
{
    // take_text() is called directly here, without a step around it, since the test looks at the
    // dispatch between one piece of text and the next.
    Editing editing({});
    // The lower limit: with nothing held there is nothing for the drawing to wait for.
    EXPECT_FALSE(editing.dispatch.batch_open()) << "nothing held";
    editing.dispatch.take_text("ab");
    EXPECT_TRUE(editing.dispatch.batch_open());
    // With the two bytes before it this makes paste_batch - 1. It needs paste_batch to be at least
    // 3: the sizes are unsigned, and a smaller one would wrap round to a huge length.
    editing.dispatch.take_text(std::string(KeyDispatch::paste_batch - 3, 'x'));
    EXPECT_TRUE(editing.dispatch.batch_open()) << "one byte short of a batch";
    editing.dispatch.take_text("y");
    // At exactly a batch it is closed, so the limit is "less than" and not "up to".
    EXPECT_FALSE(editing.dispatch.batch_open()) << "a batch held";
    EXPECT_EQ(editing.dispatch.keys_ran_out(), draw);
    // The three pieces went in whole and in one go: 2, then paste_batch - 3, then 1.
    EXPECT_EQ(editing.line.text().size(), KeyDispatch::paste_batch);
    // Closed for the other reason now: nothing is held, as at the start, so the next text opens a
    // new batch.
    EXPECT_FALSE(editing.dispatch.batch_open()) << "the batch went in";
}

}  // namespace
