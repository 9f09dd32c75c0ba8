// The sky's kinds' rows: sun, clouds and haze.
#include "panel/controls.h"
#include "panel/layer_editors.h"

namespace nimbrell::ui::panel::detail {

// Edits what hangs over the land: nearly all of these controls write straight into the layer's
// field, one row to a field. The exception is the sun's halo, a pair that `glow_pair` fits as a
// whole before it is stored. Rows appear in the order of the calls, inside a grid that is already
// open.
void kind_rows(kesp::Sun& sun) {
  row("Radius");
  drag("##radius", sun.size, {0, 90, 0.2f, "%.2f°"});
  row("Softness", "How wide its edge's fade is, degrees: 0 sharp.");
  drag("##softness", sun.softness, {0, 90, 0.2f, "%.2f°"});
  row("Glow", "A halo round it: how strong (0 none) and how far it reaches, degrees.");
  glow_pair(sun.glow);
  row("Colour", "The disc's colour and intensity: a sun is far brighter than white.");
  paint_editor("##colour", sun.color);
  row("Light", "How strongly it lights the land and the clouds, times its colour.");
  drag("##light", sun.light, {0, 100, 0.01f, "%.2f"});
}

void kind_rows(kesp::Clouds& clouds) {
  row("Height", "Metres above the eye. The lower against their size, the flatter the sky looks.");
  drag("##height", clouds.height, metres(clouds.height, 1));
  row("Scale", "A cloud's size, metres.");
  drag("##scale", clouds.scale, metres(clouds.scale, 1));
  row("Cover", "How much of the sky they cover.");
  slider("##cover", clouds.cover, 0, 1);
  row("Softness");
  slider("##softness", clouds.softness, 0, 1);
  row("Detail");
  slider_whole("##detail", clouds.detail, 1, 8);
  row("Seed", "Added to the preset's seed: other clouds.");
  seed_field("##seed", clouds.seed);
  row("Lit", "Their colour where the sun lights them.");
  // The lit side is kept in `color` and the shaded side in `shade`, so the two rows together give
  // a cloud its depth.
  paint_editor("##lit", clouds.color);
  row("Shade", "Their shaded side.");
  paint_editor("##shade", clouds.shade);
}

void kind_rows(kesp::Haze& haze) {
  row("Colour");
  paint_editor("##colour", haze.color);
  row("Density", "How thick it is at the lowest valley, per kilometre: 0.1 thin, 1 thick.");
  drag("##density", haze.density, {0, 100, 0.002f, "%.3f"});
  row("Height", "How fast it thins upward: metres in which it falls to a third.");
  // With a density of 0.3 at the lowest valley and a height of 200, about 0.1 is left 200 metres
  // up and about 0.03 at 400.
  drag("##height", haze.height, metres(haze.height, 1));
  row("Sun", "How much it glows toward the sun.");
  slider("##sun", haze.sun, 0, 1);
}

}  // namespace nimbrell::ui::panel::detail
