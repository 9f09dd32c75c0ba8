// Stopping the program when a caller broke a precondition that ordinary use never
// reaches. Errors a user can meet are values, never this.
#pragma once

#include <string_view>

namespace nimbrell {

// Writes the message and a line feed to standard error and aborts.
[[noreturn]] void fail(std::string_view message);

}  // namespace nimbrell
