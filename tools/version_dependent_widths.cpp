// Prints the table of code points whose width depends on the Unicode version a terminal knows,
// for src/screen/cluster_widths.cpp, from ICU's Unicode data: build and run it, and paste its
// output over the table when Unicode moves.
//
//     g++ -std=c++20 -o /tmp/widths tools/version_dependent_widths.cpp $(pkg-config --libs icu-uc)
//     /tmp/widths
//
// Two kinds, merged into one table of ranges:
// - characters assigned in Unicode 13.0 or later: a terminal whose data stops at 12.1 (glibc
//   2.31, Debian 11, Ubuntu 20.04; tmux and others take widths from the C library) knows nothing
//   of them, and draws them in no column, or one. Beside them, in the emoji blocks (U+1F000 to
//   U+1FBFF), the code points that ICU's data leaves unassigned: a later utf8proc may know them
//   (each new version adds emoji there), and the terminal still may not. Planes 2 and 3 are left
//   out: terminals give all of them two columns, assigned or not.
// - emoji with emoji presentation from before Unicode 9.0, which made them wide: terminals and C
//   libraries that follow older tables give them one column. Left out are those that the old
//   tables had wide already (U+1F300 to U+1F64F and U+1F900 to U+1F9FF, wide in Markus Kuhn's
//   wcwidth since 2007; the Enclosed Ideographic Supplement, wide as CJK from the start), and
//   the regional indicators, which cluster_widths finds uncertain anyway.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UChar32 last_code_point = 0x10FFFF;

bool assigned(UChar32 code_point)
{
    return u_charType(code_point) != U_UNASSIGNED;
}

bool recent(UChar32 code_point)
{
    if (code_point >= 0x20000 && code_point <= 0x3FFFF) {
        return false;
    }
    if (!assigned(code_point)) {
        return code_point >= 0x1F000 && code_point <= 0x1FBFF;
    }
    UVersionInfo age{};
    u_charAge(code_point, age);
    return age[0] >= 13;
}

bool widened_by_unicode_9(UChar32 code_point)
{
    if (!u_hasBinaryProperty(code_point, UCHAR_EMOJI_PRESENTATION)) {
        return false;
    }
    UVersionInfo age{};
    u_charAge(code_point, age);
    const bool wide_before = (code_point >= 0x1F300 && code_point <= 0x1F64F) ||
                             (code_point >= 0x1F900 && code_point <= 0x1F9FF) ||
                             (code_point >= 0x1F200 && code_point <= 0x1F2FF) ||
                             (code_point >= 0x1F1E6 && code_point <= 0x1F1FF);
    return age[0] < 9 && !wide_before;
}

std::vector<std::pair<UChar32, UChar32>> ranges()
{
    std::vector<std::pair<UChar32, UChar32>> found;
    for (UChar32 code_point = 0; code_point <= last_code_point; ++code_point) {
        if (!recent(code_point) && !widened_by_unicode_9(code_point)) {
            continue;
        }
        if (!found.empty() && found.back().second + 1 == code_point) {
            found.back().second = code_point;
        } else {
            found.emplace_back(code_point, code_point);
        }
    }
    return found;
}

}  // namespace

int main()
{
    UVersionInfo version{};
    u_getUnicodeVersion(version);
    std::printf("// Widths that depend on the terminal's Unicode version, Unicode %d.%d.%d\n"
                "// (tools/version_dependent_widths.cpp)\n",
                version[0], version[1], version[2]);
    std::printf("constexpr std::array version_dependent_ranges{\n");
    std::string line = "   ";
    for (const auto& [first, last] : ranges()) {
        char item[48];
        std::snprintf(item, sizeof item, "Range{0x%04X, 0x%04X},", static_cast<unsigned>(first),
                      static_cast<unsigned>(last));
        if (line.size() + 1 + std::string(item).size() > 100) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += ' ';
        line += item;
    }
    std::printf("%s\n};\n", line.c_str());
    return 0;
}
