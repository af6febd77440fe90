// The program-wide values and the three screens of one calculation pass.
//
// The screens take no arguments and return nothing: everything that passes from one screen to the
// next goes through these values, which live for the whole run.
#pragma once

#include <cstdint>
#include <string>

namespace operazioni {

extern std::string name;            // one word, kept exactly as read; nothing shows it
extern std::int32_t first_number;   // N1
extern std::int32_t second_number;  // N2
extern std::int32_t sum;
extern std::int32_t difference;
extern std::int32_t product;
extern double quotient;

// Clears the console, asks for the name, N1 and N2, and waits for a key.
void enter_data();
// Clears the console, computes the four results, writes the progress line, and waits for a key.
void process_data();
// Clears the console, writes the four results, and waits for a key.
void show_results();

}  // namespace operazioni
