// The deep-space kinds' rows: stars, nebula, galaxy and planet.
#include <array>

#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel::detail {
namespace {

// Draws the rows for what lies far beyond the land. Stars, nebula and galaxy are plain lists of
// controls that write into the layer as they are moved. The planet is less regular: its chosen
// surface decides the names of two colour rows, one row holds a number and a colour side by side,
// and the three ring numbers are gathered first and stored together through `fit_rings`. As in the
// other kinds' rows, an open grid is needed.
constexpr std::array<const char*, 4> kSurfaceLabels = {"Rock", "Gas", "Ice", "Lava"};

}  // namespace

void kind_rows(kesp::Stars& stars) {
  row("Density", "How many: thousands of stars over the whole sky.");
  // The number is in thousands: 2.5 is shown as "2.500 k" and means 2500 stars.
  drag("##density", stars.density, {0.001f, 1000, 0.05f, "%.3f k"});
  row("Size",
      "The brightest stars' radius, degrees. None is ever smaller than a pixel: a faint star "
      "dims instead.");
  drag("##size", stars.size, {0, 10, 0.002f, "%.3f°"});
  row("Brightness", "The brightest stars' intensity.");
  drag("##brightness", stars.brightness, {0, 1000, 0.05f, "%.2f"});
  row("Spikes", "How many of the brightest have spikes.");
  slider("##spikes", stars.spikes, 0, 1);
  row("Seed", "Added to the preset's seed: other stars.");
  seed_field("##seed", stars.seed);
  row("Warm", "The coolest stars' colour.");
  paint_editor("##warm", stars.warm);
  row("Cool", "The hottest stars' colour.");
  paint_editor("##cool", stars.cool);
}

void kind_rows(kesp::Nebula& nebula) {
  row("Scale", "How many clouds go round the sky: 1 one huge one, 10 many.");
  drag("##scale", nebula.scale, {0.01f, 1000, 0.02f, "%.2f"});
  row("Detail");
  slider_whole("##detail", nebula.detail, 1, 8);
  row("Seed", "Added to the preset's seed: another nebula.");
  seed_field("##seed", nebula.seed);
  row("Warp", "How much the gas is swirled.");
  slider("##warp", nebula.warp, 0, 4);
  row("Cover", "How much of the sky it fills.");
  slider("##cover", nebula.cover, 0, 1);
  row("Dust", "Dark lanes through it, hiding what is behind.");
  slider("##dust", nebula.dust, 0, 1);
  row("Inner", "The densest gas's colour.");
  paint_editor("##inner", nebula.inner);
  row("Outer", "The thin gas's colour.");
  paint_editor("##outer", nebula.outer);
}

void kind_rows(kesp::Galaxy& galaxy) {
  row("Width");
  drag("##width", galaxy.width, {0, 180, 0.2f, "%.2f°"});
  row("Scale", "How clumpy it is: 1 a few big clouds, 10 many small.");
  drag("##scale", galaxy.scale, {0.01f, 1000, 0.02f, "%.2f"});
  row("Dust", "The dark lane splitting it.");
  slider("##dust", galaxy.dust, 0, 1);
  row("Seed");
  seed_field("##seed", galaxy.seed);
  row("Colour");
  paint_editor("##colour", galaxy.color);
}

void kind_rows(kesp::Planet& planet) {
  row("Radius", "How big it looks, degrees. Huge and below: the view from orbit.");
  // The limit stays under 90 because a ball seen from outside never reaches that radius: at 90 the
  // eye would be touching its surface.
  drag("##radius", planet.size, {0.01f, 89, 0.1f, "%.2f°"});
  row("Pole",
      "Where its pole points: yaw and pitch. Bands, rings and the clouds turn about it.");
  direction("##pole", planet.axis);
  row("Surface");
  enum_combo("##surface", planet.surface, kSurfaceLabels);
  row("Detail");
  slider_whole("##detail", planet.detail, 1, 8);
  row("Seed");
  seed_field("##seed", planet.seed);
  // Asked for after the surface's combo, so the two colour rows take their names from the surface
  // as the combo leaves it. Only the names change: `low` and `high` keep their colours when the
  // surface does.
  SurfaceLabels labels = surface_labels(planet.surface);
  row(labels.low);
  paint_editor("##low", planet.low);
  row(labels.high);
  paint_editor("##high", planet.high);

  row("Atmosphere", "How thick (0 none, 1 its radius) and its glow's colour.");
  // The width holds for the next item only, so it sizes the number and not the colour beside it.
  ImGui::SetNextItemWidth(item_width(2));
  drag("##atmosphere", planet.atmosphere, {0, 1, 0.002f, "%.3f"});
  ImGui::SameLine();
  paint_editor("##atmosphere colour", planet.atmosphere_colour);

  row("Clouds", "How much of it the cloud shell covers.");
  slider("##clouds", planet.clouds, 0, 1);
  row("Night lights", "Lights on the night side's land: intensity 0 none.");
  paint_editor("##night", planet.night);

  row("Rings", "Inner and outer radius, in the planet's radii (equal: none), and how solid.");
  {
    // The three numbers depend on one another, so each control hands back its edit instead of
    // writing it, and nothing is stored until all three have been drawn.
    float width = item_width(3);
    ImGui::SetNextItemWidth(width);
    auto inner = drag_value("##rings inner", planet.rings_inner, {1, 20, 0.01f, "%.2f"});
    // The outer radius starts at the inner one as it stands after the inner field.
    float shown_inner = inner.value_or(fit(planet.rings_inner, 1, 20));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    auto outer =
        drag_value("##rings outer", planet.rings_outer, {shown_inner, 20, 0.01f, "%.2f"});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    auto opacity =
        drag_value("##rings opacity", planet.rings_opacity, {0, 1, 0.005f, "%.2f"});
    // Without an edit nothing is written, so merely showing a planet leaves rings of 0, 0, 0 as
    // they are.
    if (inner || outer || opacity) {
      // The "off" rings of 0, 0, 0 come back at 1, 1: still none, as outer does
      // not pass inner, but now as the reader accepts them.
      Rings fitted = fit_rings({inner.value_or(planet.rings_inner),
                                outer.value_or(planet.rings_outer),
                                opacity.value_or(planet.rings_opacity)});
      // All three are written back, even if one was edited, because fitting may have moved the
      // others.
      planet.rings_inner = fitted.inner;
      planet.rings_outer = fitted.outer;
      planet.rings_opacity = fitted.opacity;
    }
  }
  row("Ring colour");
  paint_editor("##ring", planet.ring);
}

}  // namespace nimbrell::ui::panel::detail
