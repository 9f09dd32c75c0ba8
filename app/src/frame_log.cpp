/*
 * Opens the log named by the environment and appends one line a frame, timed from origin_, which
 * is set when the log object is made.
 */
#include "frame_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nimbrell::app {

std::optional<FrameLog> FrameLog::from_environment() {
  const char* path = std::getenv("NIMBRELL_FRAME_LOG");
  if (!path || !*path) return std::nullopt;
  FrameLog log;
  // Mode "w" empties a log left by an earlier run.
  log.file_.reset(std::fopen(path, "w"));
  if (!log.file_) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return std::nullopt;
  }
  return log;
}

void FrameLog::frame(Clock::time_point start, Clock::duration took, bool gpu) {
  using Ms = std::chrono::duration<double, std::milli>;
  std::fprintf(file_.get(), "%.3f %.3f %d\n", Ms(start - origin_).count(), Ms(took).count(),
               gpu ? 1 : 0);
  std::fflush(file_.get());
}

}  // namespace nimbrell::app
