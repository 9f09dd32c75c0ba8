// How long GPU work took, measured on the GPU: two timestamps around commands
// recorded into a command buffer, read back later without ever waiting. On a
// device whose queue keeps no timestamps the stopwatch reads nothing.
#pragma once

#include <optional>

#include "gpu/owned.h"
#include "gpu/vk.h"

namespace nimbrell::gpu {

class Stopwatch {
 public:
  Stopwatch() = default;
  // A query pool of two timestamps, or an empty stopwatch where the device's
  // queue has none. Errors: out of memory.
  static GpuResult<Stopwatch> create(Device& device);

  Stopwatch(Stopwatch&& other) noexcept { *this = std::move(other); }
  Stopwatch& operator=(Stopwatch&& other) noexcept;
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;
  // Submitted work may still write the pool: it goes to the deletion list.
  ~Stopwatch();

  // Record around the work to time, outside a render pass. A later start()
  // forgets a measurement not yet read.
  void start(CommandBuffer& commands);
  void stop(CommandBuffer& commands);

  // The seconds between start and stop once the GPU has run both (and the buffer
  // was submitted), once; nothing before that or after it was read.
  std::optional<double> seconds();

  explicit operator bool() const { return static_cast<bool>(pool_); }

 private:
  Device* device_ = nullptr;  // outlives the stopwatch
  QueryPool pool_;
  double period_ = 1;       // nanoseconds a tick
  std::uint64_t mask_ = 0;  // the timestamps' valid bits
  // Set once the buffer holding start() and stop() was submitted; shared with
  // its on_submitted action, which may outlive a moved-from stopwatch.
  std::shared_ptr<bool> armed_ = std::make_shared<bool>(false);
};

}  // namespace nimbrell::gpu
