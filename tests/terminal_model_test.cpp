// The terminal model alone: that it does what xterm does with the bytes the drawing writes, so
// that tests of the drawing can trust the screens it shows.
#include "terminal_model.h"

#include "tty/sequences.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using testing_support::ModelCursor;
using testing_support::PositionRequest;
using testing_support::TerminalModel;

struct Resize {
    std::size_t columns = 0;
    std::size_t rows = 0;
};
// One write (split sequences take several), or a new size.
using Step = std::variant<std::string, Resize>;

struct ScreenCase {
    const char* name;
    std::size_t columns;
    std::size_t rows;
    std::vector<std::pair<std::string, int>> widths;  // set_width() before the steps
    std::vector<Step> steps;
    std::vector<std::string> screen;
    std::vector<std::string> scrollback;
    ModelCursor cursor;
};

// 世 and 界 are two columns wide for the program; é is e and a combining acute accent.
// clang-format off
const std::vector<ScreenCase> screen_cases = {
    // The pending wrap: the last column written, the cursor stays on it until the next character.
    {"a full row leaves the cursor on the last column, wrap pending", 5, 3, {},
     {"abcde"}, {"abcde", "", ""}, {}, {0, 4, true}},
    {"the next character after a pending wrap goes to the next row", 5, 3, {},
     {"abcdeX"}, {"abcde", "X", ""}, {}, {1, 1, false}},
    {"a CR after a pending wrap stays on the row", 5, 3, {},
     {"abcde\rX"}, {"Xbcde", "", ""}, {}, {0, 1, false}},
    {"an LF after a pending wrap goes down once, to the first column (ONLCR)", 5, 3, {},
     {"abcde\nX"}, {"abcde", "X", ""}, {}, {1, 1, false}},
    {"a move after a pending wrap ends it", 5, 3, {},
     {"abcde\x1b[CX"}, {"abcdX", "", ""}, {}, {0, 4, true}},
    {"a Backspace after a pending wrap goes to the column before the last", 5, 3, {},
     {"abcde\bX"}, {"abcXe", "", ""}, {}, {0, 4, false}},
    // Scrolling.
    {"an LF on the bottom row scrolls the top row into the scrollback", 5, 2, {},
     {"one\r\ntwo\r\nthree"}, {"two", "three"}, {"one"}, {1, 4, true}},
    {"a wrap on the bottom row scrolls", 3, 2, {},
     {"abcdefgh"}, {"def", "gh"}, {"abc"}, {1, 2, false}},
    // Wide characters.
    {"a wide character ending on the last column leaves a pending wrap", 5, 2, {},
     {"abc世"}, {"abc世", ""}, {}, {0, 4, true}},
    {"a wide character that does not fit in the last column wraps first", 5, 2, {},
     {"abcd世"}, {"abcd", "世"}, {}, {1, 2, false}},
    {"without autowrap a wide character at the margin ends on the last column", 5, 2, {},
     {"\x1b[?7labcd世"}, {"abc世", ""}, {}, {0, 4, false}},
    {"writing over half of a wide character empties its other half", 5, 1, {},
     {"世界\rx\x1b[1;4Hy"}, {"x  y"}, {}, {0, 4, false}},
    {"a combining mark joins the cluster before it, even in another write", 5, 1, {},
     {"e", "\xcc\x81", "x"}, {"e\xcc\x81x"}, {}, {0, 2, false}},
    {"a combining mark after a pending wrap joins the last column", 3, 2, {},
     {"abc\xcc\x81"}, {"abc\xcc\x81", ""}, {}, {0, 2, true}},
    // Autowrap off.
    {"without autowrap characters at the margin overwrite the last cell", 5, 2, {},
     {"\x1b[?7labcdefg"}, {"abcdg", ""}, {}, {0, 4, false}},
    {"autowrap on again wraps again", 5, 2, {},
     {"\x1b[?7labcdef\x1b[?7h\rabcdeX"}, {"abcde", "X"}, {}, {1, 1, false}},
    // Moves stop at the edges and never scroll.
    {"up stops at the top row", 5, 3, {},
     {"ab\r\nc\x1b[9A"}, {"ab", "c", ""}, {}, {0, 1, false}},
    {"down stops at the bottom row without scrolling", 5, 3, {},
     {"ab\x1b[9B"}, {"ab", "", ""}, {}, {2, 2, false}},
    {"forward stops at the last column", 5, 3, {},
     {"ab\x1b[9C"}, {"ab", "", ""}, {}, {0, 4, false}},
    {"back and Backspace stop at column 0", 5, 3, {},
     {"ab\x1b[9D\b\bX"}, {"Xb", "", ""}, {}, {0, 1, false}},
    {"a position is from 1 and clamped to the screen", 5, 3, {},
     {"\x1b[2;3HX\x1b[99;99HY\x1b[HZ"}, {"Z", "  X", "    Y"}, {}, {0, 1, false}},
    // Erasing.
    {"erase to the end of the row", 5, 2, {},
     {"abcde\r\nfghij\x1b[A\r\x1b[2C\x1b[K"}, {"ab", "fghij"}, {}, {0, 2, false}},
    {"erase to the end of the screen, from the cursor", 5, 3, {},
     {"aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[0J"}, {"aaaaa", "bb", ""}, {}, {1, 2, false}},
    {"erase the screen, the cursor where it was", 5, 2, {},
     {"one\r\ntwo\r\nsix\x1b[2J"}, {"", ""}, {"one"}, {1, 3, false}},
    {"erase the scrollback, the screen as it was", 5, 2, {},
     {"one\r\ntwo\r\nsix\x1b[3J"}, {"two", "six"}, {}, {1, 3, false}},
    // Split across writes.
    {"a sequence split across writes", 5, 1, {},
     {"ab", "\x1b", "[", "1", ";", "1", "H", "X"}, {"Xb"}, {}, {0, 1, false}},
    {"a private sequence split across writes", 5, 2, {},
     {"\x1b[?", "7", "labcdefg"}, {"abcdg", ""}, {}, {0, 4, false}},
    {"a character split across writes", 5, 1, {},
     {"\xe4", "\xb8", "\x96!"}, {"世!"}, {}, {0, 3, false}},
    // Resizing: rows and columns cut or padded, never reflowed.
    {"a smaller screen cuts rows and columns and clamps the cursor", 5, 3, {},
     {"abcde\r\nfgh\r\n12345", Resize{3, 2}}, {"abc", "fgh"}, {}, {1, 2, false}},
    {"a larger screen pads with empty cells", 3, 2, {},
     {"abcd", Resize{6, 3}, "XYZW"}, {"abc", "dXYZW", ""}, {}, {1, 5, false}},
    {"a wide character cut by the right edge goes whole", 4, 1, {},
     {"ab世", Resize{3, 1}}, {"ab"}, {}, {0, 2, false}},
    // A terminal whose widths differ from the program's.
    {"a character drawn narrower than the program counts", 4, 1, {{"世", 1}},
     {"世世"}, {"世世"}, {}, {0, 2, false}},
    {"a character drawn wider than the program counts", 3, 2, {{"x", 2}},
     {"xx"}, {"x", "x"}, {}, {1, 2, false}},
};
// clang-format on

