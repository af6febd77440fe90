// The layout alone, with no terminal: a prompt, a line and a width in; rows and the cursor's
// cell out.
#include "screen/line_layout.h"

#include "editor/edited_line.h"
#include "random_case.h"
#include "screen/actual_screen.h"
#include "screen/cluster_widths.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using operazioni::editor::EditedLine;
using operazioni::screen::ActualScreen;
using operazioni::screen::Cell;
using operazioni::screen::ClusterWidths;
using operazioni::screen::LineLayout;
using operazioni::screen::RowRequest;
using operazioni::text::cluster_boundary_at_or_before;
using operazioni::text::cluster_end;
using operazioni::tty::Ticket;

// Each row as the bytes it shows, with its columns after a bar: "Nominativo: ab|14".
std::vector<std::string> describe_rows(LineLayout& layout, const operazioni::text::SplitText& text)
{
    std::vector<std::string> rows;
    const std::size_t count = layout.all_rows(text);
    rows.reserve(count);
    for (std::size_t row = 0; row < count; ++row) {
        rows.push_back(layout.row_bytes(text, row) + "|" + std::to_string(layout.row(row).columns));
    }
    return rows;
}

struct LayoutCase {
    const char* label;
    std::string prompt;
    std::string text;
    std::size_t width;
    std::size_t cursor;  // in bytes of the text
    std::vector<std::string> rows;
    Cell cell;
};

const std::string wide = "\xe6\x97\xa5";        // 日, two columns
const std::string thumbs = "\xf0\x9f\x91\x8d";  // U+1F44D, two columns
const std::string e_acute = "e\xcc\x81";        // e + U+0301, one column
const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9";  // man ZWJ woman

const std::vector<LayoutCase> layout_cases = {
    {"fits", "N1: ", "42", 10, 2, {"N1: 42|6"}, {0, 6}},
    {"wraps_by_columns", "N1: ", "abcdefghij", 8, 10, {"N1: abcd|8", "efghij|6"}, {1, 6}},
    {"text_ending_at_the_margin_puts_the_cursor_below",
     "N1: ",
     "abcd",
     8,
     4,
     {"N1: abcd|8", "|0"},
     {1, 0}},
    {"cursor_mid_line_at_the_margin_is_on_the_next_row",
     "N1: ",
     "abcdef",
     8,
     4,
     {"N1: abcd|8", "ef|2"},
     {1, 0}},
    {"prompt_filling_its_row_starts_the_text_below",
     "Nominativo: ",
     "",
     12,
     0,
     {"Nominativo: |12", "|0"},
     {1, 0}},
    {"prompt_wider_than_the_screen",
     "Nominativo: ",
     "x",
     5,
     1,
     {"Nomin|5", "ativo|5", ": x|3"},
     {2, 3}},
    {"wide_character_that_does_not_fit_goes_below",
     "N1: ",
     "abc" + wide,
     8,
     3,
     {"N1: abc|7", wide + "|2"},
     {1, 0}},
    {"wide_character_exactly_at_the_edge",
     "N1: ",
     "ab" + wide,
     8,
     5,
     {"N1: ab" + wide + "|8", "|0"},
     {1, 0}},
    {"emoji_and_combining_mark",
     "",
     thumbs + e_acute + "x",
     10,
     4,
     {thumbs + e_acute + "x|4"},
     {0, 2}},
    {"zwj_sequence_is_one_cluster",
     "",
     family + "ab",
     10,
     family.size(),
     {family + "ab|4"},
     {0, 2}},
    {"tab_shows_as_one_space", "N1: ", "a\tb", 10, 2, {"N1: a b|7"}, {0, 6}},
    {"tall_line",
     "N1: ",
     std::string(30, 'x'),
     10,
     0,
     {"N1: xxxxxx|10", "xxxxxxxxxx|10", "xxxxxxxxxx|10", "xxxx|4"},
     {0, 4}},
    {"narrowest_screen_still_one_cluster_a_row",
     "",
     wide + "a",
     1,
     3,
     {wide + "|2", "a|1", "|0"},
     {1, 0}},
};

