// The sky's lighting as JSON, for nimbrell-cli light and render --lighting.
#pragma once

#include <optional>
#include <string>

#include "gpu/renderer.h"
#include "kesp/model.h"
#include "light/lighting.h"

namespace nimbrell::cli {

// The preset's lighting JSON, computed on `renderer`; on failure writes
// "nimbrell-cli {command}: {error}" to standard error and returns nothing.
std::optional<std::string> lighting_text(gpu::Renderer& renderer, const kesp::Preset& preset,
                                         const light::LightingSettings& settings,
                                         std::string_view command);

}  // namespace nimbrell::cli
