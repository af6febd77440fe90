// What the program makes of its arguments, read as getopt_long reads a GNU program's: none (or
// only "--") starts the pass; --help and --version, or any unambiguous start of them, answer and
// end; anything else is refused. Reading writes nothing, and answering touches neither the
// terminal nor the screen.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace operazioni {

// What the arguments ask for, once read.
struct CommandLine {
    enum class Request { pass, help, version, refusal };
    Request request = Request::pass;
    std::string fault;  // for a refusal, what is wrong, as the first line of the refusal says it
};

[[nodiscard]] CommandLine read_command_line(std::span<const char* const> arguments);

// Writes the answer to anything but the pass: the usage, the version, or the refusal. Returns
// the exit status (2 for a refusal). A write that fails throws, as any write does.
[[nodiscard]] int answer_command_line(const CommandLine& command_line);

// What a word that starts with "--" (and is longer) names among `options`, each spelled in full
// with its two dashes, as getopt_long takes it: the name up to any '=' is an option spelled in
// full, or the start of exactly one; an '=' brings an argument, which none of ours takes.
struct LongOptionMatch {
    std::optional<std::size_t> option;  // its place in `options`, when the word names one
    std::string fault;                  // otherwise what is wrong with it
};

[[nodiscard]] LongOptionMatch match_long_option(std::string_view word,
                                                std::span<const std::string_view> options);

}  // namespace operazioni
