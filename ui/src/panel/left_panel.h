// The editor's left panel: the built-in presets to start from, the box's header,
// the list of layers and the selected layer's editor. It draws into the current
// ImGui window (the left side panel's scroll area) and edits the working preset in
// place; the editor's frame notices the change and rewrites the source text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <imgui.h>

#include "kesp/model.h"

namespace nimbrell::ui::panel {

// What the panel reads and writes in the editor; it keeps nothing of its own.
struct PanelState {
  kesp::Preset& preset;                   // the working preset, edited in place
  std::optional<std::size_t>& selected;   // the selected layer, kept naming one or none
  std::span<const kesp::Preset> presets;  // the built-in presets in their order
  std::string& status;                    // the status line
  // Makes a copy of a built-in preset the one being edited, with no file name,
  // and says so in the status line. Without it the panel only sets the status.
  std::function<void(const kesp::Preset&)> start_from;
  ImFont* heading_font = nullptr;  // headings; the current font when null
};

// Draws the whole panel and applies what the user asked for in this frame.
void left_panel(PanelState& state);

// The selected layer's editor: "{n}. {Kind}", the rows every kind has, the kind's
// own rows and its extras. `index` is the layer's place in the list.
void layer_editor(kesp::Layer& layer, std::size_t index);

}  // namespace nimbrell::ui::panel