TEST(LineLayout, rows_and_cursor_cell)
{
    for (const auto& row : layout_cases) {
        SCOPED_TRACE(row.label);
        ClusterWidths widths;
        LineLayout layout(row.prompt, row.width, widths);
        const Cell cell = layout.cell_of(row.text, row.cursor);
        EXPECT_EQ(describe_rows(layout, row.text), row.rows);
        EXPECT_EQ(cell.row, row.cell.row);
        EXPECT_EQ(cell.column, row.cell.column);
    }
}

// The edited line hands its text in two pieces, parted at the cursor: at every cluster boundary
// of every case above, the rows, their bytes and the cell of each boundary are those of the
// text in one piece.
std::size_t next_boundary(const std::string& text, std::size_t at)
{
    return at < text.size() ? cluster_end(text, at) : at + 1;
}

void expect_parted_as_whole(const LayoutCase& row, std::size_t cut)
{
    ClusterWidths widths;
    LineLayout whole(row.prompt, row.width, widths);
    const operazioni::text::SplitText parted(std::string_view(row.text).substr(0, cut),
                                             std::string_view(row.text).substr(cut));
    LineLayout layout(row.prompt, row.width, widths);
    EXPECT_EQ(describe_rows(layout, parted), describe_rows(whole, row.text));
    for (std::size_t at = 0; at <= row.text.size(); at = next_boundary(row.text, at)) {
        const Cell expected = whole.cell_of(row.text, at);
        const Cell cell = layout.cell_of(parted, at);
        EXPECT_EQ(cell.row, expected.row) << "at " << at;
        EXPECT_EQ(cell.column, expected.column) << "at " << at;
    }
}

TEST(LineLayout, a_text_in_two_pieces_is_laid_out_as_one)
{
    for (const auto& row : layout_cases) {
        for (std::size_t cut = 0; cut <= row.text.size(); cut = next_boundary(row.text, cut)) {
            SCOPED_TRACE(std::string(row.label) + ", parted at byte " + std::to_string(cut));
            expect_parted_as_whole(row, cut);
        }
    }
}

// Rows kept from before an edit, and those laid out again after it, are those of a layout made
// from nothing: after an insert in the middle, a combining mark that joins the cluster before
// it, an erase that pulls rows up, and typing at the end.
TEST(LineLayout, after_an_edit_is_as_if_laid_out_anew)
{
    struct Edit {
        const char* label;
        std::size_t at;
        std::string before;
        std::string after;
    };
    const std::string long_text = std::string(25, 'a') + wide + std::string(25, 'b');
    const std::vector<Edit> edits = {
        {"insert_in_the_middle", 10, long_text,
         long_text.substr(0, 10) + "XYZ" + long_text.substr(10)},
        {"combining_mark_joins_the_cluster_before", 25, long_text,
         long_text.substr(0, 25) + "\xcc\x81" + long_text.substr(25)},
        // 4 + 23 = 27: the mark goes where row 3 starts, and joins the last letter of row 2.
        {"combining_mark_at_a_row_boundary", 23, long_text,
         long_text.substr(0, 23) + "\xcc\x81" + long_text.substr(23)},
        {"erase_pulls_rows_up", 3, long_text, long_text.substr(0, 3) + long_text.substr(20)},
        {"typing_at_the_end", long_text.size(), long_text, long_text + "cdefghijklmnop"},
    };
    ClusterWidths widths;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.label);
        LineLayout edited("N1: ", 9, widths);
        (void)edited.all_rows(edit.before);
        (void)edited.text_changed_from(edit.at);
        (void)edited.cell_of(edit.after, edit.after.size());
        LineLayout fresh("N1: ", 9, widths);
        EXPECT_EQ(describe_rows(edited, edit.after), describe_rows(fresh, edit.after));
    }
}

// Only the rows asked for are laid out: a cursor near the start of a long line costs what the
// rows up to it cost.
TEST(LineLayout, rows_are_laid_out_only_as_far_as_asked)
{
    const std::string text(100000, 'x');
    ClusterWidths widths;
    LineLayout layout("", 10, widths);
    EXPECT_EQ(layout.rows_at_least(text, 5), 5U);
    EXPECT_EQ(layout.cell_of(text, 25).row, 2U);
    EXPECT_EQ(layout.all_rows(text), 10001U);  // the last row full, then the cursor's
}

}  // namespace

