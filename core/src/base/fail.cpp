/*
 * Reports a fatal message, then ends the process.
 */
#include "base/fail.h"

#include <cstdio>
#include <cstdlib>

namespace nimbrell {

void fail(std::string_view message) {
  // The precision bounds the read: a view may lack a terminating null.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace nimbrell
