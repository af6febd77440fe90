// Every escape sequence the program writes to the terminal and every one it reads from it, in one
// place, each with what it does (ECMA-48 as xterm and its kin read it, and DEC's private modes).
// The code that writes or reads a sequence names it from here; the tests' terminal model obeys
// what is named here, so the two cannot drift apart.
//
// Written (the screen's update, the terminal mode):
//   CR, LF            back to the first column; down one row, scrolling at the bottom
//   CSI n A / B / C   CUU, CUD, CUF: the cursor up, down (never past the bottom), forward n
//   CSI r ; c H       CUP: the cursor to row r, column c, from 1; CSI H alone: the top left
//   CSI K             EL: erase from the cursor to the end of the row
//   CSI J             ED: erase from the cursor to the end of the screen
//   CSI 2 J, CSI 3 J  ED: erase the whole screen; and the scrollback too (xterm's, widely shared)
//   CSI ? 7 l / h     DECAWM: autowrap off, on again
//   CSI ? 2004 h / l  bracketed paste on, off: the terminal marks each paste (below)
//   CSI 6 n           DSR 6: where is the cursor? (answered with a position report, below)
//   CSI c             DA1: what are you? Every terminal answers it; sent after each DSR 6, its
//                     answer coming first shows that the position will not come; sent before
//                     the first DSR 6 after a stop or a new size, a fence before the new answers
//
// Read (the key reader; the bytes of each key are in editor/key_table.cpp):
//   CSI [parameters] final    a key: arrows (CSI A to D), with modifiers (CSI 1 ; 5 D), and the
//                             keys of the editing pad (CSI 3 ~ and the like)
//   SS3 final (ESC O final)   a key in application mode: arrows, F1 to F4, keypad Enter (ESC O M)
//   CSI n $, CSI n ^          rxvt's Shift- and Ctrl- forms of the editing pad's keys; ESC O a to d
//                             its Ctrl-arrows; ESC before any key, its Alt- form of that key
//   CSI r ; c R               the position report: the answer to DSR 6 (row r, column c)
//   CSI ? ... c               the answer to DA1
//   CSI 200 ~ ... CSI 201 ~   the start and end markers of a paste, with bracketed paste on
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace operazioni::tty::sequences {

constexpr char escape = '\x1b';
// The Control Sequence Introducer, which every sequence below but SS3's starts with.
constexpr std::string_view csi = "\x1b[";
// Single Shift 3, which starts the keys of application mode.
constexpr std::string_view ss3 = "\x1bO";

// The final bytes of the sequences written with a count or a position.
constexpr char cursor_up = 'A';        // CUU
constexpr char cursor_down = 'B';      // CUD
constexpr char cursor_forward = 'C';   // CUF
constexpr char cursor_position = 'H';  // CUP
constexpr char erase_in_row = 'K';     // EL
constexpr char erase_in_screen = 'J';  // ED
constexpr char device_status = 'n';    // DSR
constexpr char device_attributes = 'c';
// DEC private modes: CSI ? mode h sets one, CSI ? mode l resets it.
constexpr char set_private_mode = 'h';
constexpr char reset_private_mode = 'l';
constexpr std::size_t autowrap_mode = 7;
constexpr std::size_t bracketed_paste_mode = 2004;

// CSI n final: a cursor move of n (CUU, CUD, CUF).
inline std::string cursor_move(std::size_t count, char final_byte)
{
    return std::string(csi) + std::to_string(count) + final_byte;
}

// CSI r ; c H: the cursor to row r, column c (from 1).
inline std::string cursor_to(std::size_t row, std::size_t column)
{
    return std::string(csi) + std::to_string(row) + ';' + std::to_string(column) + cursor_position;
}

constexpr std::string_view erase_row_rest = "\x1b[K";
constexpr std::string_view erase_below = "\x1b[J";
// CUP to the top left, then ED of the whole screen and of the scrollback.
constexpr std::string_view clear_all = "\x1b[H\x1b[2J\x1b[3J";
// The same for the screen alone: the scrollback stays as it is.
constexpr std::string_view clear_screen_only = "\x1b[H\x1b[2J";
constexpr std::string_view autowrap_off = "\x1b[?7l";
constexpr std::string_view autowrap_on = "\x1b[?7h";
constexpr std::string_view mark_pastes_on = "\x1b[?2004h";
constexpr std::string_view mark_pastes_off = "\x1b[?2004l";
// DSR 6 followed by DA1: the position, then an answer every terminal gives.
constexpr std::string_view position_request = "\x1b[6n\x1b[c";
// The same after a DA1 of its own, a fence: its answer comes after every answer to what was asked
// before it, and before the position, so it tells the answers of an epoch gone by from this one's.
constexpr std::string_view fenced_position_request = "\x1b[c\x1b[6n\x1b[c";

// Read.
constexpr char position_report_final = 'R';
constexpr char attributes_answer_mark = '?';  // CSI ? ... c
constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";

}  // namespace operazioni::tty::sequences