// The model after the case's steps, each one followed by a look at the invariants.
void play(TerminalModel& model, const ScreenCase& test)
{
    for (const auto& [cluster, width] : test.widths) {
        model.set_width(cluster, width);
    }
    for (const Step& step : test.steps) {
        if (const auto* bytes = std::get_if<std::string>(&step)) {
            model.write(*bytes);
        } else {
            const auto& size = std::get<Resize>(step);
            model.resize(size.columns, size.rows);
        }
        EXPECT_TRUE(model.invariants_hold());
    }
}

void PrintTo(const ScreenCase& test, std::ostream* out)
{
    *out << test.name;
}

class DrawsAsXterm : public testing::TestWithParam<ScreenCase> {};

TEST_P(DrawsAsXterm, screen_scrollback_and_cursor)
{
    const ScreenCase& test = GetParam();
    SCOPED_TRACE(test.name);
    TerminalModel model(test.columns, test.rows);
    play(model, test);
    EXPECT_EQ(model.screen_rows(), test.screen);
    EXPECT_EQ(model.screen_rows().size(), model.size().rows);
    EXPECT_EQ(model.scrollback(), test.scrollback);
    EXPECT_EQ(model.cursor(), test.cursor);
    EXPECT_TRUE(model.unknown_sequences().empty()) << model.unknown_sequences().front();
}

