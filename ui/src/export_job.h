// The export in progress: its own copies of the preset and the settings, the
// strip the faces are laid into, and the one face on its way back from the GPU.
#pragma once

#include <cstdint>
#include <optional>

#include "export_settings.h"
#include "gpu/renderer.h"
#include "kesp/model.h"
#include "strip/strip.h"

namespace nimbrell::ui {

struct ExportJob {
  strip::Strip strip;                         // six faces side by side, zero-filled at start
  kesp::Preset preset;                        // as it was when the export started
  ExportSettings settings;                    // likewise
  std::uint32_t face = 0;                     // faces laid in so far, 0 to 6
  bool done = false;                          // all six are in; encoding comes next
  std::optional<gpu::FaceReadback> readback;  // the face being rendered
};

}  // namespace nimbrell::ui
