// The program on a bare pseudo-terminal, driven at machine speed: keys written in the same instant
// as the Enter before them, or as a prompt appears, a terminal that another process has set to
// O_NONBLOCK, one that never answers a width request, and one whose answers to a burst of them
// come in parts. The terminal must never echo a key by itself, and never lose one.
#include "pty_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::PtyProgram;

const std::string key_prompt = "Premere un tasto per continuare . . . ";
constexpr int runs = 20;

PtyProgram start_program()
{
    return {{OPERAZIONI_PATH}, 24, 80};
}

// What the program wrote, without the sequences that turn bracketed paste on and off around
// each edited line: their digits are no echo, and they come between a prompt and what follows.
std::string without_paste_marking(std::string written)
{
    for (const std::string sequence : {"\x1b[?2004h", "\x1b[?2004l"}) {
        for (std::size_t at = written.find(sequence); at != std::string::npos;
             at = written.find(sequence, at)) {
            written.erase(at, sequence.size());
        }
    }
    return written;
}

// Where `text` first shows in what the program wrote after its first clear, or npos.
std::size_t first(const PtyProgram& program, const std::string& text)
{
    const std::string clear = "\x1b[3J";
    const std::string written = without_paste_marking(program.transcript());
    const std::size_t cleared = written.find(clear);
    return cleared == std::string::npos ? cleared : written.find(text, cleared + clear.size());
}

// Timing faults show in some runs only: each of these tests runs the program many times.
void in_each_run(const std::function<void()>& one_run)
{
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        one_run();
    }
}

// Each wait's key is written the moment its prompt starts to show.
void press_a_key_as_each_wait_appears(PtyProgram& program)
{
    for (int wait = 1; wait <= 3; ++wait) {
        const bool shown = program.read_until([&](const std::string& written) {
            return static_cast<int>(std::count(written.begin(), written.end(), 'P')) >= wait;
        });
        ASSERT_TRUE(shown) << "wait " << wait << " never showed";
        program.type("q");
    }
}