namespace {

// A width the terminal was asked for: until it answers, the Unicode data's width stands in and
// the layout knows it is provisional; once it is known, the rows from that cluster on are laid
// out again with it.
TEST(LineLayout, a_measured_width_lays_the_rows_out_again)
{
    const std::string family_of_three = family + "\xe2\x80\x8d\xf0\x9f\x91\xa7";  // ZWJ girl
    const std::string text = "ab" + family_of_three + "cdefgh";
    ClusterWidths widths;
    LineLayout layout("N1: ", 10, widths);
    EXPECT_EQ(describe_rows(layout, text),
              (std::vector<std::string>{"N1: ab" + family_of_three + "cd|10", "efgh|4"}));
    EXPECT_TRUE(layout.has_provisional_widths());
    // Asked where it starts a row of its own, it ends six columns on.
    EXPECT_TRUE(widths.worth_asking(family_of_three, 0, 10));
    widths.asked(Ticket{1}, family_of_three, 0, 10);
    EXPECT_FALSE(widths.worth_asking(family_of_three, 0, 10));  // asked already
    EXPECT_TRUE(widths.take_answer(Ticket{1}, 7));
    EXPECT_TRUE(widths.take_learned());
    EXPECT_EQ(layout.widths_measured(), 0U);
    EXPECT_EQ(describe_rows(layout, text),
              (std::vector<std::string>{"N1: ab|6", family_of_three + "cdef|10", "gh|2"}));
    EXPECT_FALSE(layout.has_provisional_widths());
    const Cell end = layout.cell_of(text, text.size());
    EXPECT_EQ(end.row, 2U);
    EXPECT_EQ(end.column, 2U);
}

// An ASCII character that a later code point joins (a keycap: 1, U+FE0F, U+20E3) is not laid out
// as plain text, a column alone: its cluster's measured width counts, here two columns.
TEST(LineLayout, an_ascii_character_that_starts_a_longer_cluster_takes_the_cluster_width)
{
    const std::string keycap = "1\xef\xb8\x8f\xe2\x83\xa3";
    const std::string text = "abcde" + keycap + "xyz";
    ClusterWidths widths;
    LineLayout layout("N1: ", 10, widths);
    EXPECT_EQ(describe_rows(layout, text),
              (std::vector<std::string>{"N1: abcde" + keycap + "|10", "xyz|3"}));
    widths.asked(Ticket{1}, keycap, 0, 10);
    EXPECT_TRUE(widths.take_answer(Ticket{1}, 3));  // drawn at the first column, two wide
    EXPECT_TRUE(widths.take_learned());
    (void)layout.widths_measured();
    EXPECT_EQ(describe_rows(layout, text),
              (std::vector<std::string>{"N1: abcde|9", keycap + "xyz|5"}));
}

}  // namespace

namespace {

// The rows and the cursor's cell of `layout`, kept up to date, are those of a layout made afresh.
::testing::AssertionResult as_laid_out_afresh(LineLayout& layout, const EditedLine& line,
                                              std::size_t width, ClusterWidths& widths)
{
    const std::string& text = line.text();
    const Cell cursor = layout.cell_of(text, line.cursor());
    LineLayout fresh("N1: ", width, widths);
    const Cell fresh_cursor = fresh.cell_of(text, line.cursor());
    const auto rows = describe_rows(layout, text);
    const auto fresh_rows = describe_rows(fresh, text);
    if (rows != fresh_rows || cursor.row != fresh_cursor.row ||
        cursor.column != fresh_cursor.column) {
        std::string shown;
        for (const auto& row : rows) {
            shown += "[" + row + "]";
        }
        shown += " against ";
        for (const auto& row : fresh_rows) {
            shown += "[" + row + "]";
        }
        return ::testing::AssertionFailure()
               << shown << "; cursor " << cursor.row << "," << cursor.column << " against "
               << fresh_cursor.row << "," << fresh_cursor.column;
    }
    return ::testing::AssertionSuccess();
}

// The terminal is asked about the text's uncertain clusters, and answers some width; each
// answer goes into the record of the case.
void answer_for_uncertain_clusters(const std::string& text, ClusterWidths& widths,
                                   std::mt19937& random, testing_support::RandomCase& record)
{
    record.step("the terminal answers the width requests");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = cluster_end(text, at);
        const std::string cluster = text.substr(at, end - at);
        if (widths.worth_asking(cluster, 0, 80)) {
            // Answered before the next is asked: one ticket serves them all.
            widths.asked(Ticket{1}, cluster, 0, 80);
            const auto column = std::uniform_int_distribution<std::size_t>(2, 7)(random);
            (void)widths.take_answer(Ticket{1}, column);
            record.note(testing_support::literal(cluster) + " drawn from column 1 to " +
                        std::to_string(column) + "; ");
        }
        at = end;
    }
}

