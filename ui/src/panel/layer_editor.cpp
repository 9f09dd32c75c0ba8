// The selected layer's editor: its heading, the rows every kind has, the kind's
// own rows and, after the grid, the kind's extras.
#include <array>
#include <string>
#include <variant>

#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/left_panel.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel {
namespace {

void extras(kesp::Body& body) {
  if (auto* gradient = std::get_if<kesp::Gradient>(&body.value)) {
    detail::stops_grid(*gradient);
  } else if (std::holds_alternative<kesp::Terrain>(body.value)) {
    ImGui::TextWrapped(
        "The first terrain shapes the ground; the eye stands at the middle of its map. "
        "Water and lava fill it up to their level.");
  } else if (std::holds_alternative<kesp::Planet>(body.value)) {
    ImGui::TextWrapped(
        "Lit by the first sun. Made huge and put below (toward 0 -90), it is the view from "
        "orbit.");
  } else if (std::holds_alternative<kesp::Calibration>(body.value)) {
    ImGui::TextWrapped(
        "Each face coloured and named (+X, −X …), an arrow pointing up its image, and a grid "
        "of eighths. Export it and load the strip somewhere to see which way round it lands.");
  }
}

}  // namespace

void layer_editor(kesp::Layer& layer, std::size_t index) {
  // Each layer's controls under their own IDs, so that nothing an ImGui widget
  // keeps (an active drag, an open picker) carries over to another layer.
  ImGui::PushID("layer editor");
  ImGui::PushID(static_cast<int>(index));
  std::string title = layer_heading(layer, index);
  ImGui::TextUnformatted(title.c_str());
  if (begin_grid("##layer")) {
    detail::layer_rows(layer);
    detail::toward_row(layer.body);
    detail::kind_rows(layer.body);
    end_grid();
  }
  extras(layer.body);
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace nimbrell::ui::panel
