// The crunch palette: a few colours made from a preset's own colours before
// rendering, for the retro look (few colours, ordered dither, big square pixels).
#pragma once

#include <cstdint>
#include <vector>

#include "kesp/model.h"

namespace nimbrell::crunch {

// A colour in OKLab (Ottosson 2020): l the lightness from 0 (black) to 1 (white).
struct Oklab {
  float l = 0;
  float a = 0;
  float b = 0;
  bool operator==(const Oklab&) const = default;
};

// The palette for `colours` colours (clamped to 2..256) of the preset's visible
// layers: first a column of greys from black to white (a = b = 0 exactly,
// darkest first), then one column per chosen hue (darkest first), every column
// with the same number of lightness steps. Hues are taken from the layers'
// paints (their sRGB bytes only, never the intensity), the most colourful first
// and each next one the hue farthest from those chosen, at least 0.35 radians
// apart; near-greys (chroma 0.03 or less) give no hue. The list holds at most
// `colours` entries, sometimes fewer. The number of greys is the number of
// lightness steps, so the step between greys is 1 / (greys - 1).
// Pure: reads the preset, allocates the result, nothing else.
std::vector<Oklab> palette(const kesp::Preset& preset, std::uint32_t colours);

}  // namespace nimbrell::crunch
