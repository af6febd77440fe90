// Characters whose width the terminal decides, on a real terminal (tmux): the program asks
// where the cursor went, and places its cursor as the terminal draws the line.
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using testing_support::EditedAnswers;
using testing_support::key_prompt;
using testing_support::results_for;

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

}  // namespace
