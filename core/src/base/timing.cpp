#include "base/timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nimbrell {

namespace {

using Clock = std::chrono::steady_clock;

// The first mark's time, the origin of every line.
Clock::time_point origin() {
  static const Clock::time_point start = Clock::now();
  return start;
}

}  // namespace

bool timing_enabled() {
  static const bool enabled = std::getenv("NIMBRELL_TIMING") != nullptr;
  return enabled;
}

void timing_mark(std::string_view what) {
  if (!timing_enabled()) return;
  const Clock::time_point start = origin();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // One fprintf a line, so lines from two threads never interleave.
  const std::string text(what);
  std::fprintf(stderr, "timing: %.3f %s\n", seconds, text.c_str());
}

}  // namespace nimbrell
