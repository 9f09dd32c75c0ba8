// The ground's kinds' rows: terrain, water and lava.
#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel::detail {

// Edits the land and what fills it, a lone number at a time through references into the layer.
// Where two numbers make one feature (terraces, dunes, basin, lava's light), an edit of either
// sends both through a `fit_` function and writes both back. A frame without an edit leaves such a
// pair as it was, even an "off" pair of zeros. Lengths in metres use controls that `metres` makes
// from the present value and a limit; the other controls have fixed ranges. The grid must already
// be open when these rows are drawn.
void kind_rows(kesp::Terrain& terrain) {
  row("Scale", "The largest hills' size, metres. The map repeats every 8 of them, to the horizon.");
  // With a scale of 500 the map repeats every 4000 metres, so this changes the whole map's size as
  // well as the hills'.
  drag("##scale", terrain.scale, metres(terrain.scale, 1));
  row("Height", "The highest peak above the lowest valley, metres.");
  drag("##height", terrain.height, metres(terrain.height, 1));
  row("Detail");
  slider_whole("##detail", terrain.detail, 1, 8);
  row("Seed", "Added to the preset's seed: other land.");
  seed_field("##seed", terrain.seed);
  row("Ridges", "0 rolling hills, 1 sharp ridged mountains.");
  slider("##ridges", terrain.ridges, 0, 1);
  row("Power",
      "The heights raised to this: above 1 flat valleys and steep peaks, below 1 plateaus.");
  // A power of 1 leaves the heights alone; a height of 0.5 becomes 0.25 at a power of 2 and about
  // 0.71 at 0.5. The range starts above 0, as any height raised to 0 is 1, which would be flat
  // land.
  slider("##power", terrain.power, 0.2f, 5);

  row("Terraces", "Steps (0 none) and how soft their edges are: canyons and mesas.");
  {
    float width = item_width(2);
    ImGui::SetNextItemWidth(width);
    // Two controls rather than one `drag_pair`, as the steps are a whole number and the softness
    // is not. Both are drawn before either result is looked at, so the row stays complete during
    // an edit.
    auto steps = whole_drag_value("##steps", terrain.terrace_steps, 0, 64, 0.1f);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    auto softness =
        drag_value("##terrace softness", terrain.terrace_softness, {0, 1, 0.005f, "%.2f"});
    if (steps || softness) {
      // The number that was not touched is taken from the layer: steps dragged from 0 to 5 beside
      // a softness of 0.3 go in as 5 and 0.3.
      Terrace fitted = fit_terrace({steps.value_or(terrain.terrace_steps),
                                    softness.value_or(terrain.terrace_softness)});
      terrain.terrace_steps = fitted.steps;
      terrain.terrace_softness = fitted.softness;
    }
  }

  row("Craters", "Bowls with raised rims, 0 none: a moon.");
  slider("##craters", terrain.craters, 0, 1);

  row("Dunes",
      "Wind-blown ridges with sharp crests: how far apart in metres, and how high (0 none to "
      "1 as high as the hills).");
  // An edit of the height alone can change the spacing too: on land without dunes, raising the
  // height from 0 to 0.3 also writes a spacing of 1.
  if (auto edited = drag_pair("##dunes spacing", terrain.dunes_spacing,
                              metres(terrain.dunes_spacing, 1), "##dunes height",
                              terrain.dunes_height, {0, 1, 0.005f, "%.2f"})) {
    // The "off" spacing of 0 comes back at the reader's smallest, 1.
    Dunes fitted = fit_dunes({(*edited)[0], (*edited)[1]});
    terrain.dunes_spacing = fitted.spacing;
    terrain.dunes_height = fitted.height;
  }

  row("Basin",
      "Lowers the land round the eye: a radius in metres, and how far down (0 to 1). A valley "
      "to stand in.");
  if (auto edited = drag_pair("##basin radius", terrain.basin_radius,
                              metres(terrain.basin_radius, 0), "##basin depth",
                              terrain.basin_depth, {0, 1, 0.005f, "%.2f"})) {
    Basin fitted = fit_basin({(*edited)[0], (*edited)[1]});
    terrain.basin_radius = fitted.radius;
    terrain.basin_depth = fitted.depth;
  }

  row("Eye", "The eye's height above the ground (or the water) under it, metres.");
  drag("##eye", terrain.eye, metres(terrain.eye, 0));
  row("Low", "The valleys' colour.");
  paint_editor("##low", terrain.low);
  row("High", "The heights' colour.");
  paint_editor("##high", terrain.high);
  row("Cliff", "Bare rock where it is steep.");
  paint_editor("##cliff", terrain.cliff);
  row("Cliffs", "How steep before the rock shows, degrees.");
  drag("##cliffs", terrain.cliffs, {0, 90, 0.2f, "%.2f°"});
  row("Snow");
  paint_editor("##snow", terrain.snow);
  row("Snowline", "Where the snow starts, 0 to 1 of the height: 1 none.");
  // A share of the height, not metres: on land 400 metres high, 0.75 starts the snow 300 metres
  // above the lowest valley.
  slider("##snowline", terrain.snowline, 0, 1);
  row("Grain", "Colour variation and small bumps over the land.");
  slider("##grain", terrain.grain, 0, 1);
  row("Ambient", "How much the sky lights the shadows: 0 black.");
  drag("##ambient", terrain.ambient, {0, 10, 0.01f, "%.2f"});
}

void kind_rows(kesp::Water& water) {
  row("Level", "Metres above the lowest valley.");
  // The level counts from the lowest valley as 0, and the negative limit lets it sink below that,
  // under all the land.
  drag("##level", water.level, metres(water.level, -100000));
  row("Colour", "Its depths, seen looking down into it.");
  paint_editor("##colour", water.color);
  row("Mirror",
      "How much it mirrors looking down; it always mirrors more at a glancing angle.");
  slider("##mirror", water.mirror, 0, 1);
  row("Ripples");
  slider("##ripples", water.ripples, 0, 1);
}

void kind_rows(kesp::Lava& lava) {
  row("Level", "Metres above the lowest valley.");
  drag("##level", lava.level, metres(lava.level, -100000));
  row("Glow", "The molten rock's colour, usually past white.");
  paint_editor("##glow", lava.color);
  row("Crust");
  paint_editor("##crust", lava.crust);
  row("Scale", "The crust's plates' size, metres.");
  drag("##scale", lava.scale, metres(lava.scale, 1));
  row("Light",
      "The light it throws on the land: how strong, and how high it reaches in metres.");
  if (auto edited = drag_pair("##light strength", lava.glow.strength, {0, 10, 0.01f, "%.2f"},
                              "##light reach", lava.glow.reach, metres(lava.glow.reach, 0))) {
    // The same `fit_glow` as for a halo, but with room for a strength of 10 and a reach of 100000,
    // as this reach is a height in metres and not an angle.
    lava.glow = fit_glow({(*edited)[0], (*edited)[1]}, 10, 100000);
  }
}

}  // namespace nimbrell::ui::panel::detail
