// The program-wide values, in their start state before the entry point runs.
#include "pass/operazioni.h"

namespace operazioni {

std::string name;
std::int32_t first_number = 0;
std::int32_t second_number = 0;
std::int32_t sum = 0;
std::int32_t difference = 0;
std::int32_t product = 0;
double quotient = 0.0;

}  // namespace operazioni
