// A finished strip written in an export's layout: the strip itself, the six
// faces as files of their own, or the horizontal cross. Every face keeps the
// pixels the strip holds (its dither included), placed as the layout says.
#pragma once

#include <string_view>

#include "base/result.h"
#include "export/exported.h"
#include "export/settings.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

// The cross's cell of each face, (column, row) in units of N: -X, +Z, +X, -Z
// across the middle row, +Y above +Z, -Y below it.
inline constexpr std::array<std::array<std::uint32_t, 2>, 6> kCrossCells = {{
    {2, 1},  // +X
    {0, 1},  // -X
    {1, 0},  // +Y
    {1, 2},  // -Y
    {1, 1},  // +Z
    {3, 1},  // -Z
}};

// The face each file of the faces layout holds when mirrored in X: the world
// seen through x -> -x swaps +X and -X, and flips every face left to right.
inline constexpr std::array<std::uint32_t, 6> kMirroredFace = {1, 0, 2, 3, 4, 5};

// The files of `strip` in `settings`' layout, `name` being the strip's proposed
// file name: one file of that name (strip, cross), or six named by
// face_file_names (faces), mirrored in X with settings.mirror_x (each file then
// holds kMirroredFace's face flipped left to right: toward (x, y, z) it shows
// what the strip shows toward (-x, y, z)). The
// cross's unused cells are zero. The strip already holds its tone (Strip::make
// takes settings.tone(), as LayoutWriter applies it). The error is the writer's.
// The equirect layout is no strip's: asking for it is a caller's error.
Result<Exported, std::string> encode_layout(const strip::Strip& strip,
                                            const ExportSettings& settings, std::string_view name);

}  // namespace nimbrell::exporting