void type_a_key_right_after_enter()
{
    auto program = start_program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("Mario\r");
    program.type("7");  // no pause: while the answer goes to the read, the next prompt shows
    program.type("\r");
    program.type("2");
    program.type("\r");
    press_a_key_as_each_wait_appears(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    const std::string& written = program.transcript();
    EXPECT_LT(first(program, "N1: "), first(program, "7")) << written;
    EXPECT_LT(first(program, "N2: "), first(program, "2")) << written;
    EXPECT_NE(first(program, "Quoziente: 3.5"), std::string::npos) << written;
}

TEST(KeyMode, a_key_right_after_enter_is_never_echoed_by_the_terminal)
{
    in_each_run(type_a_key_right_after_enter);
}

void type_keys_as_prompts_appear()
{
    auto program = start_program();
    ASSERT_TRUE(program.read_until([](const std::string& written) { return !written.empty(); }));
    program.type("M");  // as the screen clears and the prompt is being written
    program.type("ario\r7\r2\r");
    press_a_key_as_each_wait_appears(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    const std::string& written = program.transcript();
    EXPECT_LT(first(program, "Nominativo: "), first(program, "M")) << written;
    EXPECT_EQ(first(program, "q"), std::string::npos) << "a wait's key was echoed: " << written;
    EXPECT_NE(first(program, "Quoziente: 3.5"), std::string::npos) << written;
}

TEST(KeyMode, keys_as_the_first_prompt_and_each_wait_appear_are_never_echoed)
{
    in_each_run(type_keys_as_prompts_appear);
}

void type_ctrl_d_right_after_enter()
{
    auto program = start_program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("Mario\r");
    // The moment the line is handed over, before the next prompt shows.
    ASSERT_TRUE(program.read_until_contains("Mario\r"));
    program.type("\x04");
    const std::string after_the_end = "N1: N2: " + key_prompt;
    EXPECT_TRUE(program.read_until(
        [&](const std::string& written) {
            return without_paste_marking(written).find(after_the_end) != std::string::npos;
        },
        5s))
        << program.transcript();
    program.type("qqq");
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
}

TEST(KeyMode, ctrl_d_right_after_enter_ends_the_input)
{
    in_each_run(type_ctrl_d_right_after_enter);
}

// The wait shown holds while no key comes, and a key then brings the next screen.
void hold_then_take_a_key(PtyProgram& program, const std::string& next_screen)
{
    program.read_for(300ms);
    EXPECT_EQ(first(program, next_screen), std::string::npos) << "the wait did not hold";
    program.type("x");
    EXPECT_TRUE(program.read_until_contains(next_screen));
}

// Another process sharing the terminal sets O_NONBLOCK on it, at the first prompt. Reads and
// writes that would block must wait: a long answer is shown whole, though the test does not read
// the screen for a while, and each wait still holds for its key.
TEST(KeyMode, a_terminal_set_to_nonblocking_loses_nothing_and_every_wait_holds)
{
    auto program = start_program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.set_nonblocking();
    constexpr std::size_t name_length = 200000;
    std::thread typist([&] { program.type(std::string(name_length, 'k') + "\r7\r2\r"); });
    std::this_thread::sleep_for(1s);  // nobody reads the screen: the program's writes fill it
    const bool waiting = program.read_until_contains(key_prompt, 60s);
    typist.join();
    ASSERT_TRUE(waiting);
    const std::string& written = program.transcript();
    EXPECT_EQ(static_cast<std::size_t>(std::count(written.begin(), written.end(), 'k')),
              name_length);
    hold_then_take_a_key(program, "Elaborazione in corso ");
    hold_then_take_a_key(program, "Quoziente: 3.5");
    program.read_for(300ms);
    program.type("x");
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
}

// urxvt, st, mlterm and others send a pasted end marker as it is. Text that comes after a lone
// one, in the same write as a marked paste, is drawn at once, with no key after it.
TEST(KeyMode, text_after_a_lone_paste_end_marker_is_drawn_at_once)
{
    auto program = start_program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("Mario");
    ASSERT_TRUE(program.read_until_contains("Mario"));
    const std::size_t before = program.transcript().size();
    program.type("\x1b[200~ef\x1b[201~gh\x1b[201~");
    EXPECT_TRUE(program.read_until([&](const std::string& written) {
        return written.find("efgh", before) != std::string::npos;
    })) << "not drawn before the next key: "
        << program.transcript().substr(before);
    program.type("\r7\r2\r");
    press_a_key_as_each_wait_appears(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    EXPECT_NE(first(program, "Quoziente: 3.5"), std::string::npos) << program.transcript();
}

}  // namespace

namespace {

std::size_t count_requests(const std::string& written)
{
    std::size_t count = 0;
    for (std::size_t at = written.find("\x1b[6n"); at != std::string::npos;
         at = written.find("\x1b[6n", at + 1)) {
        ++count;
    }
    return count;
}

// A terminal that does not answer position requests. One that answers the device attributes
// request that follows each of them shows so at once, and is asked nothing more in the run; one
// that answers nothing at all is asked about each cluster once (three clusters on three rows,
// then è). Either way no clock decides,
// and answers that come after all, however late, are no keys, even at a wait.
struct SlowTerminalCase {
    const char* name;
    bool answers_attributes;
    std::size_t requests;  // made in all
};

// The answers to four requests, at last, each split after its ESC, and each followed by its
// attributes answer.
void type_the_answers_at_last(PtyProgram& program)
{
    // Where each cluster puts the cursor: the family at column 12 of the first row, the thumbs up
    // at 14 of the second, the flag at 16 of the third, and è at 18 of the fifth.
    for (const char* answer : {"\x1b[1;15R", "\x1b[2;17R", "\x1b[3;19R", "\x1b[5;20R"}) {
        program.type("\x1b");
        program.read_for(150ms);
        program.type(std::string(answer + 1) + "\x1b[?6c");
    }
}

// Three clusters whose width is uncertain, each on a row of its own: three requests.
void type_three_uncertain_rows(PtyProgram& program)
{
    const std::string family =
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    const std::string thumbs_up_with_skin_tone = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
    const std::string flag = "\xf0\x9f\x87\xae\xf0\x9f\x87\xb9";
    const std::string row(80, 'a');
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type(family + row + thumbs_up_with_skin_tone + row + flag + row);
    ASSERT_TRUE(program.read_until([](const std::string& written) {
        return count_requests(written) == 3;
    })) << program.transcript();
}

void run_on_a_slow_terminal(const SlowTerminalCase& terminal)
{
    const std::string row(80, 'a');
    auto program = start_program();
    type_three_uncertain_rows(program);
    if (terminal.answers_attributes) {
        program.type("\x1b[?6c\x1b[?6c\x1b[?6c");
    }
    program.read_for(300ms);
    program.type(row + "\xc3\xa8" + row);  // è, uncertain too
    program.read_for(300ms);
    EXPECT_EQ(count_requests(program.transcript()), terminal.requests);
    program.type("\r7\r2\r");
    ASSERT_TRUE(program.read_until_contains(key_prompt));
    if (!terminal.answers_attributes) {
        type_the_answers_at_last(program);
    }
    program.read_for(300ms);
    EXPECT_EQ(first(program, "Elaborazione"), std::string::npos) << "an answer ended the wait";
    program.type("x");
    EXPECT_TRUE(program.read_until_contains("Elaborazione in corso"));
}

// Four joined pairs on one row, asked about in one burst, whose answers (each pair four columns
// wide, as xterm draws it) come in two parts far apart: while the second part is due, nothing is
// drawn for the first, and a key typed meanwhile is drawn at once; once the second part has come,
// the cursor goes where the widths measured put it.
// Types `text` at the first prompt, and reads the drawing that asks about it: `requests` requests.
void type_in_one_burst(PtyProgram& program, const std::string& text, std::size_t requests)
{
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type(text);
    ASSERT_TRUE(program.read_until([&](const std::string& written) {
        return count_requests(written) == requests;
    })) << program.transcript();
    program.read_for(300ms);  // the rest of the drawing's write, if it came in parts
}

TEST(SlowTerminal, the_widths_of_a_burst_are_drawn_once_its_last_answer_has_come)
{
    const std::string man_joined = "\xf0\x9f\x91\xa8\xe2\x80\x8d";
    std::string text;
    for (const char animal : {'\x80', '\x81', '\x82', '\x83'}) {
        text += man_joined + "\xf0\x9f\x90" + animal;
    }
    auto program = start_program();
    type_in_one_burst(program, text, 4);
    if (HasFatalFailure()) {
        return;
    }
    // Pair k starts at column 12 + 2k, from 0, as counted; drawn four wide, the cursor goes to
    // column 17 + 2k, from 1.
    program.type("\x1b[1;17R\x1b[?6c\x1b[1;19R\x1b[?6c");
    const std::size_t before = program.transcript().size();
    program.read_for(300ms);
    EXPECT_EQ(program.transcript().size(), before) << "drawn before the last answer came";
    program.type("b");
    EXPECT_TRUE(program.read_until([&](const std::string& written) {
        return written.find('b', before) != std::string::npos;
    })) << "a key waited for the answers";
    const std::size_t typed = program.transcript().size();
    program.type("\x1b[1;21R\x1b[?6c\x1b[1;23R\x1b[?6c");
    // The pairs four columns apart: the cursor after the b, at 29.
    EXPECT_TRUE(program.read_until([&](const std::string& written) {
        return written.find("\r\x1b[29C", typed) != std::string::npos;
    })) << program.transcript().substr(before);
    program.read_for(300ms);
    EXPECT_EQ(count_requests(program.transcript()), 4U);
    program.type("\x1b[D");  // Left: the cursor onto the b, at column 28
    EXPECT_TRUE(program.read_until([&](const std::string& written) {
        return written.find("\r\x1b[28C", typed) != std::string::npos;
    })) << program.transcript().substr(typed);
}

TEST(SlowTerminal,
     unanswered_requests_are_settled_by_the_attributes_answer_and_late_answers_are_no_keys)
{
    for (const SlowTerminalCase terminal :
         {SlowTerminalCase{"answers nothing", false, 4},
          SlowTerminalCase{"answers the attributes only", true, 3}}) {
        SCOPED_TRACE(terminal.name);
        run_on_a_slow_terminal(terminal);
    }
}

}  // namespace