struct NamedEdit {
    const char* key;
    void (EditedLine::*edit)();
};

// One random edit, or the terminal's answers, recorded in `record`; returns where the text may
// have changed from, as the editor tells the drawing.
std::size_t random_edit(EditedLine& line, ClusterWidths& widths, std::mt19937& random,
                        testing_support::RandomCase& record)
{
    const std::vector<std::string> pieces = {"a",
                                             "bc",
                                             " ",
                                             "\t",
                                             wide,
                                             thumbs,
                                             "\xcc\x81",
                                             "\xe2\x80\x8d",
                                             "\xf0\x9f\x91\xa8",
                                             "\xf0\x9f\x87\xae",
                                             "\xc3\xa8",
                                             "\xff",
                                             "\xc2",
                                             "\x9b",
                                             "\xf0\x9f\x87\xb9",
                                             std::string(9, 'x')};
    const std::vector<NamedEdit> edits = {
        {"Left", &EditedLine::move_left},     {"Right", &EditedLine::move_right},
        {"Home", &EditedLine::move_home},     {"Backspace", &EditedLine::erase_before},
        {"Delete", &EditedLine::erase_under}, {"Ctrl-W", &EditedLine::erase_word_before},
        {"Ctrl-Y", &EditedLine::yank},        {"Ctrl-K", &EditedLine::erase_to_end}};
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    const std::size_t cursor_before = line.cursor();
    const std::size_t choice = pick(12);
    if (choice < 4) {
        const std::string& piece = pieces[pick(pieces.size())];
        record.step("type " + testing_support::literal(piece));
        line.insert(piece);
    } else if (choice < 11) {
        const NamedEdit& edit = edits[pick(edits.size())];
        record.step(edit.key);
        (line.*edit.edit)();
    } else {
        answer_for_uncertain_clusters(line.text(), widths, random, record);
        return line.text().size();
    }
    return std::min(cursor_before, line.cursor());
}

// Random edits, as the editor makes them, with widths measured late: the layout kept up to date
// after each one equals a layout made afresh of the text, and the cursor stays on a cluster's
// start. The pieces typed join into clusters that matter: a letter and its mark, emoji joined by
// a zero-width joiner, two halves of a flag, bytes that join into a C1 control or stay invalid,
// and characters whose width is asked of the terminal (è, the family).
TEST(LineLayout, random_edits_and_late_widths_keep_the_layout_as_if_laid_out_anew)
{
    for (const unsigned seed : testing_support::seeds_to_run({1U, 2U, 3U, 4U, 5U})) {
        testing_support::RandomCase record(seed);
        std::mt19937 random(seed);
        ClusterWidths widths;
        EditedLine line;
        const std::size_t width = std::uniform_int_distribution<std::size_t>(3, 12)(random);
        record.step("start: the prompt \"N1: \" at width " + std::to_string(width));
        LineLayout layout("N1: ", width, widths);
        for (int step = 0; step < 400; ++step) {
            const std::size_t changed_from = random_edit(line, widths, random, record);
            const std::string& text = line.text();
            record.note("line " + testing_support::literal(text) + ", cursor at byte " +
                        std::to_string(line.cursor()) + ", changed from byte " +
                        std::to_string(changed_from));
            ASSERT_EQ(cluster_boundary_at_or_before(text, line.cursor()), line.cursor())
                << record.report("the cursor is inside a cluster");
            // As the drawing does: the widths learned first, then the text's change.
            if (widths.take_learned() && layout.has_provisional_widths()) {
                (void)layout.widths_measured();
            }
            (void)layout.text_changed_from(changed_from);
            const ::testing::AssertionResult afresh =
                as_laid_out_afresh(layout, line, width, widths);
            ASSERT_TRUE(afresh) << record.report(
                "the layout kept up to date is not one made afresh");
        }
    }
}

