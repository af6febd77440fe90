// The line being edited, with no terminal: a table of keys applied one after another, and the
// text and the cursor after them.
#include "editor/edited_line.h"
#include "editor/gap_buffer.h"
#include "text/unicode.h"

#include "screen/cluster_widths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using operazioni::editor::EditedLine;
using operazioni::editor::GapBuffer;
using operazioni::screen::width_is_uncertain;
using operazioni::text::capitalized;
using operazioni::text::cluster_boundary_at_or_before;
using operazioni::text::cluster_width;
using operazioni::text::lower_case;
using operazioni::text::shown;
using operazioni::text::upper_case;

using Step = std::function<void(EditedLine&)>;

// The lambda holds its own copy of the text, so a step stays valid after the argument, often a
// temporary, is gone. The whole string goes to insert() in one call. In overwrite mode each
// inserted cluster replaces one: "abc" with the cursor at 2 and then "XYZ" gives "abXYZ", where X
// replaces c and the rest is appended.
Step type(const std::string& text)
{
    return [text](EditedLine& line) { line.insert(text); };
}
// Moves go by whole clusters, not by bytes: from the end of "Jos" + e_acute_combined, 6 bytes, one
// move left lands at 3. Past either end a move does nothing.
const Step left = [](EditedLine& line) { line.move_left(); };
const Step right = [](EditedLine& line) { line.move_right(); };
const Step home = [](EditedLine& line) { line.move_home(); };
const Step end = [](EditedLine& line) { line.move_end(); };
// Erases the whole cluster before the cursor, and does not replace the text that ctrl_y puts back:
// "ab", escape, "[D", two backspaces and ctrl_y give "ab" again. When the erase lets the clusters
// on both sides join, the cursor goes to the start of the joined cluster.
const Step backspace = [](EditedLine& line) { line.erase_before(); };
// Erases the cluster after the cursor. With nothing left after it joining the text before, the
// cursor keeps its place.
const Step del = [](EditedLine& line) { line.erase_under(); };
// This erase, like ctrl_k, ctrl_w and escape, keeps what it removed for ctrl_y. Only the last one
// is kept: with "abcd" and the cursor at 2, ctrl_k keeps "cd", then ctrl_u keeps "ab", and ctrl_y
// inserts "ab".
const Step ctrl_u = [](EditedLine& line) { line.erase_to_start(); };
const Step ctrl_k = [](EditedLine& line) { line.erase_to_end(); };
// Skips the blanks before the cursor, then erases the word before them: "uno due  " becomes "uno
// ". A tab is a blank too, but a space that carries a combining mark belongs to the word.
const Step ctrl_w = [](EditedLine& line) { line.erase_word_before(); };
// Skips blanks backwards, then the word: in "uno  due" the cursor goes from 8 to 5 and then to 0.
const Step word_start = [](EditedLine& line) { line.move_to_word_start(); };
// Goes past the rest of the word and the blanks after it. In "uno due" that is from 1 to 4, and
// from inside the last word to the end of the text, 7.
const Step next_word_start = [](EditedLine& line) { line.move_to_next_word_start(); };
// Skips blanks forwards, then the word: in "uno  due" the cursor goes from 0 to 3 and then to 8.
const Step word_end = [](EditedLine& line) { line.move_to_word_end(); };
// Erases as far as word_end would move, so the blank after the word stays: "uno due" from the
// start leaves " due".
const Step alt_d = [](EditedLine& line) { line.erase_word_after(); };
// On an empty line this must leave the text kept for ctrl_y alone. Otherwise a second escape would
// lose what the first one erased.
const Step escape = [](EditedLine& line) { line.erase_all(); };
const Step insert_key = [](EditedLine& line) { line.toggle_overwrite(); };
// Inserts the kept text at the cursor and leaves the cursor after it: "uno " with "due" kept, from
// the start, gives "dueuno " and the cursor at 3. With nothing kept it changes nothing.
const Step ctrl_y = [](EditedLine& line) { line.yank(); };
// Hands the text over and leaves an empty line, so the steps after it work on the next answer. The
// text kept for ctrl_y survives this, while overwrite mode does not. The returned text is dropped
// because the tables look only at the line.
const Step enter = [](EditedLine& line) { (void)line.take_text(); };
// Swaps the clusters on either side of the cursor and moves past both. At the end it swaps the
// last two, so "Maroi" becomes "Mario" with the cursor still at 5. At the start, or with a single
// cluster, it does nothing.
const Step ctrl_t = [](EditedLine& line) { line.transpose(); };
// Swaps the word at or after the cursor with the one before, keeps the blanks between them, and
// leaves the cursor after the second word. With no word ahead it takes the last two: "uno due  "
// gives "due uno  " and the cursor at 7, before the closing blanks. It needs two words and a
// cursor past the start.
const Step alt_t = [](EditedLine& line) { line.transpose_words(); };
// Works from the cursor to the end of the word, skipping blanks first, and leaves the cursor
// there. That end is counted in the new bytes, since a mapping can change the length: a dotless i
// takes two bytes and its capital one, so the cursor ends at 2 and not at 3.
const Step alt_u = [](EditedLine& line) { line.upper_case_word(); };
const Step alt_l = [](EditedLine& line) { line.lower_case_word(); };
// The first letter from the cursor on gets its title case and the rest of the word becomes small.
// The part of the word before the cursor is not looked at, so "mario" from 2 becomes "maRio".
const Step alt_c = [](EditedLine& line) { line.capitalize_word(); };

// Replaces from the cursor whatever the insert mode is: "12345" from the start with "ab" gives
// "ab345". What does not fit over the old text is appended.
Step type_over(const std::string& text)
{
    return [text](EditedLine& line) { line.type_over(text); };
}

