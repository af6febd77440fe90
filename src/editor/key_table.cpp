// The line editor's keys: one row per byte sequence a terminal sends.
#include "editor/key_table.h"

#include <algorithm>
#include <array>

namespace operazioni::editor {

namespace {

// One row a line, whatever its length: clang-format packs a list this long several to a line.
// clang-format off
constexpr std::array bindings{
    KeyBinding{"\r", Action::enter, "Invio"},
    KeyBinding{"\n", Action::enter, "Invio"},
    KeyBinding{"\x1bOM", Action::enter, "Invio"},  // the keypad's, in application mode
    KeyBinding{"\x04", Action::end_of_input, "Ctrl-D"},
    KeyBinding{"\x1b[D", Action::left, "←"},
    KeyBinding{"\x1bOD", Action::left, "←"},
    KeyBinding{"\x1b[C", Action::right, "→"},
    KeyBinding{"\x1bOC", Action::right, "→"},
    KeyBinding{"\x01", Action::home, "Ctrl-A"},
    KeyBinding{"\x1b[H", Action::home, "Home"},
    KeyBinding{"\x1bOH", Action::home, "Home"},
    KeyBinding{"\x1b[1~", Action::home, "Home"},
    KeyBinding{"\x1b[7~", Action::home, "Home"},
    KeyBinding{"\x1b[7$", Action::home, "Home"},  // Shift-Home, rxvt
    KeyBinding{"\x1b[7^", Action::home, "Home"},  // Ctrl-Home, rxvt
    KeyBinding{"\x05", Action::end, "Ctrl-E"},
    KeyBinding{"\x1b[F", Action::end, "Fine"},
    KeyBinding{"\x1bOF", Action::end, "Fine"},
    KeyBinding{"\x1b[4~", Action::end, "Fine"},
    KeyBinding{"\x1b[8~", Action::end, "Fine"},
    KeyBinding{"\x1b[8$", Action::end, "Fine"},
    KeyBinding{"\x1b[8^", Action::end, "Fine"},
    KeyBinding{"\x1b[1;5D", Action::word_start, "Ctrl+←"},
    KeyBinding{"\x1bOd", Action::word_start, "Ctrl+←"},  // rxvt
    KeyBinding{"\x1b"
               "b",
               Action::word_start, "Alt-b"},
    KeyBinding{"\x1b[1;5C", Action::next_word_start, "Ctrl+→"},
    KeyBinding{"\x1bOc", Action::next_word_start, "Ctrl+→"},  // rxvt
    KeyBinding{"\x1b"
               "f",
               Action::word_end, "Alt-f"},
    KeyBinding{"\x7f", Action::erase_before, "Backspace"},
    KeyBinding{"\b", Action::erase_before, "Backspace"},
    KeyBinding{"\x1b[3~", Action::erase_under, "Canc"},
    KeyBinding{"\x1b[3$", Action::erase_under, "Canc"},
    KeyBinding{"\x1b[3^", Action::erase_under, "Canc"},
    KeyBinding{"\x1b[P", Action::erase_under, "Canc"},  // st
    KeyBinding{"\x1b", Action::erase_all, "Esc"},       // alone
    KeyBinding{"\x15", Action::erase_to_start, "Ctrl-U"},
    KeyBinding{"\x0b", Action::erase_to_end, "Ctrl-K"},
    KeyBinding{"\x17", Action::erase_word_before, "Ctrl-W"},
    KeyBinding{"\x1b\x7f", Action::erase_word_before, "Alt-Backspace"},
    KeyBinding{"\x1b\b", Action::erase_word_before, "Alt-Backspace"},  // where Backspace is ^H
    KeyBinding{"\x1b"
               "d",
               Action::erase_word_after, "Alt-d"},
    KeyBinding{"\x19", Action::yank, "Ctrl-Y"},
    KeyBinding{"\x14", Action::transpose, "Ctrl-T"},
    KeyBinding{"\x1b[2~", Action::toggle_overwrite, "Ins"},
    KeyBinding{"\x1b[4h", Action::toggle_overwrite, "Ins"},  // st
    KeyBinding{"\x1b[A", Action::recall_previous, "↑"},
    KeyBinding{"\x1bOA", Action::recall_previous, "↑"},
    KeyBinding{"\x1b[B", Action::recall_next, "↓"},
    KeyBinding{"\x1bOB", Action::recall_next, "↓"},
    KeyBinding{"\x1b[5~", Action::recall_first, "Pag↑"},
    KeyBinding{"\x1b[6~", Action::recall_last, "Pag↓"},
    KeyBinding{"\x1bOP", Action::copy_one, "F1"},  // xterm, rxvt, the Linux console
    KeyBinding{"\x1b[11~", Action::copy_one, "F1"},
    KeyBinding{"\x1b[[A", Action::copy_one, "F1"},
    KeyBinding{"\x1bOR", Action::copy_rest, "F3"},
    KeyBinding{"\x1b[13~", Action::copy_rest, "F3"},
    KeyBinding{"\x1b[[C", Action::copy_rest, "F3"},
    KeyBinding{"\x0c", Action::show_screen_again, "Ctrl-L"},
    // Readline's emacs keys. Alt and a letter come as ESC and the letter, which the key reader
    // hands over as one key (as Alt-b). Ctrl-_ is Ctrl-/ too, where the terminal sends 0x1f.
    KeyBinding{"\x02", Action::left, "Ctrl-B"},
    KeyBinding{"\x06", Action::right, "Ctrl-F"},
    KeyBinding{"\x10", Action::recall_previous, "Ctrl-P"},
    KeyBinding{"\x0e", Action::recall_next, "Ctrl-N"},
    KeyBinding{"\x1bt", Action::transpose_words, "Alt-t"},
    KeyBinding{"\x1bu", Action::upper_case_word, "Alt-u"},
    KeyBinding{"\x1bl", Action::lower_case_word, "Alt-l"},
    KeyBinding{"\x1b"
               "c",
               Action::capitalize_word, "Alt-c"},
    KeyBinding{"\x1f", Action::undo, "Ctrl-_"},
    KeyBinding{"\x12", Action::search_back, "Ctrl-R"},
    KeyBinding{"\x07", Action::give_up, "Ctrl-G"},
    // The Windows console's template and history keys, as xterm, rxvt and the Linux console send
    // them.
    KeyBinding{"\x1b[15~", Action::recall_previous, "F5"},
    KeyBinding{"\x1b[[E", Action::recall_previous, "F5"},  // the Linux console
    KeyBinding{"\x1b[17~", Action::end_input, "F6"},
    KeyBinding{"\x1b[19~", Action::recall_matching, "F8"},
    KeyBinding{"\x1b[18;3~", Action::forget_answers, "Alt-F7"},  // xterm
    KeyBinding{"\x1b\x1b[18~", Action::forget_answers, "Alt-F7"},  // rxvt
    KeyBinding{"\x1bOQ", Action::copy_up_to, "F2"},
    KeyBinding{"\x1b[12~", Action::copy_up_to, "F2"},
    KeyBinding{"\x1b[[B", Action::copy_up_to, "F2"},
    KeyBinding{"\x1bOS", Action::erase_up_to, "F4"},
    KeyBinding{"\x1b[14~", Action::erase_up_to, "F4"},
    KeyBinding{"\x1b[[D", Action::erase_up_to, "F4"},
    KeyBinding{"\x1b[18~", Action::list_answers, "F7"},  // xterm, rxvt, the Linux console
    KeyBinding{"\x1b[20~", Action::answer_by_number, "F9"},
};
// clang-format on

struct KeypadKey {
    std::string_view bytes;  // in application mode
    // cppcheck-suppress unusedStructMember ; read through keypad_character's search
    std::string_view character;
};

constexpr std::array keypad_keys{
    KeypadKey{"\x1bOp", "0"}, KeypadKey{"\x1bOq", "1"}, KeypadKey{"\x1bOr", "2"},
    KeypadKey{"\x1bOs", "3"}, KeypadKey{"\x1bOt", "4"}, KeypadKey{"\x1bOu", "5"},
    KeypadKey{"\x1bOv", "6"}, KeypadKey{"\x1bOw", "7"}, KeypadKey{"\x1bOx", "8"},
    KeypadKey{"\x1bOy", "9"}, KeypadKey{"\x1bOm", "-"}, KeypadKey{"\x1bOk", "+"},
    KeypadKey{"\x1bOn", "."}, KeypadKey{"\x1bOj", "*"}, KeypadKey{"\x1bOo", "/"},
    KeypadKey{"\x1bOX", "="},
};

}  // namespace

std::span<const KeyBinding> key_bindings()
{
    return bindings;
}

Action action_for(std::string_view key)
{
    const auto* const found =
        std::find_if(bindings.begin(), bindings.end(),
                     [&](const KeyBinding& known) { return known.bytes == key; });
    return found == bindings.end() ? Action::none : found->action;
}

std::string_view keypad_character(std::string_view key)
{
    const auto* const found =
        std::find_if(keypad_keys.begin(), keypad_keys.end(),
                     [&](const KeypadKey& known) { return known.bytes == key; });
    return found == keypad_keys.end() ? std::string_view{} : found->character;
}

}  // namespace operazioni::editor
