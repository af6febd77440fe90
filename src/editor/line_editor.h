// Answers that can be edited before they are handed over (POSIX only).
#pragma once

#include <iosfwd>
#include <memory>

namespace operazioni::screen {
class Screen;
}  // namespace operazioni::screen

namespace operazioni::editor {

// For as long as it lives, a small line editor sits under `input`, which gets its own buffer back
// after. Each line is edited on the terminal, after the prompt that the screen's output (the
// buffer under std::cout) has just written, then handed with its newline to the stream's
// ordinary formatted extraction. Both standard streams must be on a terminal that can be driven,
// held in key mode by a KeyMode for as long as this lives.
class LineEditing {
public:
    LineEditing(std::istream& input, screen::Screen& screen);
    ~LineEditing();
    LineEditing(const LineEditing&) = delete;
    LineEditing& operator=(const LineEditing&) = delete;
    LineEditing(LineEditing&&) = delete;
    LineEditing& operator=(LineEditing&&) = delete;

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace operazioni::editor
