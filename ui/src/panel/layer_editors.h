// The selected layer's editor grid beyond the rows every kind has: the kind's own
// rows, drawn from the catalogue of layer fields (kesp/catalogue.h), and what
// follows the grid. Drawn inside the grid that `layer_editor` opens.
#pragma once

#include "kesp/model.h"

namespace nimbrell::ui::panel::detail {

// The rows every layer has: "Opacity" and "Blend".
void layer_rows(kesp::Layer& layer);

// The "Toward" row of the kinds that have one; false for the others.
bool toward_row(kesp::Body& body);

// The kind's own rows, in its order; `toward` is not among them.
void kind_rows(kesp::Body& body);

// The gradient's stops: one row each, then "Add a stop".
void stops_grid(kesp::Gradient& gradient);

}  // namespace nimbrell::ui::panel::detail