// One row: the steps run in order on a new, empty line in insert mode, and the text and the cursor
// are compared once, after the last step.
struct EditCase {
    // Also the name of the test, so it may hold only letters, digits and underscores, and must be
    // unique within its table.
    const char* label;
    std::vector<Step> steps;
    std::string text;    // after the steps
    // Bytes and not clusters or columns: after one Japanese character the cursor is at 3.
    std::size_t cursor;  // in bytes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const EditCase& edit, std::ostream* out)
{
    *out << edit.label;
}

// The fixture has no state of its own. Two tables use it, "keys" and "gap", and both run through
// the one test body below.
class Edits : public ::testing::TestWithParam<EditCase> {};

// Both values are checked with EXPECT, so a wrong text does not hide a wrong cursor.
TEST_P(Edits, leave_the_text_and_the_cursor)
{
    EditedLine line;
    for (const auto& step : GetParam().steps) {
        step(line);
    }
    EXPECT_EQ(line.text(), GetParam().text);
    EXPECT_EQ(line.cursor(), GetParam().cursor);
}

// Three bytes in one cluster: the letter takes one and the accent two. The cursor may stand before
// or after all three, never between them.
const std::string e_acute_combined = "e\xcc\x81";  // e + U+0301 COMBINING ACUTE ACCENT
// Three clusters of 3 bytes each, so cluster boundaries are at 0, 3, 6 and 9. The substr() calls
// in the tables cut at these places.
const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
// Three emoji of 4 bytes with a 3-byte joiner between each pair: 18 bytes, one cluster. The first
// emoji is at 0 to 4, the first joiner at 4 to 7 and the second emoji at 7 to 11, which is how the
// gap table cuts it.
const std::string family =
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
// Two regional indicators of 4 bytes each. Only as a pair are they one cluster, so an edit that
// brings two halves together changes where the cursor may stand.
const std::string italy_flag = "\xf0\x9f\x87\xae\xf0\x9f\x87\xb9";
const std::string indicator_i = "\xf0\x9f\x87\xae";  // U+1F1EE, half of a flag
const std::string indicator_t = "\xf0\x9f\x87\xb9";
// It looks like a blank to code that reads single bytes. The word commands must go by clusters, or
// they would stop here and cut the accent from its space.
const std::string space_acute = " \xcc\x81";  // a space carrying U+0301: one cluster
// It joins the cluster of the character after it, the reverse of a combining mark, so the cursor
// cannot stand between this sign and a digit that follows.
const std::string number_sign = "\xd8\x80";   // U+0600, prepended to what follows

// 50 men joined by 49 joiners, 99 code points: longer than a cluster may be here, so it is a
// cluster of 64 code points (32 men and 32 joiners, 224 bytes), then one of the rest.
std::string joined_run()
{
    // The run is 50 * 4 + 49 * 3 = 347 bytes. Its first piece is 224 bytes, which leaves 123 for
    // the second: 18 men and 17 joiners.
    std::string run = "\xf0\x9f\x91\xa8";
    // Counts from 1 because the first man is already there. Each turn adds a joiner and a man, so
    // the run never ends in a joiner.
    for (int man = 1; man < 50; ++man) {
        run += "\xe2\x80\x8d\xf0\x9f\x91\xa8";
    }
    return run;
}

// Cursors can be checked by adding bytes. In ctrl_t_swaps_whole_clusters the cursor stands after
// "x" and the accented letter, at 1 + 3 = 4, and the swap moves it past the first Japanese
// character, to 7. In ctrl_u_and_ctrl_k, "abcdef" is cut at 4 to "abcd", then the cursor goes to 3
// and ctrl_u leaves "d". In the flag case the erased "a" stood between two indicators, so the
// cursor goes back from 4 to 0, before the flag they now form.
INSTANTIATE_TEST_SUITE_P(
    keys, Edits,
    ::testing::Values(
        EditCase{"typing_at_the_end", {type("Mario")}, "Mario", 5},
        EditCase{"ctrl_t_swaps_around_the_cursor",
                 {type("Mraio"), home, right, right, ctrl_t},
                 "Mario",
                 3},
        EditCase{"ctrl_t_at_the_end_swaps_the_last_two", {type("Maroi"), ctrl_t}, "Mario", 5},
        EditCase{"ctrl_t_at_the_start_does_nothing", {type("ab"), home, ctrl_t}, "ab", 0},
        EditCase{"ctrl_t_on_one_character_does_nothing", {type("a"), ctrl_t}, "a", 1},
        EditCase{"ctrl_t_swaps_whole_clusters",
                 {type("x" + e_acute_combined + japanese), home, right, right, ctrl_t},
                 "x" + japanese.substr(0, 3) + e_acute_combined + japanese.substr(3),
                 7},
        EditCase{"insert_in_the_middle", {type("Mrio"), home, right, type("a")}, "Mario", 2},
        EditCase{"left_stops_at_the_start", {type("ab"), left, left, left}, "ab", 0},
        EditCase{"right_stops_at_the_end", {type("ab"), right}, "ab", 2},
        EditCase{"backspace_and_delete", {type("abcd"), left, backspace, del}, "ab", 2},
        EditCase{"backspace_at_the_start_does_nothing", {type("ab"), home, backspace}, "ab", 0},
        EditCase{"ctrl_u_and_ctrl_k", {type("abcdef"), left, left, ctrl_k, left, ctrl_u}, "d", 0},
        EditCase{"ctrl_w_the_word_before", {type("uno due  "), ctrl_w}, "uno ", 4},
        EditCase{"ctrl_w_stops_at_a_tab", {type("uno\tdue"), ctrl_w}, "uno\t", 4},
        EditCase{"combining_accent_left_is_one_step",
                 {type("Jos" + e_acute_combined), left},
                 "Jos" + e_acute_combined,
                 3},
        EditCase{"combining_accent_backspace_erases_it_whole",
                 {type("Jos" + e_acute_combined + "x"), left, backspace},
                 "Josx",
                 3},
        EditCase{"wide_characters_one_at_a_time",
                 {type(japanese), left, backspace},
                 "\xe6\x97\xa5\xe8\xaa\x9e",
                 3},
        EditCase{"emoji_sequence_is_one_character", {type("a" + family), left}, "a" + family, 1},
        EditCase{"a_joined_run_too_long_for_one_cluster_goes_in_pieces",
                 {type("a" + joined_run()), left, backspace},
                 "a" + joined_run().substr(224),
                 1},
        EditCase{"emoji_sequence_erased_whole", {type("a" + family), backspace}, "a", 1},
        EditCase{"flag_is_one_character",
                 {type(italy_flag + italy_flag), left, backspace},
                 italy_flag,
                 0},
        EditCase{"invalid_bytes_one_at_a_time", {type("a\xe0\xff"), left, backspace}, "a\xff", 1},
        EditCase{"word_start_skips_blanks_then_the_word",
                 {type("uno  due"), word_start, word_start},
                 "uno  due",
                 0},
        EditCase{"next_word_start_from_inside_a_word",
                 {type("uno due"), home, right, next_word_start},
                 "uno due",
                 4},
        EditCase{"next_word_start_in_the_last_word_goes_to_the_end",
                 {type("uno due"), left, next_word_start},
                 "uno due",
                 7},
        EditCase{
            "word_end_from_a_blank", {type("uno  due"), home, word_end, word_end}, "uno  due", 8},
        EditCase{"alt_d_erases_to_the_word_end", {type("uno due"), home, alt_d}, " due", 0},
        EditCase{"escape_erases_all", {type("uno due"), left, escape}, "", 0},
        EditCase{"overwrite_replaces_then_appends",
                 {type("abc"), left, insert_key, type("XYZ")},
                 "abXYZ",
                 5},
        EditCase{"overwrite_replaces_whole_clusters",
                 {type(japanese), home, insert_key, type("ab")},
                 "ab\xe8\xaa\x9e",
                 2},
        EditCase{"ctrl_y_puts_back_the_last_erase",
                 {type("uno due"), ctrl_w, home, ctrl_y},
                 "dueuno ",
                 3},
        EditCase{"ctrl_y_after_ctrl_u_and_ctrl_k_takes_the_last",
                 {type("abcd"), left, left, ctrl_k, ctrl_u, ctrl_y},
                 "ab",
                 2},
        EditCase{"escape_is_put_back",
                 {type("ab"), escape, type("[D"), backspace, backspace, ctrl_y},
                 "ab",
                 2},
        EditCase{"escape_on_an_empty_line_keeps_what_was_erased",
                 {type("uno"), escape, escape, ctrl_y},
                 "uno",
                 3},
        EditCase{"ctrl_y_reaches_into_the_answer_before",
                 {type("Mario"), ctrl_w, type("Luigi"), enter, ctrl_y},
                 "Mario",
                 5},
        EditCase{"a_new_line_starts_in_insert_mode",
                 {insert_key, enter, type("ab"), home, type("c")},
                 "cab",
                 1},
        EditCase{"type_over_replaces_from_the_cursor_in_insert_mode",
                 {type("12345"), home, type_over("ab")},
                 "ab345",
                 2},
        EditCase{
            "type_over_past_the_end_appends", {type("12"), home, type_over("Mario")}, "Mario", 5},
        EditCase{"word_start_takes_a_space_with_its_accent_as_part_of_the_word",
                 {type("ab" + space_acute + "cd"), word_start},
                 "ab" + space_acute + "cd",
                 0},
        EditCase{"word_end_takes_a_space_with_its_accent_as_part_of_the_word",
                 {type("ab" + space_acute + "cd"), home, word_end},
                 "ab" + space_acute + "cd",
                 7},
        EditCase{"ctrl_w_erases_a_space_with_its_accent_whole",
                 {type("ab " + space_acute), ctrl_w},
                 "ab ",
                 3},
        EditCase{"next_word_start_after_a_space_with_its_accent",
                 {type(space_acute + " x"), home, next_word_start},
                 space_acute + " x",
                 4},
        EditCase{"left_over_a_prepended_mark_and_its_digit",
                 {type("a" + number_sign + "1"), left},
                 "a" + number_sign + "1",
                 1},
        EditCase{"backspace_erases_a_prepended_mark_with_its_digit",
                 {type(number_sign + "1"), backspace},
                 "",
                 0},
        EditCase{"erase_that_joins_two_halves_of_a_flag_leaves_the_cursor_before_it",
                 {type(indicator_i + "a" + indicator_t), left, backspace},
                 italy_flag,
                 0},
        EditCase{"accent_typed_after_its_letter_joins_it",
                 {type("Jose"), type("\xcc\x81"), left},
                 "Jos" + e_acute_combined,
                 3},
        // Readline's transpose-words and the case of a word.
        EditCase{"alt_t_after_a_word_swaps_it_with_the_next",
                 {type("uno due"), home, word_end, alt_t},
                 "due uno",
                 7},
        EditCase{"alt_t_inside_a_word_swaps_it_with_the_one_before",
                 {type("uno due tre"), left, left, alt_t},
                 "uno tre due",
                 11},
        EditCase{
            "alt_t_at_the_end_swaps_the_last_two", {type("uno due tre"), alt_t}, "uno tre due", 11},
        EditCase{"alt_t_after_blanks_at_the_end_swaps_the_last_two",
                 {type("uno due  "), alt_t},
                 "due uno  ",
                 7},
        EditCase{"alt_t_keeps_the_blanks_between",
                 {type("uno\t  due"), home, word_end, alt_t},
                 "due\t  uno",
                 9},
        EditCase{"alt_t_at_the_start_does_nothing", {type("uno due"), home, alt_t}, "uno due", 0},
        EditCase{"alt_t_on_one_word_does_nothing", {type(" uno "), left, alt_t}, " uno ", 4},
        EditCase{"alt_t_on_an_empty_line_does_nothing", {alt_t}, "", 0},
        EditCase{"alt_t_swaps_wide_and_combining_characters_whole",
                 {type(japanese + " Jos" + e_acute_combined), alt_t},
                 "Jos" + e_acute_combined + " " + japanese,
                 16},
        EditCase{"alt_t_takes_a_space_with_its_accent_as_part_of_the_word",
                 {type("ab" + space_acute + "cd ef"), alt_t},
                 "ef ab" + space_acute + "cd",
                 10},
        EditCase{"alt_u_from_the_cursor_to_the_end_of_the_word",
                 {type("mario rossi"), home, right, alt_u},
                 "mARIO rossi",
                 5},
        EditCase{"alt_u_on_a_blank_takes_the_next_word",
                 {type("uno due"), home, word_end, alt_u},
                 "uno DUE",
                 7},
        EditCase{"alt_u_twice_goes_word_by_word",
                 {type("uno due tre"), home, alt_u, alt_u},
                 "UNO DUE tre",
                 7},
        EditCase{"alt_u_at_the_end_does_nothing", {type("uno"), alt_u}, "uno", 3},
        EditCase{"alt_u_on_an_empty_line_does_nothing", {alt_u, alt_l, alt_c}, "", 0},
        EditCase{"alt_u_accented_letters",
                 {type("niccol\xc3\xb2 \xc3\xa8"), home, alt_u},
                 "NICCOL\xc3\x92 \xc3\xa8",
                 8},
        EditCase{"alt_u_keeps_a_combining_mark_on_its_letter",
                 {type("jos" + e_acute_combined), home, alt_u},
                 "JOSE\xcc\x81",
                 6},
        EditCase{"alt_u_greek",
                 {type("\xce\xb1\xce\xb2\xce\xb3"), home, alt_u},
                 "\xce\x91\xce\x92\xce\x93",
                 6},
        EditCase{"alt_u_may_make_the_word_shorter", {type("\xc4\xb1s x"), home, alt_u}, "IS x", 2},
        EditCase{"alt_u_leaves_what_has_no_case",
                 {type(japanese + family + "x y"), home, alt_u},
                 japanese + family + "X y",
                 28},
        EditCase{"alt_u_keeps_a_byte_that_is_not_utf8",
                 {type("a\xff"
                       "b"),
                  home, alt_u},
                 "A\xff"
                 "B",
                 3},
        EditCase{"alt_l_in_small_letters", {type("MARIO ROSSI"), home, alt_l}, "mario ROSSI", 5},
        EditCase{"alt_l_cyrillic", {type("\xd0\x9c\xd0\x9e"), home, alt_l}, "\xd0\xbc\xd0\xbe", 4},
        EditCase{
            "alt_c_capital_first_then_small", {type("mARIO rossi"), home, alt_c}, "Mario rossi", 5},
        EditCase{
            "alt_c_from_inside_a_word", {type("mario"), home, right, right, alt_c}, "maRio", 5},
        EditCase{"alt_c_capitalizes_the_first_letter_after_punctuation",
                 {type("(mario)"), home, alt_c},
                 "(Mario)",
                 7},
        EditCase{"alt_c_cyrillic",
                 {type("\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"), home, alt_c},
                 "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
                 12},
        EditCase{"alt_c_takes_title_case_not_capitals",  // U+01C6 dz with caron: U+01C5, not U+01C4
                 {type("\xc7\x86"
                       "emal"),
                  home, alt_c},
                 "\xc7\x85"
                 "emal",
                 6}),
    [](const ::testing::TestParamInfo<EditCase>& row) { return std::string(row.param.label); });

// The drawing lays out again only the rows from the first byte an edit may have changed, which it
// takes to be the lower of the cursor's places before and after the edit: no edit but a recall
// (replace_all) may change the text before it. And no edit leaves the cursor inside a cluster.
TEST(EditedLine, no_edit_changes_the_text_before_the_cursor)
{
    // The steps ctrl_t and alt_t are not in this table, since they move text that lies before the
    // cursor: at the end of "Maroi" the swap starts at byte 3 while the cursor is at 5 before and
    // after. Where they change the text is checked through take_change() in the Changes table.
    const std::vector<std::pair<const char*, Step>> edits = {
        {"type", type("xy")},
        {"type_over", type_over("xy")},
        {"accent", type("\xcc\x81")},
        {"left", left},
        {"right", right},
        {"home", home},
        {"end", end},
        {"backspace", backspace},
        {"delete", del},
        {"ctrl_u", ctrl_u},
        {"ctrl_k", ctrl_k},
        {"ctrl_w", ctrl_w},
        {"word_start", word_start},
        {"next_word", next_word_start},
        {"word_end", word_end},
        {"alt_d", alt_d},
        {"escape", escape},
        {"ctrl_y", ctrl_y},
        {"insert", insert_key},
        {"alt_u", alt_u},
        {"alt_l", alt_l},
        {"alt_c", alt_c},
    };
    // A mix of what makes cursor places hard: wide characters, a combining accent, an accented
    // space, a prepended sign, and two halves of a flag kept apart by one letter.
    const std::string text = "uno " + japanese + " due" + e_acute_combined + space_acute + " " +
                             number_sign + "1 " + indicator_i + "a" + indicator_t + " tre";
    for (const auto& [label, edit] : edits) {
        // After the set-up below the line has 24 clusters, so the cursor starts at the end and 20
        // moves bring it to just after "uno ". With 6 or 7 moves it stands on one side of the "a"
        // between the two indicators, where backspace or delete makes them join.
        for (std::size_t moves = 0; moves <= 20; ++moves) {
            // Names the edit and the cursor place in a failure, which the line number alone would
            // not tell.
            SCOPED_TRACE(std::string(label) + " after " + std::to_string(moves) + " left");
            EditedLine line;
            line.insert(text);
            line.erase_word_before();  // something to put back
            // The erase left the blank before the word, so two blanks now stand before "tre", and
            // the word commands meet a run of blanks too.
            line.insert(" tre");
            for (std::size_t move = 0; move < moves; ++move) {
                line.move_left();
            }
            const std::string before = line.text();
            const std::size_t cursor_before = line.cursor();
            edit(line);
            // Taking the lower of the two places covers both directions: an insert moves the
            // cursor forwards from the first changed byte, an erase backwards to it.
            const std::size_t unchanged = std::min(cursor_before, line.cursor());
            EXPECT_EQ(line.text().substr(0, unchanged), before.substr(0, unchanged));
            // The function returns the nearest boundary at or before a position, so it gives back
            // the cursor itself only when the cursor is on a boundary.
            EXPECT_EQ(cluster_boundary_at_or_before(line.text(), line.cursor()), line.cursor())
                << "the cursor is inside a cluster";
        }
    }
}

// Widths are in columns for a whole cluster. They must agree with what shown() writes, or the
// cursor would be drawn in the wrong column.
TEST(ClusterWidth, follows_the_unicode_data)
{
    EXPECT_EQ(cluster_width("a"), 1);
    // The accent adds no column to its letter.
    EXPECT_EQ(cluster_width(e_acute_combined), 1);
    EXPECT_EQ(cluster_width("\xe6\x97\xa5"), 2);  // 日
    // The joined emoji count once, not 2 columns for each of the three.
    EXPECT_EQ(cluster_width(family), 2);
    EXPECT_EQ(cluster_width(italy_flag), 2);
    EXPECT_EQ(cluster_width("\xf0\x9f\x87\xae"), 1);  // a regional indicator alone
    // A tab takes one column because shown() gives it as a single space, not as a jump to a tab
    // stop.
    EXPECT_EQ(cluster_width("\t"), 1);
    EXPECT_EQ(cluster_width("\xff"), 4);      // shown as \xff
    // Two bytes, each written as four characters, make 8 columns, although the two bytes are one
    // valid code point.
    EXPECT_EQ(cluster_width("\xc2\x9b"), 8);  // U+009B, shown as \xc2\x9b
}

// What the terminal is given for a line: a byte that is not UTF-8 becomes text of a known width,
// never nothing and never a command; the rest goes as it is.
TEST(Shown, gives_each_byte_that_is_not_utf8_as_text)
{
    // A raw tab would move the terminal's cursor by an amount that depends on the column, so one
    // space goes out in its place.
    EXPECT_EQ(shown("a\tb"), "a b");
    EXPECT_EQ(shown("Niccol\xc3\xb2 " + family), "Niccol\xc3\xb2 " + family);
    // The expected text holds a real backslash, an x and two hex digits for each byte.
    EXPECT_EQ(shown("\xff\xfe"), "\\xff\\xfe");
    EXPECT_EQ(shown("\xed\xa0\x80"), "\\xed\\xa0\\x80");  // an encoded surrogate
    // The literals are split because a hex escape in C++ takes in every hex digit after it:
    // without the break, the "a" would be read as part of the escape. The "a" itself must come
    // through unharmed after the two bytes of the sequence that was cut off.
    EXPECT_EQ(shown("\xe2\x82"
                    "a"),
              "\\xe2\\x82"
              "a");  // cut off, then ASCII
    // A terminal that takes 0x9b as the start of a control sequence would read this as an order to
    // clear the screen. As text it only fills columns.
    EXPECT_EQ(shown("7\x9b"
                    "2J"),
              "7\\x9b"
              "2J");  // a C1 control byte alone
    // U+009B (CSI) as UTF-8, as two bytes typed apart join into: shown as its bytes.
    EXPECT_EQ(shown("ab\xc2\x9b"
                    "1;1H"),
              "ab\\xc2\\x9b"
              "1;1H");
    // Both code points are valid UTF-8 with the same lead byte, so the choice is made by the code
    // point: a C1 control is written out as its bytes, a printable one is not.
    EXPECT_EQ(shown("\xc2\xa0\xc2\x85"), "\xc2\xa0\\xc2\\x85");  // NBSP stays, NEL does not
}

// The clusters whose width is asked of the terminal: those that terminals draw differently.
TEST(UncertainWidth, only_where_terminals_disagree)
{
    EXPECT_FALSE(width_is_uncertain("a"));
    EXPECT_FALSE(width_is_uncertain(e_acute_combined));    // a letter and a combining mark
    EXPECT_FALSE(width_is_uncertain("\xe6\x97\xa5"));      // 日: wide everywhere
    EXPECT_FALSE(width_is_uncertain("\xf0\x9f\x98\x80"));  // U+1F600 alone: wide everywhere
    // It is drawn as plain ASCII text, so its width does not depend on the terminal.
    EXPECT_FALSE(width_is_uncertain("\xff"));
    EXPECT_TRUE(width_is_uncertain(family));                              // joined by ZWJ
    EXPECT_TRUE(width_is_uncertain("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"));  // a skin tone
    // The selector asks for the emoji form of a character that also has a text form, and terminals
    // differ on whether that makes it wider.
    EXPECT_TRUE(width_is_uncertain("\xe2\x9d\xa4\xef\xb8\x8f"));          // U+2764 U+FE0F
    EXPECT_TRUE(width_is_uncertain(italy_flag));
    // Half a flag is as uncertain as a whole one, though cluster_width() has a definite answer for
    // both, 1 and 2.
    EXPECT_TRUE(width_is_uncertain(indicator_i));
    EXPECT_TRUE(width_is_uncertain("\xc3\xa8"));  // è: East Asian Ambiguous
    EXPECT_TRUE(width_is_uncertain("\xce\xb1"));  // α
    // Widths that depend on the Unicode version the terminal knows.
    EXPECT_TRUE(width_is_uncertain("\xf0\x9f\xab\xa8"));  // U+1FAE8, Unicode 15: no column in tmux
    // One recent mark is enough to make the whole cluster uncertain, even though the letter with
    // its accent alone would not be.
    EXPECT_TRUE(width_is_uncertain("a\xcc\x81\xe0\xa2\x98"));  // a Unicode 14 mark after é
    EXPECT_TRUE(width_is_uncertain("\xf0\x9f\xa5\xb2"));       // U+1F972, Unicode 13
    EXPECT_TRUE(width_is_uncertain("\xe2\x8c\x9a"));           // U+231A, wide since Unicode 9
    EXPECT_TRUE(width_is_uncertain("\xf0\x9f\x9a\x80"));       // U+1F680, wide since Unicode 9
    EXPECT_FALSE(
        width_is_uncertain("\xf0\x9f\xa7\xa0"));  // U+1F9E0, Unicode 10: wide from the start
    EXPECT_FALSE(width_is_uncertain("\xf0\xa0\x80\x80"));  // U+20000: plane 2 is wide everywhere
}

// The case mappings by themselves: one code point's simple mapping each, so a letter with no
// capital of one code point stays, and title case is its own mapping.
TEST(CaseMapping, maps_each_code_point_by_the_unicode_data)
{
    // Each row gives one input and its three results. The functions are called directly here, with
    // no cursor and no word to find.
    struct Mapping {
        std::string text;
        std::string upper;
        std::string lower;
        std::string capital_first;
    };
    // The rows also settle what counts as the first letter for capitalized(). A quote or a byte
    // that is not UTF-8 is passed over, so the letter after it is raised. A digit, or a letter
    // that has no simple capital, takes the first place, so "1aB" becomes "1ab".
    const std::vector<Mapping> mappings = {
        {"", "", "", ""},
        {"mArIo", "MARIO", "mario", "Mario"},
        {"\xc5\x89"
         "a",
         "\xc5\x89"
         "A",
         "\xc5\x89"
         "a",
         "\xc5\x89"
         "a"},  // ŉ stays: its capital is two code points
        {"\xc7\x84"
         "A",
         "\xc7\x84"
         "A",
         "\xc7\x86"
         "a",
         "\xc7\x85"
         "a"},  // DŽ, dž, Dž
        {"'\xc3\xa8"
         "B",
         "'\xc3\x88"
         "B",
         "'\xc3\xa8"
         "b",
         "'\xc3\x88"
         "b"},                         // after a quote
        {"1aB", "1AB", "1ab", "1ab"},  // a digit comes first
        {"\xff"
         "a",
         "\xff"
         "A",
         "\xff"
         "a",
         "\xff"
         "A"},
    };
    for (const auto& mapping : mappings) {
        // Passed through shown() because some rows hold bytes that are not UTF-8, which would
        // garble the message.
        SCOPED_TRACE(shown(mapping.text));
        EXPECT_EQ(upper_case(mapping.text), mapping.upper);
        EXPECT_EQ(lower_case(mapping.text), mapping.lower);
        EXPECT_EQ(capitalized(mapping.text), mapping.capital_first);
    }
}

}  // namespace