const std::string family_of_two = family;  // man, ZWJ, woman
const std::string thumbs_up_medium = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";

// Each answer measures the request of its ticket, the oldest one outstanding, whatever came
// before it; one that shows the terminal does not answer (no column) ends the asking for the run.
TEST(ClusterWidths, each_answer_measures_the_oldest_request)
{
    ClusterWidths widths;
    widths.asked(Ticket{1}, family_of_two, 4, 40);
    widths.asked(Ticket{2}, thumbs_up_medium, 0, 40);
    EXPECT_TRUE(widths.take_answer(Ticket{1}, 9));
    EXPECT_TRUE(widths.take_answer(Ticket{2}, 5));
    EXPECT_EQ(widths.width(family_of_two).columns, 4U);
    EXPECT_EQ(widths.width(thumbs_up_medium).columns, 4U);
    EXPECT_FALSE(widths.width(family_of_two).provisional);
    EXPECT_FALSE(widths.take_answer(Ticket{2}, 2));  // nothing asked any more
}

TEST(ClusterWidths, a_terminal_that_does_not_answer_is_asked_nothing_more)
{
    ClusterWidths widths;
    ASSERT_TRUE(widths.worth_asking(family_of_two, 0, 40));
    widths.asked(Ticket{1}, family_of_two, 0, 40);
    EXPECT_TRUE(widths.take_answer(Ticket{1}, 0));
    EXPECT_FALSE(widths.worth_asking(thumbs_up_medium, 0, 40));
    EXPECT_FALSE(widths.width(family_of_two).provisional);
}

// A screen whose answers would not come back where the program reads is asked nothing: every
// width is the Unicode data's from the start, and none is provisional.
TEST(ClusterWidths, told_to_ask_nothing_asks_nothing)
{
    ClusterWidths widths;
    ASSERT_TRUE(widths.worth_asking(family_of_two, 0, 40));
    widths.ask_nothing();
    for (const std::string& cluster : {family_of_two, thumbs_up_medium, std::string("\xc3\xa8")}) {
        SCOPED_TRACE(cluster);
        EXPECT_FALSE(widths.worth_asking(cluster, 0, 40));
        EXPECT_FALSE(widths.width(cluster).provisional);
        EXPECT_EQ(widths.width(cluster).columns,
                  static_cast<std::size_t>(operazioni::text::cluster_width(cluster)));
    }
}

// A cursor that did not move past the cluster's first column is a cluster the terminal draws in
// no column (tmux leaves out a character newer than its Unicode data); one that moved back gives
// no width, and settles the cluster with the Unicode data's width. Either way the cluster is
// never asked about again, which would otherwise go on for ever.
struct NoWidthCase {
    const char* name;
    std::size_t column;  // of the answer, from 1, after a cluster that starts at 12 (from 0)
    std::size_t columns;
};

void expect_settled(const NoWidthCase& row)
{
    SCOPED_TRACE(row.name);
    const std::string shaking_face = "\xf0\x9f\xab\xa8";  // U+1FAE8, two columns in utf8proc
    ClusterWidths widths;
    ASSERT_TRUE(widths.worth_asking(shaking_face, 12, 80));
    widths.asked(Ticket{1}, shaking_face, 12, 80);
    EXPECT_TRUE(widths.take_answer(Ticket{1}, row.column));
    EXPECT_TRUE(widths.take_learned());
    EXPECT_FALSE(widths.width(shaking_face).provisional);
    EXPECT_EQ(widths.width(shaking_face).columns, row.columns);
    EXPECT_FALSE(widths.worth_asking(shaking_face, 12, 80));
}

