// The live preview's render target: one per preview view, a half-float picture
// that the sky shader renders into only when something that shows in it changed,
// and the descriptor set the blit draws it with.
//
// A picture that costs more than a frame's budget is rendered in slices (bands of
// rows, or parts of a band of 8 rows where a whole one costs more), one slice a
// frame, into a second picture (`next`) while the blit keeps drawing
// the last finished one; the two swap when the new one is complete. Asking for
// another picture abandons an unfinished one. The budget holds GPU time: each
// slice is timed on the GPU, and the next slice's rows follow from the time a row
// took.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/scene_upload.h"
#include "gpu/stopwatch.h"
#include "gpu/vk.h"
#include "kesp/model.h"

namespace nimbrell::gpu {

inline constexpr std::uint8_t kPreviewLook = 0;   // the camera's view
inline constexpr std::uint8_t kPreviewStrip = 1;  // the six faces side by side

// GPU time a frame's slice of the preview may take: on the software driver a
// frame then stays near 50 ms with the interface's own work.
inline constexpr double kPreviewSliceSeconds = 0.04;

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
  // An unfinished picture is completed before another one starts (while the
  // user drags: each move would abandon the picture before it shows, and the view
  // would stand still until the drag ends). Not part of the picture's key.
  bool finish_first = false;
};

// The key of a picture. Floats compare as floats (a NaN never matches); the rest
// as given, before any limiting, but the size as drawn (0 counting as 1).
struct PreviewKey {
  kesp::Preset preset;
  float yaw = 0;
  float pitch = 0;
  float fov = 0;
  std::uint32_t samples = 0;
  std::uint8_t mode = 0;
  std::uint32_t march = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreviewKey&) const = default;
};

// The size of the next slice of a picture `width` pixels wide: as many whole rows
// as the budget allows at `seconds_per_unit` (GPU seconds per pixel × samples² ×
// march; 0 when nothing was measured yet, which allows kFrameBandBudget units), a
// multiple of 8; or, where 8 rows cost more than that, 8 rows of as many columns
// as it allows, a multiple of 8 and at least kSliceColumns (or the width). A
// budget of 0 gives the least slice.
inline constexpr std::uint32_t kSliceColumns = 128;  // 16 workgroups
struct PreviewSlice {
  std::uint32_t rows = 8;
  std::uint32_t columns = 8;  // the picture's width for whole rows
};
PreviewSlice preview_slice(double budget_seconds, double seconds_per_unit, std::uint32_t width,
                           std::uint32_t samples, std::uint32_t march);

class PreviewTarget {
 public:
  // The three buffers at their largest sizes; no picture yet. The device must
  // outlive the target.
  static GpuResult<PreviewTarget> create(Device& device);

  PreviewTarget(PreviewTarget&&) noexcept = default;
  PreviewTarget& operator=(PreviewTarget&&) noexcept = default;

  // The finished picture that the blit draws.
  std::optional<PreviewKey> last_rendered;  // what `image` shows, or nothing
  std::uint32_t width = 0;                  // `image`'s size; 0 before the first
  std::uint32_t height = 0;
  Image image;                              // "preview", with its view
  DescriptorSet set;                        // "preview", render_main's over `image`
  DescriptorSet blit_set;                   // "blit", made by Blit::prepare

  // The blocks of the picture being rendered.
  Buffer params;   // "preview params", 256 bytes
  Buffer layers;   // "preview layers", 32 records
  Buffer palette;  // "preview palette", 256 colours

  // GPU time a frame's slice may take; 0 renders the least slices.
  double slice_seconds = kPreviewSliceSeconds;

  // Whether a picture is being rendered in slices (the caller keeps frames coming).
  bool rendering() const { return next_.key.has_value(); }
  // Rows of that picture rendered so far, and columns of the band of 8 rows after
  // them.
  std::uint32_t rows_done() const { return next_.key ? next_.row : 0; }
  std::uint32_t columns_done() const { return next_.key ? next_.column : 0; }

 private:
  friend class Renderer;
  PreviewTarget() = default;

  struct Next {
    std::optional<PreviewKey> key;  // the picture being rendered, or nothing
    std::optional<SceneUpload> upload;
    std::uint32_t row = 0;          // its first row not yet rendered
    std::uint32_t column = 0;       // in that band of 8 rows, its first column not yet rendered
    Image image;                    // rendered into; becomes `image` when done
    DescriptorSet set;
    DescriptorSet blit_set;         // the blit's set from when it was shown
  };
  // Makes the finished picture the one shown; the shown one is kept for the next.
  void swap_in();

  Device* device_ = nullptr;
  Next next_;
  Stopwatch stopwatch_;            // times each slice
  std::uint64_t timed_units_ = 0;  // pixel × samples² × march of the slice timed
  double seconds_per_unit_ = 0;    // the estimate; 0 before the first measurement
};

}  // namespace nimbrell::gpu
