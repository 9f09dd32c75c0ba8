// A log of the window's frames for measuring, behind the environment variable
// NIMBRELL_FRAME_LOG=FILE: one line a frame, "START DURATION GPU", the frame's
// start in milliseconds since the log opened, its duration in milliseconds (its
// presentation included), and 1 when the frame submitted work of the sky (a slice
// of the preview's picture, an export's work), else 0. Each line is flushed as it
// is written, so the log can be read while the program runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace nimbrell::app {

class FrameLog {
 public:
  using Clock = std::chrono::steady_clock;

  // The log the environment asks for, or nothing (unset, empty, or a file that
  // cannot be opened, which is said on the standard error stream).
  static std::optional<FrameLog> from_environment();

  void frame(Clock::time_point start, Clock::duration took, bool gpu);

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  Clock::time_point origin_ = Clock::now();
};

}  // namespace nimbrell::app
