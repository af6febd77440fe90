// Answers that can be edited before they are handed over (POSIX only).
#pragma once

#include <iosfwd>
#include <memory>

namespace operazioni::console {

// For as long as it lives, a small line editor sits under `input`, and `output` is remembered as
// it is written (the editor draws after the prompt); both streams get their own buffers back
// after. Each line is edited on the terminal, then handed with its newline to the stream's
// ordinary formatted extraction. Both streams must be on a terminal that can be driven.
class LineEditing {
public:
    LineEditing(std::istream& input, std::ostream& output);
    ~LineEditing();
    LineEditing(const LineEditing&) = delete;
    LineEditing& operator=(const LineEditing&) = delete;
    LineEditing(LineEditing&&) = delete;
    LineEditing& operator=(LineEditing&&) = delete;

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace operazioni::console
