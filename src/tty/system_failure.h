// A read or a write of the standard streams that failed for a reason other than the end of the
// input. It is thrown where the call fails, goes through the standard streams (whose exception
// mask lets it through instead of turning it into badbit) and is told by main, which then ends
// with status 1.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

namespace operazioni {

struct SystemFailure : std::runtime_error {
    enum class Call { read, write };

    // `error` is the errno the call left; what() is the message, in the program's own words and
    // with the system's reason.
    SystemFailure(Call failed, int error)
        : std::runtime_error(
              std::string(failed == Call::read ? "errore di lettura: " : "errore di scrittura: ") +
              std::strerror(error)),
          call(failed), error_number(error)
    {
    }

    Call call;
    int error_number;
};

}  // namespace operazioni
