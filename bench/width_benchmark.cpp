// What asking the terminal for widths costs the line editor.
//
//   width_benchmark [runs [KiB [program]]]   (defaults: 20 runs, a paste of 1024 KiB, the
//                                            program built here)
//   width_benchmark slow [program]           (the slow link's figures alone)
//
// The program runs on a pseudo-terminal that answers each cursor position request (ESC [6n) at
// once, as a terminal on the same machine does. For the first key, the answer is the column
// that six columns of width give after the prompt; in a paste, it is one fixed column: what is
// measured there is how often the program asks, and what it costs, not what it learns.
// It prints:
//   - the time from one key typed at the first prompt to the line drawn with it, for an ASCII
//     letter (nothing to ask) and for a joined emoji sequence met for the first time (the row
//     written with one request, its answer, and the cursor placed by the width measured): best
//     and median over the runs;
//   - for a paste of emoji sequences (families, skin tones, flags, a heart with its
//     variation selector, accented letters), how many requests the program made, and the time
//     to the next prompt, with a terminal that answers and with one that never does;
//   - for a paste of one long joined sequence (a man, then a joiner and a man, over and over),
//     175 KB and 700 KB of it in pieces of 3 KB, on a terminal that answers: the bytes the
//     program wrote, and its peak resident set at its last wait (/proc/PID/status) with what
//     that is more than at the name's prompt. Measuring must cost what the text costs, not its
//     square: the bytes written for 700 KB against those for 175 KB have a target of at most 5 (4
//     times the text; the square would give 16).
//   - over a slow link (50 ms each way, both ways, as a far ssh session), a terminal that draws
//     each emoji of a joined sequence in its own two columns, as xterm does, and answers like
//     it (far_terminal.h): 1,000 joined pairs of emoji, no two the same, pasted as the terminal
//     marks a paste. From the paste leaving the terminal to the last byte the program wrote for
//     it arriving there (once nothing has moved for a second): the time, the position requests
//     and how many bursts they came in (a burst: requests that went out before any answer to
//     them came back), the bytes written, and whether the screen then shows the line's last rows
//     as the terminal draws them. Targets: within 3 round trips' time, and bytes written within
//     1.1 times the text. The same paste to a terminal that answers no position request is the
//     reference: what the line costs with nothing learned.
// Typing and reading go on in one loop, never a thread that types while another reads: the
// program writes as it reads, and a writer that waits for room in the program's input while
// nobody reads the program's output leaves both stuck.
#include "bench_support.h"
#include "far_terminal.h"
#include "pty_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::PtyProgram;

constexpr int rows = 24;
constexpr int columns = 80;
constexpr auto deadline = std::chrono::minutes(2);
constexpr std::string_view request = "\x1b[6n";

constexpr std::string_view family =
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";

const char* program_path = OPERAZIONI_PATH;

std::size_t count_requests(const std::string& written, std::size_t from = 0)
{
    std::size_t count = 0;
    for (std::size_t at = written.find(request, from); at != std::string::npos;
         at = written.find(request, at + request.size())) {
        ++count;
    }
    return count;
}

// The answer to a request in a paste: column 7.
constexpr std::string_view paste_answer = "\x1b[1;7R";

// Types `blocks` and reads until `done`, answering every request the program makes meanwhile
// with `reply`, unless it is empty. Typing and reading go on in one loop (see
// PtyProgram::type_while_reading), so the program never waits to write while a block waits for
// room in its input. An answer goes in between two blocks, never inside a character, and ahead
// of the blocks not typed yet, as a terminal answers in the middle of a paste.
bool type_answering(PtyProgram& program, const std::vector<std::string>& blocks,
                    std::string_view reply, const std::function<bool(const std::string&)>& done)
{
    std::deque<std::string> keys(blocks.begin(), blocks.end());
    std::size_t scanned = 0;  // what was searched for requests, up to a request's start
    return program.type_while_reading(
        keys,
        [&](const std::string& written, std::deque<std::string>& to_type) {
            for (std::size_t at = written.find(request, scanned); at != std::string::npos;
                 at = written.find(request, scanned)) {
                scanned = at + request.size();
                if (!reply.empty()) {
                    to_type.emplace_front(reply);
                }
            }
            if (written.size() >= request.size()) {
                scanned = std::max(scanned, written.size() - request.size() + 1);
            }
            return done(written);
        },
        deadline);
}

