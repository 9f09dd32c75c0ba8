/*
 * Times GPU work with two timestamp queries: start() resets both and writes the first, stop()
 * writes the second, and seconds() converts the difference. A flag set on submission keeps
 * seconds() from reading queries whose reset was never submitted. Without a query pool these three
 * do nothing.
 */
#include "gpu/stopwatch.h"

#include <vector>

namespace nimbrell::gpu {

GpuResult<Stopwatch> Stopwatch::create(Device& device) {
  Stopwatch out;
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device.physical(), &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device.physical(), &count, families.data());
  const std::uint32_t bits =
      device.queue_family() < count ? families[device.queue_family()].timestampValidBits : 0;
  out.device_ = &device;
  if (bits == 0) return out;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case; 36 valid bits give 2^36 -
  // 1.
  out.mask_ = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  out.period_ = out.device_->properties().limits.timestampPeriod;
  VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = 2;
  VkQueryPool pool = VK_NULL_HANDLE;
  VkResult made = vkCreateQueryPool(out.device_->handle(), &info, nullptr, &pool);
  if (made != VK_SUCCESS) return error_of(made, "the stopwatch's query pool");
  out.pool_ = QueryPool(out.device_->handle(), pool);
  return out;
}

// Swapping leaves the old pool to other, whose destructor retires it, and keeps each flag with the
// pool it speaks for.
Stopwatch& Stopwatch::operator=(Stopwatch&& other) noexcept {
  std::swap(device_, other.device_);
  std::swap(pool_, other.pool_);
  std::swap(period_, other.period_);
  std::swap(mask_, other.mask_);
  std::swap(armed_, other.armed_);
  return *this;
}

Stopwatch::~Stopwatch() {
  if (pool_) device_->retire(std::move(pool_));
}

void Stopwatch::start(CommandBuffer& commands) {
  if (!pool_) return;
  *armed_ = false;
  vkCmdResetQueryPool(commands.handle(), pool_.handle(), 0, 2);
  vkCmdWriteTimestamp(commands.handle(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool_.handle(), 0);
}

void Stopwatch::stop(CommandBuffer& commands) {
  if (!pool_) return;
  vkCmdWriteTimestamp(commands.handle(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_.handle(), 1);
  commands.on_submitted([armed = armed_] { *armed = true; });
}

std::optional<double> Stopwatch::seconds() {
  if (!pool_ || !*armed_) return std::nullopt;
  std::uint64_t ticks[2] = {};
  // No wait flag is passed, so unfinished queries return VK_NOT_READY at once and the flag stays
  // set for a later try.
  VkResult got = vkGetQueryPoolResults(device_->handle(), pool_.handle(), 0, 2, sizeof ticks, ticks,
                                       sizeof ticks[0], VK_QUERY_RESULT_64_BIT);
  if (got != VK_SUCCESS) return std::nullopt;  // not ready yet (or the device was lost)
  *armed_ = false;
  // The outer mask absorbs a wrap of the counter: with 36 bits, a start at 2^36 - 100 and a stop
  // at 50 give 150 ticks.
  const std::uint64_t elapsed = ((ticks[1] & mask_) - (ticks[0] & mask_)) & mask_;
  return static_cast<double>(elapsed) * period_ * 1e-9;
}

}  // namespace nimbrell::gpu
