// What the file writers return: a whole file's bytes in memory, or why it could
// not be made. Saving the bytes is the host's job.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/result.h"

namespace nimbrell {

using Bytes = std::vector<std::uint8_t>;
using Encoded = Result<Bytes, std::string>;

// The error of a writer (or a strip) whose memory could not be allocated.
inline constexpr const char* kNoMemory = "not enough memory";

// Runs a writer's work, turning a failed allocation into the kNoMemory error.
template <typename Work>
Encoded or_no_memory(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  } catch (const std::length_error&) {
    return std::string(kNoMemory);
  }
}

}  // namespace nimbrell
