// The live preview's render target: one per preview view, a half-float picture
// that the sky shader renders into only when something that shows in it changed,
// and the descriptor set the blit draws it with.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/vk.h"
#include "kesp/model.h"

namespace nimbrell::gpu {

inline constexpr std::uint8_t kPreviewLook = 0;   // the camera's view
inline constexpr std::uint8_t kPreviewStrip = 1;  // the six faces side by side

// What a caller asks the preview to show.
struct PreviewView {
  float yaw = 0;     // degrees, turning from +Z toward +X
  float pitch = 0;   // degrees above the horizon (drawn limited to ±89)
  float fov = 90;    // vertical field of view in degrees (drawn limited to 10..170)
  std::uint8_t mode = kPreviewLook;
  std::uint32_t width = 1;    // the picture in pixels; 0 counts as 1
  std::uint32_t height = 1;
  std::uint32_t samples = 2;  // a side per pixel
  std::uint32_t march = 2;    // the terrain march fineness (drawn limited to 1..64)
};

// The key of the picture a target holds. Floats compare as floats (a NaN never
// matches); the rest as given, before any limiting.
struct PreviewKey {
  kesp::Preset preset;
  float yaw = 0;
  float pitch = 0;
  float fov = 0;
  std::uint32_t samples = 0;
  std::uint8_t mode = 0;
  std::uint32_t march = 0;
  bool operator==(const PreviewKey&) const = default;
};

class PreviewTarget {
 public:
  // The three buffers at their largest sizes; no picture yet.
  static GpuResult<PreviewTarget> create(Device& device);

  PreviewTarget(PreviewTarget&&) noexcept = default;
  PreviewTarget& operator=(PreviewTarget&&) noexcept = default;

  std::optional<PreviewKey> last_rendered;  // what the picture shows, or nothing
  Buffer params;                            // "preview params", 256 bytes
  Buffer layers;                            // "preview layers", 32 records
  Buffer palette;                           // "preview palette", 256 colours
  std::uint32_t width = 0;                  // the picture's size; 0 before the first
  std::uint32_t height = 0;
  Image image;                              // "preview", with its view
  DescriptorSet set;                        // "preview", for render_main
  DescriptorSet blit_set;                   // "blit", made by Blit::prepare

 private:
  PreviewTarget() = default;
};

}  // namespace nimbrell::gpu
