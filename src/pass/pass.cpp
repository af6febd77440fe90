// The three screens of a pass: data entry, calculation and results.
//
// Reads use std::cin's formatted extraction, and its state is never looked at: a wrong number or
// the end of the input leaves its value as it was, and the pass goes on to the end. A read or a
// write that the system fails, or memory running out, throws instead and ends the pass (main).
#include "console/console.h"
#include "pass/operazioni.h"

#include <cstdint>
#include <iostream>
#include <limits>

namespace operazioni {

namespace {

// Signed overflow is undefined in C++, so the exact result is formed in 64 bits (where two 32-bit
// operands can never overflow) and only its low 32 bits are kept. Since C++20 the conversion from
// unsigned to signed is defined modulo 2^32, which is exactly two's-complement wrap-around.
std::int32_t low_32_bits(std::int64_t exact)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(exact));
}

// IEEE 754 division. A zero divisor is spelled out because the language leaves x / 0 undefined
// even for doubles; the results are the ones IEEE 754 gives.
double divide(std::int32_t dividend, std::int32_t divisor)
{
    if (divisor == 0) {
        if (dividend > 0) {
            return std::numeric_limits<double>::infinity();
        }
        if (dividend < 0) {
            return -std::numeric_limits<double>::infinity();
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(dividend) / static_cast<double>(divisor);
}

}  // namespace

void enter_data()
{
    console::clear_screen();
    // No newlines here: the line breaks the user sees are the echo of their own Enter key.
    // std::cin is tied to std::cout, so each prompt is flushed before its read waits.
    std::cout << "Nominativo: ";
    std::cin >> name;
    std::cout << "N1: ";
    std::cin >> first_number;
    std::cout << "N2: ";
    std::cin >> second_number;
    console::wait_for_key();
}

void process_data()
{
    console::clear_screen();
    const std::int64_t first = first_number;
    const std::int64_t second = second_number;
    sum = low_32_bits(first + second);
    difference = low_32_bits(first - second);
    product = low_32_bits(first * second);
    quotient = divide(first_number, second_number);
    std::cout << "Elaborazione in corso \n";
    console::wait_for_key();
}

void show_results()
{
    console::clear_screen();
    std::cout << "Somma: " << sum << '\n';
    std::cout << "Differenza: " << difference << '\n';
    std::cout << "Prodotto: " << product << '\n';
    std::cout << "Quoziente: " << quotient << '\n';
    console::wait_for_key();
}

}  // namespace operazioni
