// The image-based lighting's three files, for nimbrell-cli ibl and render --ibl:
// {stem}-specular.ktx2 (the GGX chain, level 0 the sharp sky), {stem}-irradiance.ktx2
// and {stem}-lighting.json (as render --lighting writes it).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/renderer.h"
#include "kesp/model.h"
#include "light/ibl.h"
#include "light/lighting.h"

namespace nimbrell::cli {

// The three paths of `stem`: specular, irradiance, lighting.
std::array<std::string, 3> ibl_paths(std::string_view stem);

// An output's path without its extension: "out/sky.png" gives "out/sky"; a name
// without one ("sky", ".hidden") stays as it is.
std::string stem_of(std::string_view path);

// Bakes the maps and the lighting of `preset` and writes the three files of
// `stem` (the KTX2 files at Zstandard `zstd`, 0 for none), with progress on
// standard error after `label`, and "Wrote …" on standard output. Returns the
// exit status; errors are one line, "nimbrell-cli {command}: …" or "{path}: …".
int write_ibl(const std::shared_ptr<gpu::Renderer>& renderer, const kesp::Preset& preset,
              const light::IblSettings& settings, const light::LightingSettings& lighting,
              std::string_view stem, int zstd, std::string_view command, std::string_view label);

}  // namespace nimbrell::cli
