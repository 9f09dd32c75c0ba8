#include "gpu/preview_target.h"

#include <algorithm>
#include <cmath>

#include "gpu/renderer.h"

namespace nimbrell::gpu {

std::uint32_t preview_slice_rows(double budget_seconds, double seconds_per_unit,
                                 std::uint32_t width, std::uint32_t samples, std::uint32_t march) {
  const double ss = std::max<std::uint32_t>(samples, 1);
  const double row = std::max<std::uint32_t>(width, 1) * ss * ss * march_fineness(march);
  const double rows = seconds_per_unit > 0 ? budget_seconds / (seconds_per_unit * row)
                                           : static_cast<double>(kFrameBandBudget) / row;
  // Past a million rows every picture is one slice; the limit keeps the cast defined.
  const double whole = std::floor(std::clamp(rows, 0.0, double{1 << 20}) / 8) * 8;
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(whole), 8);
}

GpuResult<PreviewTarget> PreviewTarget::create(Device& device) {
  constexpr VkBufferUsageFlags kWritten = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  PreviewTarget target;
  target.device_ = &device;
  auto params = device.buffer("preview params", sizeof(Params),
                              VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | kWritten, Memory::device);
  if (!params) return params.error();
  auto layers = device.buffer("preview layers", sizeof(Layer) * LAYER_SLOTS,
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | kWritten, Memory::device);
  if (!layers) return layers.error();
  auto palette = device.buffer("preview palette", sizeof(PaletteEntry) * kMostPaletteColours,
                               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | kWritten, Memory::device);
  if (!palette) return palette.error();
  auto stopwatch = Stopwatch::create(device);
  if (!stopwatch) return stopwatch.error();
  target.params = std::move(params.value());
  target.layers = std::move(layers.value());
  target.palette = std::move(palette.value());
  target.stopwatch_ = std::move(stopwatch.value());
  return target;
}

void PreviewTarget::swap_in() {
  std::swap(image, next_.image);
  std::swap(set, next_.set);
  std::swap(blit_set, next_.blit_set);
  width = image.width();
  height = image.height();
  last_rendered = std::move(next_.key);
  next_.key.reset();
  next_.upload.reset();
  next_.row = 0;
}

}  // namespace nimbrell::gpu