// Each case's name, in the letters and digits GoogleTest takes.
std::string case_name(const testing::TestParamInfo<ScreenCase>& info)
{
    std::string name;
    for (const char c : std::string_view(info.param.name)) {
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += letter ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(TerminalModel, DrawsAsXterm, testing::ValuesIn(screen_cases), case_name);

// Which rows make one logical line, and what a terminal that reflows does with them at a new
// size: the same steps on a model that reflows, with the logical lines and the wraps after them.
struct ReflowCase {
    const char* name;
    std::size_t columns;
    std::size_t rows;
    std::vector<Step> steps;
    std::vector<std::string> screen;
    std::vector<std::string> lines;  // logical_lines()
    ModelCursor cursor;
    std::vector<std::string> scrollback{};
};

// clang-format off
const std::vector<ReflowCase> reflow_cases = {
    {"a row that wraps joins the next", 5, 3,
     {"abcdefg"}, {"abcde", "fg", ""}, {"abcdefg", ""}, {1, 2, false}},
    {"a line feed or a move makes no join", 5, 3,
     {"\x1b[?7labcde\x1b[?7h\r\nfg"}, {"abcde", "fg", ""}, {"abcde", "fg", ""}, {1, 2, false}},
    {"a wide character that does not fit joins, its empty cell left out", 5, 3,
     {"abcd世x"}, {"abcd", "世x", ""}, {"abcd世x", ""}, {1, 3, false}},
    {"rewriting a row keeps its wrap", 5, 3,
     {"abcdefg\x1b[A\rABC\x1b[K"}, {"ABC", "fg", ""}, {"ABCfg", ""}, {0, 3, false}},
    {"a row erased whole no longer wraps", 5, 3,
     {"abcdefg\x1b[A\r\x1b[K"}, {"", "fg", ""}, {"", "fg", ""}, {0, 0, false}},
    {"wider: a logical line comes together, the cursor on its character", 5, 4,
     {"abcdefghijk\x1b[A\r\x1b[2C", Resize{8, 4}},
     {"abcdefgh", "ijk", "", ""}, {"abcdefghijk", "", ""}, {0, 7, false}},
    {"narrower: a logical line wraps again, a line below it moves down", 6, 4,
     {"abcdefgh\r\nxy", Resize{3, 4}},
     {"abc", "def", "gh", "xy"}, {"abcdefgh", "xy"}, {3, 2, false}},
    {"narrower past the bottom: the top rows go to the scrollback", 6, 2,
     {"abcdefgh", Resize{3, 2}}, {"def", "gh"}, {"defgh"}, {1, 2, false}, {"abc"}},
    {"a wide character that no longer fits goes to the next row", 6, 3,
     {"abcd世", Resize{5, 3}}, {"abcd", "世", ""}, {"abcd世", ""}, {1, 2, false}},
    {"a cursor after the text keeps its distance", 6, 3,
     {"abcdefg\x1b[3C", Resize{4, 3}}, {"abcd", "efg", ""}, {"abcdefg"}, {2, 2, false}},
};
// clang-format on

void PrintTo(const ReflowCase& test, std::ostream* out)
{
    *out << test.name;
}

class Reflows : public testing::TestWithParam<ReflowCase> {};

TEST_P(Reflows, logical_lines_at_a_new_size)
{
    const ReflowCase& test = GetParam();
    TerminalModel model(test.columns, test.rows, testing_support::Resizing::reflows);
    play(model, {test.name, test.columns, test.rows, {}, test.steps, {}, {}, {}});
    EXPECT_EQ(model.screen_rows(), test.screen);
    EXPECT_EQ(model.logical_lines(), test.lines);
    EXPECT_EQ(model.cursor(), test.cursor);
    EXPECT_EQ(model.scrollback(), test.scrollback);
    EXPECT_TRUE(model.unknown_sequences().empty()) << model.unknown_sequences().front();
}

std::string reflow_case_name(const testing::TestParamInfo<ReflowCase>& info)
{
    std::string name;
    for (const char c : std::string_view(info.param.name)) {
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += letter ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(TerminalModel, Reflows, testing::ValuesIn(reflow_cases), reflow_case_name);

// Anything the model does not obey is listed, once, and the parser is ready for what follows.
TEST(TerminalModel, lists_what_it_does_not_obey)
{
    // Modes and erases the drawing never uses, a C0 control, DEL, a byte that is not UTF-8, a C1
    // control, a control inside a sequence, and an escape other than CSI (ESC 7).
    const std::vector<std::string> unknown = {
        "\x1b[5m", "\x1b[?25l",   "\x1b[1K",  "\x1b[1J",  "\x1b[2;3A",
        "\x1b[5n", "\x1b[?1049h", "\x1b[2 q", "\t",       "\a",
        "\x7f",    "\xff",        "\xc2\x9b", "\x1b[1\n", "\x1b\x37",
    };
    for (const std::string& bytes : unknown) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        TerminalModel model(5, 2);
        model.write("ab");
        model.write(bytes);
        EXPECT_EQ(model.unknown_sequences().size(), 1U);
        model.write("\x1b[HZ");
        EXPECT_EQ(model.screen_rows().at(0).substr(0, 1), "Z");
        EXPECT_EQ(model.unknown_sequences().size(), 1U);
    }
}

// Every sequence the program writes, as tty/sequences.h names it, is one the model obeys, with the
// effect that header gives it: the two cannot drift apart.
TEST(TerminalModel, obeys_every_sequence_the_program_writes)
{
    namespace sequences = operazioni::tty::sequences;
    TerminalModel model(6, 4);
    model.write("abcdef\r\nghij");
    model.write(sequences::cursor_move(1, sequences::cursor_up));
    EXPECT_EQ(model.cursor(), (ModelCursor{0, 4, false}));
    model.write(sequences::cursor_move(2, sequences::cursor_down));
    EXPECT_EQ(model.cursor(), (ModelCursor{2, 4, false}));
    model.write(sequences::cursor_to(2, 2));
    EXPECT_EQ(model.cursor(), (ModelCursor{1, 1, false}));
    model.write(sequences::cursor_move(1, sequences::cursor_forward));
    model.write(sequences::erase_row_rest);
    EXPECT_EQ(model.screen_rows(), (std::vector<std::string>{"abcdef", "gh", "", ""}));
    model.write(sequences::cursor_to(1, 4));
    model.write(sequences::erase_below);
    EXPECT_EQ(model.screen_rows(), (std::vector<std::string>{"abc", "", "", ""}));

    model.write(sequences::autowrap_off);
    EXPECT_FALSE(model.autowrap());
    model.write(sequences::autowrap_on);
    EXPECT_TRUE(model.autowrap());
    model.write(sequences::mark_pastes_on);
    EXPECT_TRUE(model.bracketed_paste());
    model.write(sequences::mark_pastes_off);
    EXPECT_FALSE(model.bracketed_paste());
    model.write(sequences::position_request);
    EXPECT_EQ(model.position_requests(), (std::vector<PositionRequest>{{1, 4}}));
    EXPECT_EQ(model.attribute_requests(), 1U);

    model.write(sequences::clear_all);
    EXPECT_EQ(model.screen_rows(), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(model.scrollback(), std::vector<std::string>{});
    EXPECT_EQ(model.cursor(), (ModelCursor{0, 0, false}));
    EXPECT_TRUE(model.unknown_sequences().empty()) << model.unknown_sequences().front();
}

// Modes, cursor reports, the way out and what was written, as the drawing's tests read them.
TEST(TerminalModel, records_what_the_program_asks_and_leaves)
{
    TerminalModel model(5, 3);
    EXPECT_TRUE(model.autowrap());
    EXPECT_FALSE(model.bracketed_paste());
    model.write("\x1b[?2004h\x1b[?7l");
    EXPECT_TRUE(model.bracketed_paste());
    EXPECT_FALSE(model.autowrap());
    model.write("\x1b[?2004l\x1b[?7h");
    EXPECT_FALSE(model.bracketed_paste());
    EXPECT_TRUE(model.autowrap());

    // A report is where the cursor is then, from 1: on the last column while a wrap is pending.
    model.write("\x1b[6n\x1b[c\r\nabcde\x1b[6n\x1b[c");
    const std::vector<PositionRequest> requests = {{1, 1}, {2, 5}};
    EXPECT_EQ(model.position_requests(), requests);
    EXPECT_EQ(model.attribute_requests(), 2U);

    // Another program's bytes change the screen but are not the program's.
    const std::string program_bytes = model.transcript();
    model.shell_writes("\r\nshell");
    EXPECT_EQ(model.transcript(), program_bytes);
    EXPECT_EQ(model.bytes_written(), program_bytes.size());
    EXPECT_EQ(model.screen_rows().at(2), "shell");

    // The last way out is the one a signal's handler writes.
    model.set_way_out("\x1b[3;1H");
    model.set_way_out("\x1b[H\x1b[2B\r\n");
    EXPECT_EQ(model.way_out_calls(), 2U);
    model.write("\x1b[H");
    model.apply_way_out();
    EXPECT_EQ(model.cursor(), (ModelCursor{2, 0, false}));
    EXPECT_EQ(model.scrollback(), std::vector<std::string>{""});

    model.set_input_pending(true);
    EXPECT_TRUE(model.input_pending());
    EXPECT_TRUE(model.unknown_sequences().empty());
}

}  // namespace