// A request made void (a new size or a stop before its answer) teaches nothing and does not end
// the asking: the cluster is asked about again, and the void ticket's answer is no one's.
TEST(ClusterWidths, a_void_request_is_asked_again)
{
    ClusterWidths widths;
    widths.asked(Ticket{1}, family_of_two, 0, 40);
    EXPECT_FALSE(widths.worth_asking(family_of_two, 0, 40));  // asked already
    widths.forget_request(Ticket{1});
    EXPECT_TRUE(widths.width(family_of_two).provisional);
    EXPECT_TRUE(widths.worth_asking(family_of_two, 0, 40));
    EXPECT_FALSE(widths.take_answer(Ticket{1}, 9));
}

TEST(ClusterWidths, an_answer_that_gives_no_width_ends_the_asking)
{
    for (const NoWidthCase& row : {NoWidthCase{"the cursor did not move", 13, 0},
                                   NoWidthCase{"the cursor moved back", 5, 2}}) {
        expect_settled(row);
    }
}

// An answer at the margin may be a cluster cut short there: it is not kept, the cluster is laid
// out wider than the room it had, and asked again only where it has more.
TEST(ClusterWidths, an_answer_at_the_margin_is_not_kept)
{
    ClusterWidths widths;
    widths.asked(Ticket{1}, family_of_two, 5, 7);
    EXPECT_TRUE(widths.take_answer(Ticket{1}, 7));
    EXPECT_TRUE(widths.width(family_of_two).provisional);
    EXPECT_EQ(widths.width(family_of_two).columns, 3U);
    EXPECT_FALSE(widths.worth_asking(family_of_two, 5, 7));
    EXPECT_FALSE(widths.worth_asking(family_of_two, 24, 26));
    EXPECT_TRUE(widths.worth_asking(family_of_two, 4, 7));
    EXPECT_TRUE(widths.worth_asking(family_of_two, 4, 30));
    widths.asked(Ticket{2}, family_of_two, 4, 30);
    EXPECT_TRUE(widths.take_answer(Ticket{2}, 9));
    EXPECT_TRUE(widths.take_learned());
    EXPECT_EQ(widths.width(family_of_two).columns, 4U);
}

// A cluster too long to matter takes the Unicode data's width and is never asked about: a paste
// of one long joined sequence costs what it adds.
TEST(ClusterWidths, a_cluster_beyond_a_few_dozen_code_points_is_not_measured)
{
    ClusterWidths widths;
    std::string cluster = "\xf0\x9f\x91\xa8";
    for (std::size_t joined = 1; 2 * joined + 1 <= ClusterWidths::longest_measured; ++joined) {
        cluster += "\xe2\x80\x8d\xf0\x9f\x91\xa8";
    }
    EXPECT_TRUE(widths.width(cluster).provisional);
    cluster += "\xe2\x80\x8d\xf0\x9f\x91\xa8";
    EXPECT_FALSE(widths.width(cluster).provisional);
    EXPECT_FALSE(widths.worth_asking(cluster, 0, 80));
}

}  // namespace

namespace {

// Rows written in order, 5 columns wide: a full row of ASCII runs on into the next by the
// terminal's own wrap, as an echo would; any other row comes after a line break, and so does an
// empty one, since an erase at the margin takes the last letter with it on xterm. A row that is
// not full is erased to its end; one beyond ASCII goes with autowrap off.
TEST(RowsInOrder, follow_one_another_as_an_echo_places_them)
{
    const std::span<const RowRequest> none;
    std::string out;
    ActualScreen screen;
    screen.cleared(5, 24);
    screen.open_line_is({{"N: ", 3}}, false);  // "N: " shown already
    (void)screen.write_row(0, "N: ab", 5, none, false, out);
    EXPECT_EQ(out, "ab");
    (void)screen.write_row(1, "cdefg", 5, none, false, out);
    (void)screen.write_row(2, "", 0, none, false, out);
    EXPECT_EQ(out, "abcdefg\n\r\x1b[K");
    out.clear();
    (void)screen.write_row(3, "\xc3\xa8", 1, none, false, out);  // è
    (void)screen.write_row(4, "hijkl", 5, none, false, out);
    (void)screen.write_row(5, "m", 1, none, false, out);
    EXPECT_EQ(out, "\n\r\x1b[?7l\xc3\xa8\x1b[?7h\x1b[K\n\rhijkl"
                   "m\x1b[K");
}

}  // namespace
