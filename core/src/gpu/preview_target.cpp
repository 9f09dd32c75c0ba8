#include "gpu/preview_target.h"

#include <algorithm>
#include <cmath>

#include "gpu/renderer.h"

namespace nimbrell::gpu {

PreviewSlice preview_slice(double budget_seconds, double seconds_per_unit, std::uint32_t width,
                           std::uint32_t samples, std::uint32_t march) {
  width = std::max<std::uint32_t>(width, 1);
  const double ss = std::max<std::uint32_t>(samples, 1);
  const double pixel = ss * ss * march_fineness(march);
  const double units = budget_seconds <= 0   ? 0
                       : seconds_per_unit > 0 ? budget_seconds / seconds_per_unit
                                              : static_cast<double>(kFrameBandBudget);
  // Multiples of 8 (the workgroup's side); past a million every picture is one
  // slice, and the limit keeps the casts defined.
  auto eights = [](double count) {
    return static_cast<std::uint32_t>(std::floor(std::clamp(count, 0.0, double{1 << 20}) / 8) * 8);
  };
  const std::uint32_t rows = eights(units / (pixel * width));
  if (rows >= 8) return {rows, width};
  // A span narrower than kSliceColumns leaves most of a CPU device's threads
  // idle (one workgroup each): its time would say the picture costs more than it
  // does, and the slices would shrink further.
  const std::uint32_t least = std::min(width, kSliceColumns);
  return {8, std::clamp(eights(units / (pixel * 8)), least, width)};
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
  next_.column = 0;
}

}  // namespace nimbrell::gpu