namespace {

// Each edit says where it changed the text, so that the drawing knows which rows to lay out
// again: from the first byte that differs, never later (a row would keep stale text), and
// nothing at all after a move.
struct ChangeCase {
    const char* label;
    // These steps only set up the line. Their own change is taken and dropped before the edit, so
    // it cannot mix with the one under test.
    std::vector<Step> before;  // then the change is taken
    std::vector<Step> edit;
    // A byte offset. When nothing changed it is the size of the text, which means that no row has
    // to be laid out again.
    std::size_t changed_from;
};

// Needed for this type too, in its own namespace, so that a failing row shows its label and not
// its bytes.
void PrintTo(const ChangeCase& change, std::ostream* out)
{
    *out << change.label;
}

class Changes : public ::testing::TestWithParam<ChangeCase> {};

// Several edits between two calls of take_change() add up to one offset, the lowest of them.
TEST_P(Changes, are_reported_from_the_first_byte_that_differs)
{
    EditedLine line;
    for (const auto& step : GetParam().before) {
        step(line);
    }
    (void)line.take_change();
    // No change is taken between these steps, so that a row may check how several edits combine.
    for (const auto& step : GetParam().edit) {
        step(line);
    }
    EXPECT_EQ(line.take_change(), GetParam().changed_from);
    // Taking the change resets it, so a second call must report the size of the text, the value
    // for no change. Otherwise each drawing would lay out the same rows again.
    EXPECT_EQ(line.take_change(), line.text().size()) << "taken once";
}

// In two_edits_the_earlier_wins, backspace erases the byte at 3 and delete then erases the one at
// 1, so 1 is reported. The offset may lie before the first byte that differs, but never after it:
// alt_c_past_blanks expects 2, where the cursor was, though the new capital is at 4. The rows that
// expect the size of the text hold edits that ran and changed nothing, such as alt_u on capitals.
INSTANTIATE_TEST_SUITE_P(
    edits, Changes,
    ::testing::Values(
        ChangeCase{"typing_at_the_end", {type("Mario")}, {type("!")}, 5},
        ChangeCase{"typing_in_the_middle", {type("Mario"), home, right}, {type("x")}, 1},
        ChangeCase{"moves_change_nothing", {type("Mario")}, {home, right, end}, 5},
        ChangeCase{"nothing_typed_changes_nothing", {type("Mario"), home}, {type(""), ctrl_y}, 5},
        ChangeCase{"backspace", {type("Mario"), left}, {backspace}, 3},
        ChangeCase{"delete", {type("Mario"), home}, {del}, 0},
        ChangeCase{
            "two_edits_the_earlier_wins", {type("Mario")}, {left, backspace, home, right, del}, 1},
        ChangeCase{"ctrl_t", {type("Mario"), left, left}, {ctrl_t}, 2},
        ChangeCase{"yank_after_ctrl_u", {type("ab cd"), ctrl_u}, {end, ctrl_y}, 0},
        ChangeCase{"type_over", {type("Mario"), home, right}, {type_over("xy")}, 1},
        ChangeCase{"handed_over", {type("Mario")}, {enter}, 0},
        ChangeCase{"alt_t_from_the_first_word", {type("ab uno due"), left}, {alt_t}, 3},
        ChangeCase{"alt_t_of_nothing", {type("uno")}, {alt_t}, 3},
        ChangeCase{"alt_u_from_the_cursor", {type("ab cd"), home, right}, {alt_u}, 1},
        ChangeCase{"alt_u_of_capitals_changes_nothing", {type("AB cd"), home}, {alt_u}, 5},
        ChangeCase{"alt_c_past_blanks", {type("ab  cd"), home, word_end}, {alt_c}, 2}),
    [](const ::testing::TestParamInfo<ChangeCase>& row) { return std::string(row.param.label); });

// The text lives in a gap buffer whose gap follows the cursor lazily: an edit moves it there,
// and so does a drawing (halves()), while a move alone leaves it where it was. Each row puts the
// gap at one edge (the start, the end, on either side of the cursor, inside a cluster that an
// edit joined across it) and then edits there; the text and the cursor must be what a plain
// string would give, and the two halves that a drawing reads must part the text at the cursor.
const Step drawn = [](EditedLine& line) { (void)line.halves(); };

// In type_over_across_the_gap, typing X gives "abXcd" with the gap after X, at 3. The cursor goes
// back to 1, and "123" replaces b, X and c, on both sides of the gap, for "a123d". In
// an_indicator_typed_before_the_gap the cursor would be at 4 after the insert, inside the new
// flag, so it moves on to 8. The long insert is there to make the buffer grow while text lies
// after the gap.
INSTANTIATE_TEST_SUITE_P(
    gap, Edits,
    ::testing::Values(
        EditCase{"insert_at_the_start_with_the_gap_at_the_end",
                 {type("abc"), home, type("x")},
                 "xabc",
                 1},
        EditCase{"insert_at_the_end_with_the_gap_at_the_start",
                 {type("abc"), home, type("x"), end, type("y")},
                 "xabcy",
                 5},
        EditCase{"delete_at_the_start_then_backspace_at_the_end",
                 {type("abc"), home, del, end, backspace},
                 "b",
                 1},
        EditCase{"insert_before_the_gap",
                 {type("abcd"), left, left, type("X"), home, right, type("Y")},
                 "aYbXcd",
                 2},
        EditCase{"insert_after_the_gap",
                 {type("abcd"), home, type("X"), end, left, type("Y")},
                 "XabcYd",
                 5},
        EditCase{"ctrl_k_across_the_gap",
                 {type("abcd"), left, left, type("X"), home, right, ctrl_k},
                 "a",
                 1},
        EditCase{"ctrl_u_across_the_gap",
                 {type("abcd"), left, left, type("X"), end, left, ctrl_u},
                 "d",
                 0},
        EditCase{"escape_with_the_gap_in_the_middle",
                 {type("abcd"), left, left, drawn, escape, type("z")},
                 "z",
                 1},
        EditCase{"wide_clusters_on_both_sides_of_the_gap",
                 {type(japanese), left, type("x"), left, left, del},
                 japanese.substr(0, 3) + "x" + japanese.substr(6),
                 3},
        EditCase{"backspace_over_a_wide_cluster_before_the_gap",
                 {type(japanese), left, drawn, backspace},
                 japanese.substr(0, 3) + japanese.substr(6),
                 3},
        EditCase{"delete_of_a_wide_cluster_after_the_gap",
                 {type(japanese), left, left, drawn, del},
                 japanese.substr(0, 3) + japanese.substr(6),
                 3},
        EditCase{"an_accent_typed_at_the_gap_joins_the_base_before_it",
                 {type("ab"), left, type("\xcc\x81"), right},
                 "a\xcc\x81"
                 "b",
                 4},
        EditCase{"an_accent_after_the_gap_then_its_base_typed_before_it",
                 {type("\xcc\x81z"), home, type("e")},
                 e_acute_combined + "z",
                 3},
        EditCase{"an_indicator_typed_before_the_gap_joins_the_one_after_it",
                 {type(indicator_t), home, type(indicator_i)},
                 italy_flag,
                 8},
        EditCase{"an_erase_joins_two_indicators_across_the_gap",
                 {type(indicator_i + "a" + indicator_t), left, backspace},
                 italy_flag,
                 0},
        EditCase{
            "typing_after_a_join_across_the_gap",
            {type(indicator_i + "a" + indicator_t), left, backspace, type("x"), end, type("y")},
            "x" + italy_flag + "y",
            10},
        EditCase{"an_emoji_sequence_joined_across_the_gap",
                 {type(family.substr(0, 4) + "\xe2\x80\x8d" + "a" + family.substr(7, 4)), left,
                  backspace},
                 family.substr(0, 11),
                 0},
        EditCase{"a_long_insert_at_the_start_grows_the_gap",
                 {type(std::string(5000, 'a')), home, type(std::string(5000, 'b')), end, type("c")},
                 std::string(5000, 'b') + std::string(5000, 'a') + "c",
                 10001},
        EditCase{"ctrl_y_with_the_gap_at_the_other_end",
                 {type("uno due"), ctrl_w, home, ctrl_y},
                 "dueuno ",
                 3},
        EditCase{"word_moves_and_alt_d_away_from_the_gap",
                 {type("uno due tre"), word_start, type("X"), home, next_word_start, alt_d},
                 "uno  Xtre",
                 4},
        EditCase{
            "alt_u_after_the_gap", {type("uno due"), word_start, drawn, home, alt_u}, "UNO due", 3},
        EditCase{"ctrl_t_and_alt_t_with_the_gap_elsewhere",
                 {type("due uno"), home, type("x"), end, alt_t, home, right, right, ctrl_t},
                 "uon xdue",
                 3},
        EditCase{"type_over_across_the_gap",
                 {type("abcd"), left, left, type("X"), left, left, insert_key, type("123")},
                 "a123d",
                 4}),
    [](const ::testing::TestParamInfo<EditCase>& row) { return std::string(row.param.label); });

// What a drawing reads: the text without a copy, parted at the cursor, wherever the gap was.
void expect_halves_at_the_cursor(const std::vector<Step>& steps)
{
    // A new line for each row, since the last check empties it.
    EditedLine line;
    for (const auto& step : steps) {
        step(line);
    }
    // Copied before halves() is called, because that call moves the gap. The comparison then shows
    // that moving the gap left the text as it was.
    const std::string whole = line.text();
    const auto halves = line.halves();
    // The first half ends at the cursor, not at the place where the last edit left the gap.
    EXPECT_EQ(halves.first.size(), line.cursor());
    EXPECT_EQ(std::string(halves.first) + std::string(halves.second), whole);
    EXPECT_TRUE(line.text_is(whole));
    // A text that only begins like the line must not pass: the length has to agree too.
    EXPECT_FALSE(line.text_is(whole + "x"));
    // This comes last because it empties the line. The halves are read before it, while the text
    // they show is still in the buffer.
    EXPECT_EQ(line.take_text(), whole);
    EXPECT_TRUE(line.empty());
}

TEST(EditedLine, halves_part_the_text_at_the_cursor)
{
    // The rows differ in where the gap and the cursor are. In gap_and_cursor_inside, typing x
    // gives "abxcd" with the gap at 3, then the cursor goes back to 1, so the halves must be "a"
    // and "bxcd". After the join the cursor is at 0, so the first half is empty and the second
    // holds the whole flag.
    const std::vector<std::pair<const char*, std::vector<Step>>> rows = {
        {"gap_at_the_end", {type("abcd")}},
        {"gap_at_the_start_cursor_at_the_end", {type("abcd"), home, type("x"), end}},
        {"gap_at_the_end_cursor_at_the_start", {type("abcd"), home}},
        {"gap_and_cursor_inside", {type("abcd"), left, left, type("x"), left, left}},
        {"after_a_wide_cluster", {type(japanese), left, left}},
        {"after_a_join_across_the_gap", {type(indicator_i + "a" + indicator_t), left, backspace}},
        {"empty", {type("ab"), escape}},
    };
    for (const auto& [label, steps] : rows) {
        // The checks are in a function shared by all rows, so without the label a failure would
        // not say which row it came from.
        SCOPED_TRACE(label);
        expect_halves_at_the_cursor(steps);
    }
}

// The buffer alone: an edit on either side of the gap, or across it, gives the text a plain
// string would, and leaves the gap where the edit was.
struct GapEdit {
    const char* label;
    std::size_t gap;  // where the gap is, in "0123456789", before the edit
    // Offsets into the text, with the gap not counted. The range is half open, so equal ends erase
    // nothing.
    std::size_t from;
    std::size_t to;  // erased from `from` to `to`, then "xy" inserted there
    std::string text;
};

// Reads through at() alone, which has to step over the gap by itself, so it checks that path apart
// from copy().
std::string byte_by_byte(const GapBuffer& buffer)
{
    std::string read;
    // size() counts the text without the gap, so this loop visits each byte of text once.
    for (std::size_t at = 0; at < buffer.size(); ++at) {
        read += buffer.at(at);
    }
    return read;
}

void expect_gap_edit(const GapEdit& row)
{
    GapBuffer buffer;
    // Leaves the gap after the ten digits, at 10. The next call then moves it to where the row
    // wants it.
    buffer.insert("0123456789");
    buffer.move_gap(row.gap);
    EXPECT_EQ(buffer.gap(), row.gap);
    // The gap is deliberately not moved first: the erased range may lie before it, after it or on
    // both sides of it.
    buffer.erase(row.from, row.to);
    // insert() takes no position and writes at the gap, so the gap must be brought to the erased
    // place first, or "xy" would land elsewhere.
    buffer.move_gap(row.from);
    buffer.insert("xy");
    EXPECT_EQ(buffer.copy(0, buffer.size()), row.text);
    // The gap ends up after the two inserted bytes, so more typing at the same place needs no
    // move.
    EXPECT_EQ(buffer.gap(), row.from + 2);
    EXPECT_EQ(byte_by_byte(buffer), row.text);
    // Kept for the end because take() hands over the text and leaves the buffer empty.
    EXPECT_EQ(buffer.take(), row.text);
    EXPECT_TRUE(buffer.empty());
}

TEST(GapBuffer, edits_on_either_side_of_the_gap_and_across_it)
{
    // In across_the_gap, with the gap at 5, erasing 3 to 7 removes two digits before the gap and
    // two after it, for "012xy789". The rows with an end of the range exactly at the gap are there
    // for errors of one at that border. The last row erases everything around a gap in the middle.
    const std::vector<GapEdit> rows = {
        {"at_the_gap_from_the_start", 0, 0, 2, "xy23456789"},
        {"at_the_gap_at_the_end", 10, 8, 10, "01234567xy"},
        {"before_the_gap", 7, 1, 3, "0xy3456789"},
        {"after_the_gap", 2, 5, 9, "01234xy9"},
        {"across_the_gap", 5, 3, 7, "012xy789"},
        {"ending_at_the_gap", 6, 4, 6, "0123xy6789"},
        {"starting_at_the_gap", 4, 4, 6, "0123xy6789"},
        {"nothing_erased_away_from_the_gap", 9, 1, 1, "0xy123456789"},
        {"all_of_it", 3, 0, 10, "xy"},
    };
    for (const GapEdit& row : rows) {
        SCOPED_TRACE(row.label);
        expect_gap_edit(row);
    }
}

}  // namespace