// Seconds from typing `key` at the first prompt to `drawn` showing in what the program wrote.
double first_key(const std::string& key, const std::string& drawn)
{
    PtyProgram program({program_path}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    program.read_for(std::chrono::milliseconds(50));
    const std::size_t before = program.transcript().size();
    const auto start = Clock::now();
    // The cluster starts after "Nominativo: ", at column 13 (from 1): six columns on, 19.
    const bool shown =
        type_answering(program, {key}, "\x1b[1;19R", [&](const std::string& written) {
            return written.find(drawn, before) != std::string::npos;
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!shown) {
        (void)std::fprintf(stderr, "the key never showed\n");
        std::exit(1);
    }
    return seconds;
}

struct PasteFigures {
    double seconds = 0;
    std::size_t requests = 0;
};

PasteFigures emoji_paste(std::size_t bytes, bool answer)
{
    const std::vector<std::string> pieces = {
        std::string(family),
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb",  // thumbs up, five skin tones
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbc",
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbe",
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbf",
        "\xf0\x9f\x87\xae\xf0\x9f\x87\xb9",  // flags: Italy, France, Germany
        "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
        "\xe2\x9d\xa4\xef\xb8\x8f",  // a heart, in emoji presentation
        "\xc3\xa8",                  // è
        "\xc3\xa0",                  // à
    };
    // Typed in blocks of whole sequences, as a terminal sends a paste.
    std::vector<std::string> blocks(1);
    for (std::size_t piece = 0, size = 0; size < bytes; ++piece) {
        if (blocks.back().size() >= 1024) {
            blocks.emplace_back();
        }
        blocks.back() += pieces[piece % pieces.size()];
        size += pieces[piece % pieces.size()].size();
    }
    blocks.back() += "\r";
    PtyProgram program({program_path}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    const auto start = Clock::now();
    const bool done = type_answering(program, blocks, answer ? paste_answer : std::string_view(),
                                     [](const std::string& written) {
                                         return written.find("N1: ", written.size() > 65536
                                                                         ? written.size() - 65536
                                                                         : 0) != std::string::npos;
                                     });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!done) {
        (void)std::fprintf(stderr, "the paste never ended\n");
        std::exit(1);
    }
    return {seconds, count_requests(program.transcript())};
}

struct LongClusterFigures {
    std::size_t written = 0;
    std::size_t requests = 0;
    bench::MemoryGrowth memory;
    double seconds = 0;
};

LongClusterFigures long_cluster_paste(std::size_t bytes)
{
    const std::string man = "\xf0\x9f\x91\xa8";
    const std::string joined_man = "\xe2\x80\x8d" + man;
    std::vector<std::string> pieces(1, man);
    for (std::size_t size = man.size(); size < bytes; size += joined_man.size()) {
        if (pieces.back().size() + joined_man.size() > 3072) {
            pieces.emplace_back();
        }
        pieces.back() += joined_man;
    }
    PtyProgram program({program_path}, rows, columns);
    if (!program.read_until_contains("Nominativo: ", deadline)) {
        (void)std::fprintf(stderr, "the program never asked for the name\n");
        std::exit(1);
    }
    bench::MemoryGrowth memory;
    memory.before_kib = bench::status_kib(program.pid(), "VmRSS");
    pieces.emplace_back("\r7\r2\r");
    const auto start = Clock::now();
    const bool waiting =
        type_answering(program, pieces, paste_answer, [](const std::string& written) {
            return written.find("Premere", written.size() > 4096 ? written.size() - 4096 : 0) !=
                   std::string::npos;
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!waiting) {
        (void)std::fprintf(stderr, "the paste never ended\n");
        std::exit(1);
    }
    // The last wait: the pass is over but for its key.
    memory.peak_kib = bench::status_kib(program.pid(), "VmHWM");
    program.type("qqq");
    const std::string status = program.wait_for_exit(deadline);
    if (status != "exit 0") {
        (void)std::fprintf(stderr, "the program did not end well: %s\n", status.c_str());
        std::exit(1);
    }
    return {program.transcript().size(), count_requests(program.transcript()), memory, seconds};
}

// The slow link: what passes through it arrives `one_way` later.
constexpr auto one_way = std::chrono::milliseconds(50);
constexpr auto round_trip = 2 * one_way;
constexpr std::size_t distinct_pairs = 1000;

struct Delayed {
    Clock::time_point due;
    // cppcheck-suppress unusedStructMember ; read through the queues' front()
    std::string bytes;
};

struct SlowLinkFigures {
    double seconds = 0;
    std::size_t requests = 0;
    std::size_t bursts = 0;
    std::size_t written = 0;
    bool right = false;
};

// 1,000 joined pairs of emoji, each pair a cluster of its own, no two the same.
std::vector<std::string> distinct_joined_pairs()
{
    std::vector<std::string> emoji;
    for (unsigned last = 0x80; last < 0xA0; ++last) {  // U+1F400 to U+1F41F: animals
        emoji.push_back(std::string("\xf0\x9f\x90") + static_cast<char>(last));
    }
    std::vector<std::string> pairs;
    for (std::size_t first = 0; first < emoji.size() && pairs.size() < distinct_pairs; ++first) {
        for (std::size_t second = 0; second < emoji.size() && pairs.size() < distinct_pairs;
             ++second) {
            pairs.push_back(emoji[first] + "\xe2\x80\x8d" + emoji[second]);
        }
    }
    return pairs;
}

// The screen a terminal of these widths shows once "Nominativo: " and `clusters` are drawn right:
// the line cut into rows between clusters, and its last `rows` rows, the cursor's the lowest.
std::vector<std::string> screen_of_the_line(const std::vector<std::string>& clusters)
{
    std::vector<std::string> line{"Nominativo: "};
    std::size_t used = line.back().size();
    for (const std::string& cluster : clusters) {
        const std::size_t width = bench::FarTerminal::columns_of(cluster);
        if (used + width > static_cast<std::size_t>(columns)) {
            line.emplace_back();
            used = 0;
        }
        for (std::size_t joiner = 0; joiner < cluster.size(); ++joiner) {
            if (cluster.compare(joiner, 3, "\xe2\x80\x8d") == 0) {
                line.back() += cluster.substr(0, joiner) + cluster.substr(joiner + 3);
                break;
            }
        }
        used += width;
    }
    if (used == static_cast<std::size_t>(columns)) {
        line.emplace_back();  // the cursor's row, after a full one
    }
    const std::size_t first = line.size() > static_cast<std::size_t>(rows)
                                  ? line.size() - static_cast<std::size_t>(rows)
                                  : 0;
    std::vector<std::string> screen(line.begin() + static_cast<std::ptrdiff_t>(first), line.end());
    screen.resize(static_cast<std::size_t>(rows));
    return screen;
}

// Pastes `clusters` at the first prompt, through the slow link, to a terminal that answers
// position requests or not.
SlowLinkFigures slow_link_paste(const std::vector<std::string>& clusters, bool answers)
{
    bench::FarTerminal terminal(columns, rows, answers);
    PtyProgram program({program_path}, rows, columns);
    // Up to the prompt with its pastes marked, at once: the link is slow only from the paste on.
    std::size_t seen = 0;
    const bool ready = program.read_until(
        [&](const std::string& written) {
            (void)terminal.take(std::string_view(written).substr(seen));
            seen = written.size();
            return terminal.marks_pastes() && written.find("Nominativo: ") != std::string::npos;
        },
        deadline);
    if (!ready) {
        (void)std::fprintf(stderr, "the program never asked for the name\n");
        std::exit(1);
    }
    std::string paste = "\x1b[200~";
    for (const std::string& cluster : clusters) {
        paste += cluster;
    }
    paste += "\x1b[201~";

    const auto start = Clock::now();
    std::deque<Delayed> to_terminal;
    std::deque<Delayed> to_program{{start + one_way, paste}};
    auto last_arrival = start;
    auto last_output = start;
    std::size_t bursts = 0;
    bool answered_since_request = true;  // the first request starts a burst
    std::deque<std::string> keys;
    const std::size_t before = seen;
    const bool settled = program.type_while_reading(
        keys,
        [&](const std::string& written, std::deque<std::string>& to_type) {
            const auto now = Clock::now();
            if (written.size() > seen) {
                to_terminal.push_back({now + one_way, written.substr(seen)});
                seen = written.size();
                last_output = now;
            }
            while (!to_terminal.empty() && to_terminal.front().due <= now) {
                const std::size_t requests = terminal.position_requests();
                std::string answer = terminal.take(to_terminal.front().bytes);
                last_arrival = to_terminal.front().due;
                to_terminal.pop_front();
                if (terminal.position_requests() > requests && answered_since_request) {
                    ++bursts;
                    answered_since_request = false;
                }
                if (!answer.empty()) {
                    to_program.push_back({now + one_way, std::move(answer)});
                }
            }
            while (!to_program.empty() && to_program.front().due <= now) {
                to_type.push_back(std::move(to_program.front().bytes));
                to_program.pop_front();
                answered_since_request = true;
            }
            return to_terminal.empty() && to_program.empty() && to_type.empty() &&
                   now - last_output > std::chrono::seconds(1);
        },
        deadline, std::chrono::milliseconds(1));
    if (!settled) {
        (void)std::fprintf(stderr, "the line never settled\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(last_arrival - start).count(),
            terminal.position_requests(), bursts, program.transcript().size() - before,
            terminal.screen_rows() == screen_of_the_line(clusters)};
}

void report_slow_link(const char* name, const SlowLinkFigures& figures, std::size_t text)
{
    std::printf("  %s: %.3f s (%.1f round trips), %zu requests in %zu bursts, %zu bytes "
                "written (%.2f times the text)\n",
                name, figures.seconds,
                figures.seconds / std::chrono::duration<double>(round_trip).count(),
                figures.requests, figures.bursts, figures.written,
                static_cast<double>(figures.written) / static_cast<double>(text));
}

void report(const char* name, std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-28s best %.2f ms, median %.2f ms\n", name, seconds.front() * 1000,
                seconds[seconds.size() / 2] * 1000);
}

// The slow link's figures; false if the screen was wrong.
bool over_a_slow_link()
{
    const std::vector<std::string> pairs = distinct_joined_pairs();
    const std::size_t text =
        std::accumulate(pairs.begin(), pairs.end(), std::size_t{0},
                        [](std::size_t sum, const std::string& pair) { return sum + pair.size(); });
    const SlowLinkFigures measured = slow_link_paste(pairs, true);
    const SlowLinkFigures reference = slow_link_paste(pairs, false);
    std::printf("Over a link of %lld ms each way, %zu joined pairs of emoji pasted (%zu bytes):\n",
                static_cast<long long>(one_way.count()), pairs.size(), text);
    report_slow_link("terminal that answers      ", measured, text);
    report_slow_link("terminal that never answers", reference, text);
    const double trips = measured.seconds / std::chrono::duration<double>(round_trip).count();
    std::printf("  round trips to the line shown at the terminal's widths (%s)\n",
                bench::against_target(trips, 3.0).c_str());
    const double bytes_ratio = static_cast<double>(measured.written) / static_cast<double>(text);
    std::printf("  bytes written against the text (%s)\n",
                bench::against_target(bytes_ratio, 1.1).c_str());
    // Where nothing is learned the line is drawn at the Unicode data's widths: not this
    // terminal's, so only the first screen must be right.
    std::printf("  the line's last rows at the terminal's widths: %s\n",
                measured.right ? "right" : "WRONG");
    return measured.right;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() > 1 && std::string_view(arguments[1]) == "slow") {
        if (arguments.size() > 3) {
            (void)std::fputs("usage: width_benchmark slow [program]\n", stderr);
            return 2;
        }
        if (arguments.size() > 2) {
            program_path = arguments[2];
        }
        return over_a_slow_link() ? 0 : 1;
    }
    const long runs = bench::positive_argument(arguments, 1, 20);
    const long kib = bench::positive_argument(arguments, 2, 1024);
    if (runs == 0 || kib == 0 || arguments.size() > 4) {
        (void)std::fputs("usage: width_benchmark [runs [KiB [program]]]\n"
                         "       width_benchmark slow [program]\n",
                         stderr);
        return 2;
    }
    if (arguments.size() > 3) {
        program_path = arguments[3];
    }
    std::vector<double> letter;
    std::vector<double> sequence;
    for (long run = 0; run < runs; ++run) {
        letter.push_back(first_key("a", "a"));
        // Measured six columns wide, the cursor goes after it: 12 + 6.
        sequence.push_back(first_key(std::string(family), "\r\x1b[18C"));
    }
    std::printf("From the first key to its line drawn (%ld runs):\n", runs);
    report("  ASCII letter", letter);
    report("  emoji sequence, measured", sequence);

    const auto paste_bytes = static_cast<std::size_t>(kib) * 1024;
    const PasteFigures answered = emoji_paste(paste_bytes, true);
    const PasteFigures unanswered = emoji_paste(paste_bytes, false);
    std::printf("A paste of %ld KiB of emoji sequences:\n", kib);
    std::printf("  terminal that answers:       %zu requests, %.3f s to the next prompt\n",
                answered.requests, answered.seconds);
    std::printf("  terminal that never answers: %zu requests, %.3f s to the next prompt\n",
                unanswered.requests, unanswered.seconds);

    std::printf("One joined sequence pasted in pieces of 3 KB, on a terminal that answers:\n");
    constexpr std::size_t short_text = 175000;
    constexpr std::size_t long_text = 4 * short_text;
    std::vector<LongClusterFigures> figures;
    for (const std::size_t size : {short_text, long_text}) {
        figures.push_back(long_cluster_paste(size));
        const LongClusterFigures& last = figures.back();
        std::printf("  %4zu KB: %.2f MB written, %zu requests, peak %.1f MiB (%.1f MiB more than "
                    "at the prompt), %.2f s\n",
                    size / 1000, static_cast<double>(last.written) / 1e6, last.requests,
                    static_cast<double>(last.memory.peak_kib) / 1024.0,
                    static_cast<double>(last.memory.growth_kib()) / 1024.0, last.seconds);
    }
    // What the program writes must grow as the text does, 4 times here, not as its square (16).
    constexpr double written_target = 5.0;
    const double written_growth =
        static_cast<double>(figures.back().written) / static_cast<double>(figures.front().written);
    std::printf("  %zu KB wrote %.2f times what %zu KB wrote, for 4 times the text (%s)\n",
                long_text / 1000, written_growth, short_text / 1000,
                bench::against_target(written_growth, written_target).c_str());
    return over_a_slow_link() ? 0 : 1;
}
