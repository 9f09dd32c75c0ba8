// The kinds' own rows of the selected layer's editor grid, one overload per kind,
// and what follows the grid. Drawn inside the grid that `layer_editor` opens.
#pragma once

#include "kesp/model.h"

namespace nimbrell::ui::panel::detail {

void kind_rows(kesp::Gradient&);
void kind_rows(kesp::Light&);
void kind_rows(kesp::Band&);
void kind_rows(kesp::Noise&);
void kind_rows(kesp::Sun&);
void kind_rows(kesp::Clouds&);
void kind_rows(kesp::Haze&);
void kind_rows(kesp::Terrain&);
void kind_rows(kesp::Water&);
void kind_rows(kesp::Lava&);
void kind_rows(kesp::Stars&);
void kind_rows(kesp::Nebula&);
void kind_rows(kesp::Galaxy&);
void kind_rows(kesp::Planet&);
void kind_rows(kesp::Calibration&);

// The gradient's stops: one row each, then "Add a stop".
void stops_grid(kesp::Gradient& gradient);

// The light's and the sun's "Glow": a halo's strength (0 to 1) and reach (0 to
// 180 degrees), written back together.
void glow_pair(kesp::Glow& glow);

}  // namespace nimbrell::ui::panel::detail
