// Keys on a real terminal (tmux): each press is one key, whether it sends one byte or a
// sequence, in Latin-1, in rxvt's forms or from the keypad; bracketed-paste markers are no keys.
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::EditedAnswers;
using testing_support::first_screen_done;
using testing_support::row_name;
using testing_support::second_screen;
using testing_support::TerminalPass;
using testing_support::third_screen;

// A terminal sending Latin-1: à is the single byte E0, which a UTF-8 reader takes for the lead
// of a three-byte character. Typed quickly with a and b, it is still three keys for three waits.
TEST_F(TerminalPass, latin1_letter_is_one_key_and_the_next_bytes_are_the_next_keys)
{
    enter_data();
    send_keys({"-H", "e0", "61", "62"});
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_settings_as_before();
}

// Keys that send several bytes, and keys that send one: each is one key press.
struct KeyCase {
    const char* label;
    std::vector<std::string> keys;  // as send-keys takes them
};

void PrintTo(const KeyCase& key, std::ostream* out)
{
    *out << key.label;
}

class OneKeyPress : public TerminalPass, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OneKeyPress, satisfies_exactly_one_wait)
{
    enter_data();
    send_keys(GetParam().keys);
    wait_for_screen(second_screen);
    expect_holds();
    type_text("x");
    wait_for_screen(third_screen);
    expect_holds();
}

INSTANTIATE_TEST_SUITE_P(
    keys, OneKeyPress,
    ::testing::Values(KeyCase{"arrow_up", {"Up"}}, KeyCase{"home", {"Home"}},
                      KeyCase{"function_key_f1", {"F1"}}, KeyCase{"function_key_f5", {"F5"}},
                      KeyCase{"alt_x", {"M-x"}}, KeyCase{"escape_alone", {"Escape"}},
                      KeyCase{"accented_letter", {"-l", "\xc3\xa8"}}, KeyCase{"enter", {"Enter"}},
                      KeyCase{"meta_up_as_rxvt_sends_it", {"-H", "1b", "1b", "5b", "41"}},
                      KeyCase{"latin1_letter", {"-H", "e0"}}, KeyCase{"space", {"Space"}}),
    row_name<KeyCase>);

// rxvt-unicode's Shift and Ctrl forms of Delete, Home and End, each followed at once by a letter:
// one key each, no text inserted, and the letter kept.
struct RxvtCase {
    const char* label;
    std::string sequence;  // as hex bytes for send-keys -H, after ESC [ and a digit
    std::string line;      // after "abc", two Left, the key, then "x"
};

void PrintTo(const RxvtCase& key, std::ostream* out)
{
    *out << key.label;
}

class RxvtKeys : public EditedAnswers, public ::testing::WithParamInterface<RxvtCase> {};

TEST_P(RxvtKeys, are_one_key_and_keep_the_letter_after_them)
{
    type_text("abc");
    send_keys({"Left", "Left"});
    std::vector<std::string> bytes{"-H", "1b", "5b"};
    for (std::size_t at = 0; at < GetParam().sequence.size(); at += 3) {
        bytes.push_back(GetParam().sequence.substr(at, 2));
    }
    bytes.emplace_back("78");  // x, in the same write
    send_keys(bytes);
    wait_for_screen({"Nominativo: " + GetParam().line});
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

INSTANTIATE_TEST_SUITE_P(keys, RxvtKeys,
                         ::testing::Values(RxvtCase{"shift_delete", "33 24", "axc"},
                                           RxvtCase{"shift_home", "37 24", "xabc"},
                                           RxvtCase{"shift_end", "38 24", "abcx"},
                                           RxvtCase{"ctrl_delete", "33 5e", "axc"},
                                           RxvtCase{"ctrl_home", "37 5e", "xabc"},
                                           RxvtCase{"ctrl_end", "38 5e", "abcx"}),
                         row_name<RxvtCase>);

// A terminal left in bracketed-paste mode wraps a paste in markers: neither is a key, so the
// data screen waits for a key of the user's own, and so does every wait after it.
TEST_F(EditedAnswers, bracketed_paste_markers_are_no_keys)
{
    send_keys({"-H", "1b", "5b", "32", "30", "30", "7e"});
    type_text("Mario\r7\r2\r");
    send_keys({"-H", "1b", "5b", "32", "30", "31", "7e"});
    wait_for_screen(first_screen_done);
    expect_holds();
    type_text("x");
    wait_for_screen(second_screen);
    send_keys({"-H", "1b", "5b", "32", "30", "30", "7e", "1b", "5b", "32", "30", "31", "7e"});
    expect_holds();
    type_text("x");
    wait_for_screen(third_screen);
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
}

// The keypad's Enter in application mode hands the line over.
TEST_F(EditedAnswers, keypad_enter_in_application_mode_is_enter)
{
    type_text("Mario");
    send_keys({"-H", "1b", "4f", "4d"});
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("7");
    send_keys({"-H", "1b", "4f", "4d"});
    type_text("2");
    send_keys({"-H", "1b", "4f", "4d"});
    wait_for_screen(first_screen_done);
    finish_with(third_screen);
}

}  // namespace
