// Characters whose width the terminal decides, on a real terminal (tmux): the program asks
// where the cursor went, and places its cursor as the terminal draws the line.
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <string>

namespace {

using testing_support::EditedAnswers;
using testing_support::key_prompt;
using testing_support::poll_until;
using testing_support::results_for;
using testing_support::Screen;

// tmux gives a joined emoji sequence two columns, as the Unicode data does: asked, it says so,
// and the cursor lands on the character it is on in the line.
const std::string family =
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";

TEST_F(EditedAnswers, emoji_sequence_home_end_and_typing)
{
    type_text(family + "ab 5");
    send_keys({"Home"});
    send_keys({"End"});
    type_text("cd");
    wait_for_screen_and_cursor({"Nominativo: " + family + "ab 5cd"}, "20,0");
    type_text("\r");
    wait_for_screen({"Nominativo: " + family + "ab 5cd", "N1: N2: " + key_prompt});
    finish_with(results_for(family + "ab 5cd\n"));
}

TEST_F(EditedAnswers, emoji_sequence_left_from_the_end)
{
    type_text(family + "abc");
    send_keys({"-N", "3", "Left"});
    wait_for_screen_and_cursor({"Nominativo: " + family + "abc"}, "14,0");
    type_text("X");
    wait_for_screen_and_cursor({"Nominativo: " + family + "Xabc"}, "15,0");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// The columns a row's text takes in tmux, which draws what it shows of a character beyond
// ASCII here (an emoji of four bytes) in two.
std::size_t columns_of(const std::string& shown)
{
    std::size_t columns = 0;
    for (const char byte : shown) {
        const auto code = static_cast<unsigned char>(byte);
        columns += code < 0x80 ? 1 : (code >= 0xf0 ? 2 : 0);
    }
    return columns;
}

// An emoji newer than the terminal's Unicode data: tmux 3.3a, with glibc 2.36's data, draws
// U+1FAE8 (Unicode 15) in no column, where utf8proc gives it two; a tmux with newer data draws it
// in two. Asked, the terminal says which, and the cursor is on the character it is on in the line.
TEST_F(EditedAnswers, an_emoji_newer_than_the_terminals_data_is_measured)
{
    const std::string shaking_face = "\xf0\x9f\xab\xa8";
    type_text("a" + shaking_face + "bXc");
    send_keys({"-N", "3", "Left"});
    std::string row;
    std::string cursor;
    const bool on_b = poll_until([&] {
        const Screen shown = screen();
        row = shown.empty() ? std::string() : shown.front();
        cursor = pane_value("#{cursor_x},#{cursor_y}");
        const std::size_t b = row.find("bXc");
        return b != std::string::npos &&
               cursor == std::to_string(columns_of(row.substr(0, b))) + ",0";
    });
    EXPECT_TRUE(on_b) << "|" << row << "| with the cursor at " << cursor;
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

}  // namespace
