#pragma once

#include <cstdint>

namespace nimbrell::ui {

// How the preview shows the box: looking round from the eye, or the six faces
// side by side as the export lays them out.
enum class PreviewMode : std::uint8_t { look = 0, strip = 1 };

}  // namespace nimbrell::ui
