// The gradient's stops after the layer editor's grid: one row each (position
// between its neighbours, colour, intensity, remove), then "Add a stop". The
// controls' steps and hover texts are the catalogue's.
#include <optional>

#include "kesp/catalogue.h"
#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel::detail {
namespace {

namespace field = kesp::field;

// Edits positions, colours and intensities in place as the rows are drawn, and leaves adding and
// removing to the panel's actions. `f` is the catalogue's stop field.
template <typename F>
void draw_stops(kesp::Gradient& gradient, const F& f) {
  auto& stops = gradient.stops;
  ImGui::TextUnformatted("Stops");
  // Held until the table is done: erasing inside the loop would invalidate `stop` and shift the
  // rows still to be drawn.
  std::optional<std::size_t> removal;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
  bool open = ImGui::BeginTable("##stops", 4, ImGuiTableFlags_SizingFixedFit);
  // Popped whether or not the table opened, so that the push is matched on both paths.
  ImGui::PopStyleVar();
  if (open) {
    ImGui::TableSetupColumn("position", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("colour", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("intensity", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("remove", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t i = 0; i < stops.size(); ++i) {
      kesp::Stop& stop = stops[i];
      // The rows reuse the same labels, so the index is what keeps their ImGui ids apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // Between its neighbours, so dragging never changes the stops' order.
      float lower = i == 0 ? 0.0f : stops[i - 1].position;
      // With stops at 0.2, 0.5 and 0.9 the middle one may move from 0.2 to 0.9 and the last from
      // 0.5 to 1.
      float upper = i + 1 == stops.size() ? 1.0f : stops[i + 1].position;
      ImGui::SetNextItemWidth(-FLT_MIN);
      // A copy, since the catalogue's control is shared by the rows and each needs its own limits.
      field::Control position = f.position_control;
      position.lo = lower;
      position.hi = upper;
      if (auto edited = edit("##position", stop.position, position)) stop.position = *edited;
      hover_text(f.position_hover);
      ImGui::TableSetColumnIndex(1);
      colour_button("##colour", stop.paint.rgb);
      ImGui::TableSetColumnIndex(2);
      ImGui::SetNextItemWidth(-FLT_MIN);
      if (auto edited = edit("##intensity", stop.paint.intensity, f.intensity_control)) {
        stop.paint.intensity = *edited;
      }
      hover_text(f.intensity_hover);
      ImGui::TableSetColumnIndex(3);
      // Matches remove_stop, which refuses to take the last stop.
      ImGui::BeginDisabled(stops.size() <= 1);
      if (sign_button("##remove", "🗙", 0x1f5d9, Sign::cross)) removal = i;
      ImGui::EndDisabled();
      hover_text("Remove the stop");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // Done before the button below, so removing a stop from a full gradient enables adding again in
  // the same frame.
  if (removal) remove_stop(gradient, *removal);
  ImGui::BeginDisabled(stops.size() >= kesp::kMaxStops);
  if (ImGui::Button("Add a stop")) add_stop_in_gap(gradient);
  ImGui::EndDisabled();
}

}  // namespace

void stops_grid(kesp::Gradient& gradient) {
  field::find(kesp::Gradient::fields, "stop", [&](const auto& f) {
    // Keeps draw_stops from being instantiated for field types without a position control, which
    // would not compile.
    if constexpr (requires { f.position_control; }) draw_stops(gradient, f);
  });
}

}  // namespace nimbrell::ui::panel::detail
