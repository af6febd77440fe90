// Entry point: one pass through the three screens, always ending with status 0.
//
// Arguments and the environment are ignored; the global locale is never changed, so the classic
// "C" rules govern every read and write.
#include "operazioni.h"

int main()
{
    operazioni::enter_data();
    operazioni::process_data();
    operazioni::show_results();
    return 0;
}
