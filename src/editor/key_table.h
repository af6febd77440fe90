// Every key the line editor knows, as terminals send it, and what it does (POSIX only). The
// manual page lists each of them by the name given here.
#pragma once

#include <span>
#include <string_view>

namespace operazioni::editor {

// What a key does to the line being edited (edited_line) or to the screen.
enum class Action {
    none,  // not a key of the editor: it does nothing, and inserts nothing
    enter,
    end_of_input,  // on an empty line; on any other, erase_under
    left,
    right,
    home,
    end,
    word_start,
    next_word_start,
    word_end,
    erase_before,
    erase_under,
    erase_all,
    erase_to_start,
    erase_to_end,
    erase_word_before,
    erase_word_after,
    yank,
    transpose,
    toggle_overwrite,
    recall_previous,
    recall_next,
    recall_first,
    recall_last,
    copy_one,
    copy_rest,
    show_screen_again,
    // Readline's, beyond those that share an action above.
    transpose_words,
    upper_case_word,
    lower_case_word,
    capitalize_word,
    undo,
    // The Windows console's template and history keys.
    end_input,         // F6, the console's Ctrl-Z: the end of input, whatever the line holds
    recall_matching,   // F8: the next older answer that starts as the line before the cursor
    forget_answers,    // Alt-F7: no answer is recalled any more
    copy_up_to,        // F2, then a character: from the last answer, up to that character
    erase_up_to,       // F4, then a character: from the cursor up to that character
    list_answers,      // F7: the answers in a list below the line, to pick one from
    answer_by_number,  // F9, then a number: that answer, as F7 numbers them, on the line
    // Readline's reverse incremental search through the answers, and its abort.
    search_back,  // Ctrl-R
    give_up,      // Ctrl-G: ends the search, and does nothing outside it
};

struct KeyBinding {
    std::string_view bytes;  // as the terminal sends the key
    Action action;
    std::string_view name;  // as the manual page names the key
};

// The keys, as xterm, rxvt, st and the Linux console send them.
std::span<const KeyBinding> key_bindings();

// What `key` (one key press, whole) does; Action::none for any key not in the table.
Action action_for(std::string_view key);

// The character that `key` types, if it is one of the keypad's digits or signs in application
// mode (ESC O p for 0, ESC O k for +...); empty for any other key. Those keys are text, as if
// the character itself were typed: the Linux console sends them so whatever NumLock says, and a
// program killed in that mode leaves it on for the next.
std::string_view keypad_character(std::string_view key);

}  // namespace operazioni::editor
