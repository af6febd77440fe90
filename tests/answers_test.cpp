// Answers edited before Enter on a real terminal (tmux): the editing keys, recall and yank,
// characters wider or narrower than one column, bytes that are not UTF-8, and lines wider or
// taller than the pane. The line on the screen is what the reads get.
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testing_support::describe;
using testing_support::EditedAnswers;
using testing_support::first_screen_done;
using testing_support::hold_time;
using testing_support::key_prompt;
using testing_support::poll_until;
using testing_support::ResizedPane;
using testing_support::results_for;
using testing_support::row_name;
using testing_support::Screen;
using testing_support::third_screen;

TEST_F(EditedAnswers, left_right_home_delete_and_backspace)
{
    type_text("Mrio");
    send_keys({"Home", "Right"});
    type_text("a\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("172");
    send_keys({"Left", "BSpace"});
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 12", "N2: "});
    type_text("92");
    send_keys({"Home", "DC", "End"});
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 12", "N2: 2", key_prompt});
    finish_with({"Somma: 14", "Differenza: 10", "Prodotto: 24", "Quoziente: 6", key_prompt});
}

TEST_F(EditedAnswers, line_wider_than_the_pane)
{
    type_text(std::string(100, 'a'));
    send_keys({"Home"});
    type_text("Z");
    send_keys({"End", "BSpace"});
    send_keys({"-N", "40", "Left"});
    type_text("Y");  // on the first row, while the line goes on in the second
    const std::string first_row =
        "Nominativo: Z" + std::string(59, 'a') + "Y" + std::string(7, 'a');
    wait_for_screen({first_row, std::string(33, 'a')});
    type_text("\r");
    wait_for_screen({first_row, std::string(33, 'a'), "N1: "});
    type_text("7\r2\r");
    wait_for_screen({first_row, std::string(33, 'a'), "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

TEST_F(EditedAnswers, utf8_name_edited_in_its_middle)
{
    type_text("Niccol\xc3\xb2");  // Niccolò: the last character is two bytes, one column
    send_keys({"-N", "3", "Left"});
    send_keys({"BSpace"});
    type_text("\r");
    wait_for_screen({"Nominativo: Nicol\xc3\xb2", "N1: "});
    type_text("7\r2\r");
    wait_for_screen({"Nominativo: Nicol\xc3\xb2", "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

TEST_F(EditedAnswers, ctrl_d_on_an_empty_line_ends_the_input)
{
    send_keys({"C-d"});
    wait_for_screen({"Nominativo: N1: N2: " + key_prompt});
    finish_with({"Somma: 0", "Differenza: 0", "Prodotto: 0", "Quoziente: nan", key_prompt});
}

TEST_F(EditedAnswers, three_answers_pasted_on_one_line)
{
    type_text("Mario 7 2\r");
    wait_for_screen({"Nominativo: Mario 7 2", "N1: N2: " + key_prompt});
    finish_with(third_screen);
}

TEST_F(EditedAnswers, answers_typed_ahead_show_as_if_typed_at_each_prompt)
{
    type_text("Mario\r7\r2\r");
    wait_for_screen(first_screen_done);
    finish_with(third_screen);
}

// Bracketed paste is on at each prompt, off in each wait and after the pass.
TEST_F(EditedAnswers, pastes_are_marked_only_while_a_line_is_edited)
{
    for (const auto& [typed, shown] :
         {std::pair<std::string, Screen>{"Mario\r", {"Nominativo: Mario", "N1: "}},
          {"7\r", {"Nominativo: Mario", "N1: 7", "N2: "}}}) {
        expect_pastes_marked(true);
        type_text(typed);
        wait_for_screen(shown);
    }
    expect_pastes_marked(true);
    type_text("2\r");
    wait_for_screen(first_screen_done);
    expect_pastes_marked(false);
    type_text("x");
    wait_for_screen(testing_support::second_screen);
    expect_pastes_marked(false);
    type_text("x");
    wait_for_screen(third_screen);
    expect_pastes_marked(false);
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_pastes_marked(false);
    expect_settings_as_before();
}

// A marked paste is text: the bytes of an arrow, Ctrl-U, Esc and Ctrl-D in it edit nothing,
// while its newlines still hand each line over; a Tab in it is a Tab, as typed.
struct MarkedPasteCase {
    std::string label;
    std::string typed;   // before the paste
    std::string pasted;  // in one marked paste
    Screen shown;        // after the paste, with the rest typed
    std::string rest;    // typed after the paste
    Screen results;
};

void PrintTo(const MarkedPasteCase& row, std::ostream* out)
{
    *out << row.label;
}

class MarkedPaste : public EditedAnswers, public ::testing::WithParamInterface<MarkedPasteCase> {};

TEST_P(MarkedPaste, is_text_never_keys)
{
    const MarkedPasteCase& row = GetParam();
    type_text(row.typed);
    expect_pastes_marked(true);
    paste(row.pasted);
    type_text(row.rest);
    wait_for_screen(row.shown);
    finish_with(row.results);
}

INSTANTIATE_TEST_SUITE_P(
    pastes, MarkedPaste,
    ::testing::Values(
        MarkedPasteCase{"three_lines", "", "Mario\r7\r2\r", first_screen_done, "", third_screen},
        MarkedPasteCase{"three_lines_by_lf", "", "Mario\n7\n2\n", first_screen_done, "",
                        third_screen},
        MarkedPasteCase{"row_with_tabs",
                        "",
                        "Mario\t7\t2\r",
                        {"Nominativo: Mario 7 2", "N1: N2: " + key_prompt},
                        "",
                        third_screen},
        // The arrow's bytes after its ESC go in as text; Left typed after the paste is a key.
        MarkedPasteCase{"escape_keys_and_controls",
                        "Ma",
                        "r\x1b[Di\x15o\x1b\x04",
                        {"Nominativo: Mar[DiXo", "N1: 7", "N2: 2", key_prompt},
                        "\x1b[DX\r7\r2\r",
                        third_screen}),
    row_name<MarkedPasteCase>);

// Characters that are not one byte and one column: each takes its width on the screen, and the
// cursor moves and erases by whole characters (grapheme clusters).
struct WidthCase {
    const char* label;
    std::string typed;
    std::vector<std::string> keys;  // then sent, as send-keys takes them
    std::string line;               // the screen's first line after them
    int cursor_x;
};

void PrintTo(const WidthCase& width, std::ostream* out)
{
    *out << width.label;
}

class CharacterWidths : public EditedAnswers, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(CharacterWidths, cursor_and_erasing_go_by_whole_characters)
{
    type_text(GetParam().typed);
    send_keys(GetParam().keys);
    ASSERT_TRUE(poll_until([&] {
        return comparable(screen()) == Screen{GetParam().line} &&
               pane_value("#{cursor_x}") == std::to_string(GetParam().cursor_x);
    })) << describe(screen())
        << "cursor at " << pane_value("#{cursor_x}");
    type_text("\r7\r2\r");
    wait_for_screen({GetParam().line, "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
const std::string smiling_face = "\xf0\x9f\x98\x80";                  // U+1F600, two columns
const std::string jose_combined = "Jose\xcc\x81";  // é as e + U+0301 COMBINING ACUTE ACCENT

INSTANTIATE_TEST_SUITE_P(
    characters, CharacterWidths,
    ::testing::Values(
        WidthCase{"wide_left", japanese, {"Left"}, "Nominativo: " + japanese, 16},
        WidthCase{"wide_left_backspace",
                  japanese,
                  {"Left", "BSpace"},
                  "Nominativo: \xe6\x97\xa5\xe8\xaa\x9e",
                  14},
        WidthCase{
            "emoji_left", smiling_face + "ab", {"Left"}, "Nominativo: " + smiling_face + "ab", 15},
        WidthCase{"emoji_left_backspace",
                  smiling_face + "ab",
                  {"Left", "BSpace"},
                  "Nominativo: " + smiling_face + "b",
                  14},
        WidthCase{"combining_left", jose_combined, {"Left"}, "Nominativo: " + jose_combined, 15},
        WidthCase{"combining_backspace", jose_combined, {"BSpace"}, "Nominativo: Jos", 15}),
    row_name<WidthCase>);

// A row pasted from a spreadsheet: its Tabs split the answers as in line mode.
TEST_F(EditedAnswers, pasted_row_with_tabs_splits_into_the_answers)
{
    type_text("Mario\t7\t2\r");
    wait_for_screen({"Nominativo: Mario 7 2", "N1: N2: " + key_prompt});
    finish_with(third_screen);
}

// Enter on an empty line after a prompt that fills its row: the read goes on waiting for the
// name, on the very next row, as in line mode.
class PaneAsWideAsThePrompt : public EditedAnswers {
protected:
    int pane_columns() const override { return 12; }
};

TEST_F(PaneAsWideAsThePrompt, empty_line_leaves_no_blank_row)
{
    type_text("\r");
    type_text("Mario\r");
    wait_for_screen({"Nominativo: ", "Mario", "N1: "});
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

TEST_F(ResizedPane, shrink_and_widen_mid_edit_show_the_prompt_and_the_line_once)
{
    const std::string digits = "123456789012345678901234567890";
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text(digits);
    wait_for_screen({"Nominativo: Mario", "N1: " + digits});
    pane_->resize(20, 24);
    type_text("X");
    send_keys({"Left", "Left"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 1234567890123456", "78901234567890X"},
                               "13,2");
    EXPECT_EQ(pane_value("#{history_size}"), "0");
    pane_->resize(60, 24);
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: " + digits + "X"}, "33,1");
    send_keys({"C-a"});
    type_text("Y");
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: Y" + digits + "X"}, "5,1");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// A line taller than the pane: the rows around the cursor fill the pane, each letter typed shows
// where the cursor is, and no copy of the line goes into the scrollback.
TEST_F(EditedAnswers, line_taller_than_the_pane)
{
    const std::size_t length = 2500;  // with the prompt, 32 rows of 80 columns
    type_text(std::string(length, 'a'));
    ASSERT_TRUE(poll_until([&] {
        return pane_->output().find(std::string(100, 'a')) != std::string::npos &&
               pane_value("#{cursor_x},#{cursor_y}") == "32,23";
    })) << pane_value("#{cursor_x},#{cursor_y}");
    const std::string history = pane_value("#{history_size}");
    send_keys({"Home"});
    type_text("Z");
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = comparable(screen());
        return !lines.empty() && lines[0] == "Nominativo: Z" + std::string(67, 'a') &&
               pane_value("#{cursor_x},#{cursor_y}") == "13,0";
    })) << describe(screen());
    send_keys({"End"});
    type_text("Y");
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = comparable(screen());
        return lines.size() == 24 && lines.back() == std::string(33, 'a') + "Y" &&
               pane_value("#{cursor_x},#{cursor_y}") == "34,23";
    })) << describe(screen());
    EXPECT_EQ(pane_value("#{history_size}"), history) << "the line went into the scrollback";
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// The Windows console's editing keys and readline's, at the prompt for N2, after "Mario" and N1
// were answered: recall, words, Esc, Insert, F1, F3 and Ctrl-Y. Each row checks the line on the
// screen, and that the results are those of the same answers through a pipe.
struct EditingKeyCase {
    const char* label;
    std::string first_number;                    // typed at N1
    std::vector<std::vector<std::string>> keys;  // at N2, each as send-keys takes it; {} waits
    std::string second_number;                   // as the screen shows it after Enter
    int cursor_column = -1;                      // where the keys leave the cursor, if checked
};

void PrintTo(const EditingKeyCase& key, std::ostream* out)
{
    *out << key.label;
}

class EditingKeys : public EditedAnswers, public ::testing::WithParamInterface<EditingKeyCase> {};

TEST_P(EditingKeys, edit_the_line_and_hand_it_over)
{
    const auto& row = GetParam();
    type_text("Mario\r" + row.first_number + "\r");
    wait_for_screen({"Nominativo: Mario", "N1: " + row.first_number, "N2: "});
    for (const auto& keys : row.keys) {
        if (keys.empty()) {
            std::this_thread::sleep_for(hold_time);  // longer than a key's burst
        } else {
            send_keys(keys);
        }
    }
    const Screen edited = {"Nominativo: Mario", "N1: " + row.first_number,
                           "N2: " + row.second_number};
    if (row.cursor_column >= 0) {
        wait_for_screen_and_cursor(edited, std::to_string(row.cursor_column) + ",2");
    } else {
        wait_for_screen(edited);
    }
    type_text("\r");
    wait_for_screen(
        {"Nominativo: Mario", "N1: " + row.first_number, "N2: " + row.second_number, key_prompt});
    finish_with(results_for("Mario\n" + row.first_number + "\n" + row.second_number + "\n"));
}

const std::vector<std::string> twelve_34 = {"-l", "12 34"};

INSTANTIATE_TEST_SUITE_P(
    keys, EditingKeys,
    ::testing::Values(
        EditingKeyCase{"up_recalls_n1", "7", {{"Up"}}, "7"},
        EditingKeyCase{"up_twice_recalls_the_name", "7", {{"Up"}, {"Up"}}, "Mario"},
        EditingKeyCase{"page_up_recalls_the_first", "7", {{"PPage"}}, "Mario"},
        EditingKeyCase{"page_down_recalls_the_last", "7", {{"PPage"}, {"NPage"}}, "7"},
        EditingKeyCase{"down_past_the_newest_brings_back_the_typed_line",
                       "7",
                       {{"-l", "3"}, {"Up"}, {"Down"}},
                       "3"},
        EditingKeyCase{"ctrl_left", "7", {twelve_34, {"C-Left"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{
            "ctrl_right", "7", {twelve_34, {"Home"}, {"C-Right"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{
            "rxvt_ctrl_left", "7", {twelve_34, {"-H", "1b", "4f", "64"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{"alt_b", "7", {twelve_34, {"M-b"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{"alt_f", "7", {twelve_34, {"Home"}, {"M-f"}, {"-l", "5"}}, "125 34"},
        EditingKeyCase{"alt_d", "7", {twelve_34, {"Home"}, {"M-d"}}, " 34"},
        EditingKeyCase{"alt_backspace", "7", {twelve_34, {"M-BSpace"}}, "12 "},
        EditingKeyCase{"escape_clears", "7", {{"-l", "99"}, {"Escape"}, {}, {"-l", "3"}}, "3"},
        EditingKeyCase{
            "insert_overwrites", "7", {{"-l", "123"}, {"Home"}, {"IC"}, {"-l", "9"}}, "923"},
        EditingKeyCase{"f1_copies_one_character", "75", {{"F1"}, {"-l", "1"}}, "71"},
        EditingKeyCase{"f3_copies_the_rest", "75", {{"-l", "1"}, {"F3"}}, "15"},
        EditingKeyCase{"f2_copies_up_to_a_character", "75", {{"F2"}, {"-l", "5"}}, "7"},
        EditingKeyCase{"f4_erases_up_to_a_character",
                       "7",
                       {{"-l", "123"}, {"Home"}, {"F4"}, {"-l", "3"}},
                       "3"},
        EditingKeyCase{"f5_recalls_n1", "7", {{"F5"}}, "7"},
        EditingKeyCase{"f8_recalls_what_starts_as_the_line", "75", {{"-l", "7"}, {"F8"}}, "75", 5},
        EditingKeyCase{"ctrl_y_puts_back_what_ctrl_w_erased",
                       "7",
                       {twelve_34, {"C-w"}, {"Home"}, {"C-y"}},
                       "3412 "},
        EditingKeyCase{"page_up_fetches_the_first_again",
                       "7",
                       {{"PPage"}, {"-l", "x"}, {"PPage"}},
                       "Mario",
                       9},
        EditingKeyCase{"page_down_fetches_the_last_again",
                       "7",
                       {{"PPage"}, {"NPage"}, {"BSpace"}, {"-l", "3"}, {"NPage"}},
                       "7",
                       5},
        EditingKeyCase{"f1_writes_over_one_character",
                       "75",
                       {{"-l", "123"}, {"Home"}, {"F1"}, {"F1"}},
                       "753",
                       6},
        EditingKeyCase{"f3_writes_over_the_line_from_the_cursor",
                       "75",
                       {{"-l", "12"}, {"Home"}, {"F3"}},
                       "75",
                       6},
        EditingKeyCase{"alt_backspace_where_backspace_is_ctrl_h",
                       "7",
                       {twelve_34, {"-H", "1b", "08"}},
                       "12 ",
                       7},
        EditingKeyCase{
            "escape_split_on_a_slow_link_is_put_back",
            "7",
            {{"-l", "99"}, {"-H", "1b"}, {}, {"-l", "[D"}, {"BSpace"}, {"BSpace"}, {"C-y"}},
            "99",
            6},
        EditingKeyCase{"alt_b_keeps_a_space_with_its_accent_in_the_word",
                       "7",
                       {{"-l", "3 \xcc\x81"
                               "4"},
                        {"M-b"},
                        {"-l", "5"}},
                       "53 \xcc\x81"
                       "4",
                       5},
        EditingKeyCase{
            "st_delete", "7", {{"-l", "123"}, {"Home"}, {"-H", "1b", "5b", "50"}}, "23", 4},
        EditingKeyCase{"st_insert_overwrites",
                       "7",
                       {{"-l", "123"}, {"Home"}, {"-H", "1b", "5b", "34", "68"}, {"-l", "9"}},
                       "923",
                       5}),
    row_name<EditingKeyCase>);

// F2 waits for its character with a hint in place of the line after the cursor, and the line
// shows again once the character is typed.
TEST_F(EditedAnswers, f2_shows_its_hint_until_its_character)
{
    type_text("Mario\r75\r");
    wait_for_screen({"Nominativo: Mario", "N1: 75", "N2: "});
    send_keys({"F2"});
    wait_for_screen(
        {"Nominativo: Mario", "N1: 75", "N2: Digitare il carattere fino al quale copiare:"});
    type_text("5");
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: 7"}, "5,2");
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 75", "N2: 7", key_prompt});
    finish_with(results_for("Mario\n75\n7\n"));
}

// F7 lists the answers below the line, the newest selected; Up selects another, the list is shown
// again at a new size, Esc leaves nothing of it, and Enter puts the selected one on the line
// without handing it over.
TEST_F(ResizedPane, f7_lists_the_answers_below_the_line_and_leaves_nothing_after)
{
    const Screen asking = {"Nominativo: Mario", "N1: 75", "N2: "};
    type_text("Mario\r75\r");
    wait_for_screen(asking);
    send_keys({"F7"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: ", "  1: Mario", "> 2: 75"},
                               "4,2");
    send_keys({"Up"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: ", "> 1: Mario", "  2: 75"},
                               "4,2");
    pane_->resize(12, 24);
    wait_for_screen_and_cursor({"Nominativo: ", "Mario", "N1: 75", "N2: ", "> 1: Mario", "  2: 75"},
                               "4,3");
    pane_->resize(40, 24);
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: ", "> 1: Mario", "  2: 75"},
                               "4,2");
    send_keys({"Escape"});
    wait_for_screen_and_cursor(asking, "4,2");
    send_keys({"F7"});
    wait_for_screen({"Nominativo: Mario", "N1: 75", "N2: ", "  1: Mario", "> 2: 75"});
    send_keys({"Enter"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: 75"}, "6,2");
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 75", "N2: 75", key_prompt});
    // The pane's size is not the one it started with: its settings are not compared at the end.
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// Ctrl-R shows its search in place of the line, the cursor on the match; a search with no match
// says so, Backspace widens it, Esc leaves the line as it was with nothing of the search left,
// and Enter takes the match onto the line without handing it over.
TEST_F(EditedAnswers, ctrl_r_searches_the_answers_in_place_of_the_line)
{
    const Screen asking = {"Nominativo: Mario", "N1: 75", "N2: "};
    type_text("Mario\r75\r");
    wait_for_screen(asking);
    send_keys({"C-r"});
    type_text("7");
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: (ricerca)'7': 75"}, "18,2");
    type_text("z");
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: (ricerca fallita)'7z': 75"},
                               "27,2");
    send_keys({"BSpace"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: (ricerca)'7': 75"}, "18,2");
    send_keys({"Escape"});
    wait_for_screen_and_cursor(asking, "4,2");
    send_keys({"C-r"});
    type_text("5");
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: (ricerca)'5': 75"}, "19,2");
    send_keys({"Enter"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 75", "N2: 75"}, "5,2");
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 75", "N2: 75", key_prompt});
    finish_with(results_for("Mario\n75\n75\n"));
}

// Recalled at N1, the name is read as a number there: the read fails, as it would typed.
TEST_F(EditedAnswers, name_recalled_at_n1_is_a_failed_read)
{
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    send_keys({"Up"});
    wait_for_screen({"Nominativo: Mario", "N1: Mario"});
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: Mario", "N2: " + key_prompt});
    finish_with({"Somma: 0", "Differenza: 0", "Prodotto: 0", "Quoziente: nan", key_prompt});
}

// An answer that ends exactly at the right margin: the cursor waits on the row below, keys that
// change nothing leave it there, and Enter adds no blank row, as in line mode.
class PaneAsWideAsTheAnswer : public EditedAnswers {
protected:
    int pane_columns() const override { return 16; }
};

TEST_F(PaneAsWideAsTheAnswer, keys_that_change_nothing_leave_the_cursor_below_the_row)
{
    type_text("abcd");
    wait_for_screen_and_cursor({"Nominativo: abcd"}, "0,1");
    send_keys({"C-@"});
    send_keys({"End"});
    send_keys({"F2"});
    send_keys({"DC"});
    type_text("x");
    wait_for_screen_and_cursor({"Nominativo: abcd", "x"}, "1,1");
    send_keys({"BSpace"});
    type_text("\r");
    wait_for_screen_and_cursor({"Nominativo: abcd", "N1:"}, "4,1");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// A line taller than a 20x4 pane, edited at its start after its first rows went to the
// scrollback: what the scrollback and the screen hold at the end is the answer handed over, each
// row once, in order.
class ShortPane : public EditedAnswers {
protected:
    int pane_columns() const override { return 20; }
};

TEST_F(ShortPane, tall_line_reaches_the_scrollback_as_handed_over)
{
    pane_->resize(20, 4);
    wait_for_screen({"Nominativo:"});
    const std::string first(88, 'a');
    const std::string last(20, 'z');
    type_text(first);
    ASSERT_TRUE(poll_until([&] { return pane_value("#{cursor_x},#{cursor_y}") == "0,3"; }));
    send_keys({"Home"});
    type_text("123456");
    send_keys({"End"});
    type_text(last);
    type_text("\r");
    const std::string answer = "Nominativo: 123456" + first + last;
    Screen rows;
    for (std::size_t at = 0; at < answer.size(); at += 20) {
        rows.push_back(answer.substr(at, 20));
    }
    rows.emplace_back("N1:");
    ASSERT_TRUE(poll_until([&] { return comparable(pane_->all_lines()) == rows; }))
        << "expected:\n"
        << describe(rows) << "shown, with the scrollback:\n"
        << describe(pane_->all_lines());
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// A name over two rows is one line to the terminal, as its own wrapping makes one: a wide
// character that does not fit in the last column wraps to the next row as the terminal wraps it,
// and a copy from the screen (capture-pane -J) takes the name whole, the next prompt apart.
TEST_F(ShortPane, a_name_over_two_rows_is_one_line_to_the_terminal)
{
    wait_for_screen({"Nominativo:"});
    const std::string name = "abcdefg\xe6\x97\xa5hi" + std::string(25, 'z');  // 日 after 19 columns
    type_text(name);
    wait_for_screen(
        {"Nominativo: abcdefg", "\xe6\x97\xa5hi" + std::string(16, 'z'), std::string(9, 'z')});
    type_text("\r");
    wait_for_screen({"Nominativo: abcdefg", "\xe6\x97\xa5hi" + std::string(16, 'z'),
                     std::string(9, 'z'), "N1:"});
    const Screen joined = comparable(pane_->joined_lines());
    ASSERT_GE(joined.size(), 2U) << describe(pane_->joined_lines());
    EXPECT_EQ(joined[0], "Nominativo: " + name) << describe(pane_->joined_lines());
    EXPECT_EQ(joined[1], "N1:") << describe(pane_->joined_lines());
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// Ctrl-Y puts back what was erased last, in an answer handed over before too.
TEST_F(EditedAnswers, ctrl_y_at_n1_puts_back_what_was_erased_in_the_name)
{
    type_text("12");
    send_keys({"C-w"});
    type_text("Luigi\r");
    wait_for_screen({"Nominativo: Luigi", "N1: "});
    send_keys({"C-y"});
    wait_for_screen_and_cursor({"Nominativo: Luigi", "N1: 12"}, "6,1");
    type_text("\r3\r");
    wait_for_screen({"Nominativo: Luigi", "N1: 12", "N2: 3", key_prompt});
    finish_with(results_for("Luigi\n12\n3\n"));
}

// A byte that is not UTF-8 shows as \xHH, in as many columns as the line counts for it, so the
// line and its cursor stay where they are; a C1 control character is not typed at all.
TEST_F(EditedAnswers, bytes_that_are_not_utf8_show_as_text_and_c1_controls_are_not_typed)
{
    type_text("Mario");
    send_keys({"-H", "ed", "a0", "80", "e2", "82"});
    send_keys({"-H", "ff", "ff", "ff", "ff", "ff", "ff", "ff", "ff"});
    type_text("abc");
    send_keys({"C-a"});
    const std::string name_shown = R"(Mario\xed\xa0\x80\xe2\x82\xff\xff\xff\xff\xff\xff\xff\xff)"
                                   "abc";
    wait_for_screen_and_cursor({"Nominativo: " + name_shown}, "12,0");
    type_text("\r7");
    send_keys({"-H", "c2", "9b"});  // U+009B, the C1 control sequence introducer
    type_text("2J");
    wait_for_screen_and_cursor({"Nominativo: " + name_shown, "N1: 72J"}, "7,1");
    type_text("\r");
    // N1 read 72; N2 failed on the J.
    wait_for_screen({"Nominativo: " + name_shown, "N1: 72J", "N2: " + key_prompt});
    finish_with(results_for("Mario\n72J\n"));
}

}  // namespace

namespace {

// The results screen at any width: these lines are on the screen, one after another.
void expect_results(const std::function<Screen()>& screen, const Screen& results)
{
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = screen();
        return std::search(lines.begin(), lines.end(), results.begin(), results.end()) !=
               lines.end();
    })) << describe(screen());
}

// 150 letters in a 20x4 pane grow the line past the screen, and Backspaces shrink it under the
// rows already scrolled away: Enter must still hand the name over, so that N1 and N2 are asked
// and the results are those of 7 and 2; and the scrollback holds the answer once, in order. With
// 42 Backspaces the answer ends at the margin, and its last letter stays.
class TinyPane : public EditedAnswers, public ::testing::WithParamInterface<int> {
protected:
    int pane_columns() const override { return 20; }

    void wait_for_last_row(const std::string& ending) const
    {
        ASSERT_TRUE(poll_until([&] { return comparable(screen()).back().ends_with(ending); }))
            << describe(screen());
    }
};

TEST_P(TinyPane, a_line_shrunk_under_its_scrolled_rows_is_handed_over)
{
    const int backspaces = GetParam();
    pane_->resize(20, 4);
    wait_for_screen({"Nominativo:"});
    type_text(std::string(150, 'x'));
    ASSERT_TRUE(poll_until([&] { return pane_value("#{cursor_x},#{cursor_y}") == "2,3"; }));
    for (int erased = 0; erased < backspaces; erased += 10) {
        send_keys(std::vector<std::string>(
            static_cast<std::size_t>(std::min(10, backspaces - erased)), "BSpace"));
    }
    type_text("\r");
    wait_for_last_row("N1:");
    const std::string answer =
        "Nominativo: " + std::string(150 - static_cast<std::size_t>(backspaces), 'x');
    Screen rows;
    for (std::size_t at = 0; at < answer.size(); at += 20) {
        rows.push_back(answer.substr(at, 20));
    }
    rows.emplace_back("N1:");
    EXPECT_EQ(comparable(pane_->all_lines()), rows);
    type_text("7\r");
    wait_for_last_row("N2:");
    type_text("2\r");
    wait_for_last_row("continuare . . .");
    type_text("x");
    type_text("x");
    expect_results([&] { return comparable(pane_->all_lines()); },
                   {"Somma: 9", "Differenza: 5", "Prodotto: 14", "Quoziente: 3.5"});
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Erased, TinyPane, ::testing::Values(50, 42),
                         [](const ::testing::TestParamInfo<int>& erased) {
                             return std::to_string(erased.param) + "_backspaces";
                         });

// A letter and its combining mark that end a row at the margin: the mark is on that letter, not
// on the one before it (tmux leaves the cursor on the last cell when autowrap is off).
class NarrowPane : public EditedAnswers {
protected:
    int pane_columns() const override { return 20; }
};

TEST_F(NarrowPane, a_combining_mark_at_the_margin_lands_on_its_own_letter)
{
    type_text("abcdefg");
    type_text("e\xcc\x81");  // e and U+0301
    wait_for_screen_and_cursor({"Nominativo: abcdefge\xcc\x81"}, "0,1");
    type_text("\r7\r2\r");
    ASSERT_TRUE(
        poll_until([&] { return comparable(screen()).back().ends_with("continuare . . ."); }));
    EXPECT_EQ(comparable(screen()).front(), "Nominativo: abcdefge\xcc\x81");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// How many times `letter` is in all of `lines`.
std::size_t count_in_lines(const Screen& lines, char letter)
{
    std::size_t count = 0;
    for (const std::string& line : lines) {
        count += static_cast<std::size_t>(std::count(line.begin(), line.end(), letter));
    }
    return count;
}

// A name long enough that the program lets go of its line by N2 (its line and N1's pass what the
// program keeps of the screen in memory): a new size at N2 leaves every letter of it on the
// screen or in the scrollback, as tmux rewraps them, and writes N2's prompt again below.
class LongNamePane : public EditedAnswers {
protected:
    void wait_for_last_row(const std::string& row) const
    {
        ASSERT_TRUE(poll_until([&] { return comparable(screen()).back() == row; }))
            << describe(screen());
    }
    std::size_t letters_shown() const { return count_in_lines(pane_->all_lines(), 'x'); }
};

TEST_F(LongNamePane, a_name_the_program_let_go_of_stays_at_a_new_size)
{
    constexpr std::size_t letters = 65520;
    const std::filesystem::path name = directory_ / "name";
    {
        std::ofstream file(name);
        file << std::string(letters, 'x');
    }
    pane_->paste_file(name);
    ASSERT_TRUE(poll_until([&] { return letters_shown() == letters; })) << letters_shown();
    type_text("\r7\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_last_row("N2:"));
    // The showing again at the new size starts by turning autowrap on.
    const std::size_t written = pane_->output().size();
    pane_->resize(81, 24);
    ASSERT_TRUE(
        poll_until([&] { return pane_->output().find("\x1b[?7h", written) != std::string::npos; }));
    type_text("3");
    ASSERT_NO_FATAL_FAILURE(wait_for_last_row("N2: 3"));
    EXPECT_EQ(letters_shown(), letters) << describe(screen());
    const Screen all = comparable(pane_->all_lines());
    EXPECT_EQ(std::count(all.begin(), all.end(), "N1: 7"), 1) << describe(screen());
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// A view that fails on demand (faulty_view.cpp: every drawing of a line that holds "guasto"
// throws, as a broken invariant of the drawing would): the line is drawn afresh, or not at all,
// but what was typed is handed over exactly, and every later read is still asked.
class FaultyView : public EditedAnswers {
protected:
    std::vector<std::string> pane_command() const override
    {
        return {PANE_RUNNER_PATH, directory_.string(), FAULTY_VIEW_PATH};
    }

    void wait_for_the_first_wait() const
    {
        ASSERT_TRUE(poll_until([&] {
            return comparable(screen()).back() == "Premere un tasto per continuare . . .";
        })) << describe(screen());
    }

    // From the first wait: the two other waits, the results of 7 and 2, and a clean end.
    void finish_with_the_results_of_7_and_2() const
    {
        type_text("x");
        type_text("x");
        expect_results([&] { return comparable(screen()); },
                       {"Somma: 9", "Differenza: 5", "Prodotto: 14", "Quoziente: 3.5"});
        type_text("x");
        EXPECT_EQ(wait_for_status(), "exit 0");
    }
};

TEST_F(FaultyView, a_fault_of_the_drawing_never_loses_the_answer)
{
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("7guasto");
    send_keys(std::vector<std::string>(6, "BSpace"));
    type_text("\r");
    ASSERT_TRUE(poll_until([&] { return comparable(screen()).back() == "N2:"; }))
        << describe(screen());
    // The prompt drawn afresh once, on a row of its own; the line is given up, and Enter writes
    // it out plainly after its prompt.
    EXPECT_EQ(comparable(screen()), (Screen{"Nominativo: Mario", "N1:", "N1:", "N1: 7", "N2:"}));
    type_text("2\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_the_first_wait());
    finish_with_the_results_of_7_and_2();
}

// The line's drawing fails ("guasto"), and so does the plain writing of it at Enter ("rotto"):
// the name is still handed over, and N1 and N2 are asked.
TEST_F(FaultyView, a_fault_while_the_answer_is_written_out_plainly_costs_only_its_looks)
{
    type_text("guastorotto\r");
    ASSERT_TRUE(poll_until([&] { return comparable(screen()).back() == "N1:"; }))
        << describe(screen());
    type_text("7\r2\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_the_first_wait());
    finish_with_the_results_of_7_and_2();
}

// A fault while a wait writes its screen again at a new size (the screen holds the answer
// "rotto") costs how the screen looks, never the pass: the wait's prompt comes again, and the
// keys still lead to the results.
TEST_F(FaultyView, a_fault_while_a_wait_shows_its_screen_again_costs_only_its_looks)
{
    type_text("rotto\r7\r2\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_the_first_wait());
    pane_->resize(60, 24);
    ASSERT_TRUE(poll_until([&] {
        const Screen rows = comparable(screen());
        return std::count(rows.begin(), rows.end(), "Premere un tasto per continuare . . .") == 2;
    })) << describe(screen());
    finish_with_the_results_of_7_and_2();
}

}  // namespace
