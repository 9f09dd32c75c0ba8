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

constexpr std::array<const char*, 4> kBlendLabels = {"Normal", "Add", "Multiply", "Screen"};

struct Toward {
  kesp::Dir* dir = nullptr;
  const char* hover = nullptr;
};

Toward toward_of(kesp::Body& body) {
  return std::visit(
      [](auto& kind) -> Toward {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, kesp::Gradient>) {
          return {&kind.toward,
                  "Where the last stop is: yaw and pitch in degrees. 0 90 is straight up."};
        } else if constexpr (std::is_same_v<K, kesp::Light>) {
          return {&kind.toward,
                  "Where its middle is: yaw and pitch in degrees. 0 0 is straight ahead (+Z)."};
        } else if constexpr (std::is_same_v<K, kesp::Band>) {
          return {&kind.toward,
                  "The pole of the circle the band goes round: 0 90 puts it on the horizon."};
        } else if constexpr (std::is_same_v<K, kesp::Sun>) {
          return {&kind.toward,
                  "Where it is: yaw and pitch in degrees. It lights the land, the clouds and "
                  "the planets from there."};
        } else if constexpr (std::is_same_v<K, kesp::Galaxy>) {
          return {&kind.toward,
                  "The pole of the circle it goes round: 0 90 puts it round the horizon."};
        } else if constexpr (std::is_same_v<K, kesp::Planet>) {
          return {&kind.toward,
                  "Where its middle is: yaw and pitch in degrees. 0 -90 is straight down."};
        } else {
          return {};
        }
      },
      body.value);
}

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
    row("Opacity");
    slider("##opacity", layer.opacity, 0, 1);
    row("Blend",
        "How it goes over the layers above it: in place of them, added (light), multiplied "
        "(tints, shadows) or screened (lightens).");
    enum_combo("##blend", layer.blend, kBlendLabels);
    if (Toward toward = toward_of(layer.body); toward.dir) {
      row("Toward", toward.hover);
      direction("##toward", *toward.dir);
    }
    std::visit([](auto& kind) { detail::kind_rows(kind); }, layer.body.value);
    end_grid();
  }
  extras(layer.body);
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace nimbrell::ui::panel
