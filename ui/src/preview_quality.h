// When the preview drops to its interactive quality (half the resolution, one
// sample, march 1): only once the picture actually changes while the user
// interacts (a button held anywhere, the picture dragged), and back to the full
// quality on release only if it did. A click that changes nothing (on the menu
// bar, a button, a field left as it was) so renders nothing at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kesp/model.h"
#include "preview_mode.h"

namespace nimbrell::ui {

// What the preview's picture shows in a frame, apart from its quality.
struct PictureShown {
  std::shared_ptr<const kesp::Preset> preset;  // the editor's `shown`
  float yaw = 0, pitch = 0, fov = 0;
  PreviewMode mode = PreviewMode::look;
  std::uint32_t march = 0;
  float width = 0, height = 0;  // the picture's rectangle in points
  bool operator==(const PictureShown& other) const;
};

class PreviewQuality {
 public:
  // One frame: whether the user interacts and what the picture shows; true when
  // this frame's picture is drawn at the interactive quality.
  bool interactive(bool interacting, const PictureShown& now);

 private:
  std::optional<PictureShown> anchor_;  // the picture as the interaction began
  bool changed_ = false;                // it changed since
};

}  // namespace nimbrell::ui
