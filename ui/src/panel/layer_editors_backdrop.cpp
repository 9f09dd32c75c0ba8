// The backdrop kinds' rows: gradient (its stops), light, band and noise.
#include <array>
#include <optional>

#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel::detail {
namespace {

// Draws a light, a band and a noise as label-and-control rows, and a gradient's stops as a table
// of their own. Single numbers are changed in place by the control that shows them. Numbers edited
// as a pair come back together from `drag_pair`, pass through `fit` or `fit_glow`, and only then
// reach the layer. The rows need an open grid around them, while `stops_grid` opens and closes its
// own table and so comes after that grid.
constexpr std::array<const char*, 3> kShapeLabels = {"Disc", "Ring", "Rectangle"};
constexpr const char* kEdgeSoftness = "How wide its edge's fade is, degrees: 0 sharp.";

}  // namespace

// Nothing to draw in the grid: a gradient is edited through its stops, in `stops_grid`.
void kind_rows(kesp::Gradient&) {}
void kind_rows(kesp::Calibration&) {}

// Shared by the light and the sun, whose reach is in degrees. `fit_glow` gets both numbers even
// when only one was dragged, with the controls' own upper limits of 1 and 180. Lava measures its
// reach in metres and calls `fit_glow` itself with other limits.
void glow_pair(kesp::Glow& glow) {
  if (auto edited = drag_pair("##glow strength", glow.strength, {0, 1, 0.005f, "%.3f"},
                              "##glow reach", glow.reach, {0, 180, 0.2f, "%.2f°"})) {
    glow = fit_glow({(*edited)[0], (*edited)[1]}, 1, 180);
  }
}

void kind_rows(kesp::Light& light) {
  row("Shape");
  enum_combo("##shape", light.shape, kShapeLabels);
  // Width and height do two jobs. A rectangle has both; a disc or a ring keeps its radius in them,
  // the same number twice, so a radius set to 30 becomes a rectangle of 30 by 30 when the shape is
  // changed. The combo above comes first, so the rows below follow the shape it leaves.
  if (light.shape == kesp::Shape::rect) {
    row("Size", "Width and height in degrees. 360 wide goes all the way round: a band of light.");
    if (auto edited = drag_pair("##width", light.width, {0, 360, 0.2f, "%.1f°"}, "##height",
                                light.height, {0, 180, 0.2f, "%.1f°"})) {
      // The reader takes either side from 0 to 360.
      light.width = fit((*edited)[0], 0, 360);
      // The limit is 360 though the height's control stops at 180, so this step does not cut a
      // height of 200 down to 180.
      light.height = fit((*edited)[1], 0, 360);
    }
    row("Spin", "Turned about its middle, degrees.");
    drag("##spin", light.spin, {-180, 180, 0.5f, "%.1f°"});
    row("Round", "Its corners' radius, degrees.");
    drag("##round", light.round, {0, 90, 0.2f, "%.2f°"});
  } else {
    row("Radius");
    if (auto radius = drag_value("##radius", light.width, {0, 180, 0.2f, "%.2f°"})) {
      light.width = *radius;
      light.height = *radius;
    }
    if (light.shape == kesp::Shape::ring) {
      row("Thickness");
      drag("##thickness", light.thickness, degrees(180));
    }
  }
  row("Softness", kEdgeSoftness);
  drag("##softness", light.softness, {0, 90, 0.2f, "%.2f°"});
  row("Glow", "A halo round it: how strong (0 none) and how far it reaches, degrees.");
  glow_pair(light.glow);
  row("Colour");
  paint_editor("##colour", light.color);
}

void kind_rows(kesp::Band& band) {
  row("At", "Its middle, degrees above the circle (toward the pole).");
  drag("##at", band.at, {-90, 90, 0.2f, "%.2f°"});
  row("Width");
  drag("##width", band.width, {0, 180, 0.2f, "%.2f°"});
  row("Softness", "How wide its edges' fade is, degrees: 0 sharp.");
  drag("##softness", band.softness, {0, 90, 0.2f, "%.2f°"});
  row("Floor", "Fill everything below it too.");
  ImGui::Checkbox("##floor", &band.floor);
  row("Colour");
  paint_editor("##colour", band.color);
}

void kind_rows(kesp::Noise& noise) {
  row("Scale", "How many blots go round the sphere: 1 a few huge ones, 20 many small.");
  drag("##scale", noise.scale, {0.01f, 1000, 0.02f, "%.2f"});
  row("Detail", "Octaves added up: more is finer detail.");
  slider_whole("##detail", noise.detail, 1, 8);
  row("Contrast");
  drag("##contrast", noise.contrast, {0, 100, 0.01f, "%.2f"});
  row("Seed", "Added to the preset's seed: another pattern.");
  seed_field("##seed", noise.seed);
  row("Low");
  paint_editor("##low", noise.low);
  row("High");
  paint_editor("##high", noise.high);
}

void stops_grid(kesp::Gradient& gradient) {
  auto& stops = gradient.stops;
  ImGui::TextUnformatted("Stops");
  // Only noted inside the loop: removing a stop at once would shift the ones still to be drawn and
  // leave `stop` referring to the wrong one.
  std::optional<std::size_t> removal;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
  bool open = ImGui::BeginTable("##stops", 4, ImGuiTableFlags_SizingFixedFit);
  // Popped whether or not the table opened, so the style stack stays balanced.
  ImGui::PopStyleVar();
  if (open) {
    ImGui::TableSetupColumn("position", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("colour", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("intensity", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("remove", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t i = 0; i < stops.size(); ++i) {
      kesp::Stop& stop = stops[i];
      // The widget names repeat from row to row; the index keeps their IDs apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // Between its neighbours, so dragging never changes the stops' order.
      float lower = i == 0 ? 0.0f : stops[i - 1].position;
      // The last stop may run up to 1. With stops at 0, 0.4 and 1, the middle one moves between 0
      // and 1, and the first between 0 and 0.4.
      float upper = i + 1 == stops.size() ? 1.0f : stops[i + 1].position;
      ImGui::SetNextItemWidth(-FLT_MIN);
      drag("##position", stop.position, {lower, upper, 0.002f, "%.3f"});
      hover_text("Position: 0 at the opposite pole, 1 toward the direction");
      ImGui::TableSetColumnIndex(1);
      colour_button("##colour", stop.paint.rgb);
      ImGui::TableSetColumnIndex(2);
      ImGui::SetNextItemWidth(-FLT_MIN);
      drag("##intensity", stop.paint.intensity, {0, 16, 0.01f, "×%.2f"});
      hover_text("Intensity: above 1 is brighter than white (HDR, RGBM)");
      ImGui::TableSetColumnIndex(3);
      // A lone stop cannot be removed here, so the button never leaves a gradient without any.
      ImGui::BeginDisabled(stops.size() <= 1);
      if (sign_button("##remove", "🗙", 0x1f5d9, Sign::cross)) removal = i;
      ImGui::EndDisabled();
      hover_text("Remove the stop");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (removal) remove_stop(gradient, *removal);
  // The size is read after the removal above, so the limit is tested against the list as it now
  // stands.
  ImGui::BeginDisabled(stops.size() >= kesp::kMaxStops);
  if (ImGui::Button("Add a stop")) add_stop_in_gap(gradient);
  ImGui::EndDisabled();
}

}  // namespace nimbrell::ui::panel::detail
