// The editor's key table against the manual page: every key the editor knows is listed there by
// its name, as the tag of an entry in the section on keys.
#include "editor/key_table.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using operazioni::editor::key_bindings;

// The manual page's source with the escapes it uses for key names turned into the characters
// they print, so that a name reads as it does in the table.
std::string manual_text()
{
    const std::ifstream file(OPERAZIONI_MANUAL);
    std::ostringstream read;
    read << file.rdbuf();
    std::string text = read.str();
    constexpr std::array<std::pair<std::string_view, std::string_view>, 7> escapes{{
        {"\\-", "-"},
        {"\\(<-", "←"},
        {"\\(->", "→"},
        {"\\(ua", "↑"},
        {"\\(da", "↓"},
        {"\\(aq", "'"},
        {"\\&", ""},
    }};
    for (const auto& [escape, printed] : escapes) {
        for (std::size_t at = text.find(escape); at != std::string::npos;
             at = text.find(escape, at + printed.size())) {
            text.replace(at, escape.size(), printed);
        }
    }
    return text;
}

// The keys the page lists under the heading `heading`: the bold tags of its entries (the lines
// that start with .B or .BR), up to the next heading.
std::string listed_keys(const std::string& text, std::string_view heading)
{
    std::istringstream lines(text);
    std::string listed;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".SH ")) {
            inside = line.substr(4).starts_with(heading);
        } else if (inside && (line.starts_with(".B ") || line.starts_with(".BR "))) {
            listed += line + '\n';
        }
    }
    return listed;
}

// A key's name as the page writes it: the table names Ctrl with the arrows as the Windows console
// does (Ctrl+←), the page writes every combination one way, with a hyphen (Ctrl-←, as Ctrl-A).
std::string as_the_page_writes_it(std::string_view table_name)
{
    std::string name(table_name);
    constexpr std::string_view table_form = "Ctrl+";
    constexpr std::string_view page_form = "Ctrl-";
    for (std::size_t at = name.find(table_form); at != std::string::npos;
         at = name.find(table_form, at + page_form.size())) {
        name.replace(at, table_form.size(), page_form);
    }
    return name;
}

TEST(KeyTable, every_key_is_in_the_manual_pages_list_of_keys)
{
    const std::string keys = listed_keys(manual_text(), OPERAZIONI_KEYS_HEADING);
    ASSERT_FALSE(keys.empty()) << "no keys listed under " << OPERAZIONI_KEYS_HEADING << " in "
                               << OPERAZIONI_MANUAL;
    for (const auto& binding : key_bindings()) {
        EXPECT_NE(keys.find(as_the_page_writes_it(binding.name)), std::string::npos)
            << binding.name << " is not in the manual page's list of keys";
    }
}

}  // namespace
