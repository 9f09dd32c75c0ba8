// The left panel from top to bottom: presets, the box's header, the layer list and
// the selected layer's editor.
#include "panel/left_panel.h"

#include <array>
#include <string>
#include <vector>

#include <imgui_stdlib.h>

#include "panel/controls.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel {
namespace {

// Draws the panel anew each frame straight from `PanelState` and writes edits back into its
// preset. A change that would disturb a list while it is being drawn is only noted: a picked
// preset waits for the end of its loops, and a row's button, menu or drop leaves a `LayerAction`
// that `apply` carries out after the last row. The selection is an optional index into the layers,
// so it is tested against their count before use, and again after the list has had its chance to
// change.
constexpr std::array<std::uint32_t, 8> kPixelChoices = {64, 96, 128, 192, 256, 384, 512, 1024};

// 0 stands for the export's own size and reads "Full"; 128 reads "128 a face".
std::string pixels_label(std::uint32_t pixels) {
  return pixels == 0 ? std::string("Full") : std::to_string(pixels) + " a face";
}

// A button that looks pressed while `selected`.
bool choice_button(const char* label, bool selected) {
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  }
  bool pressed = ImGui::Button(label);
  if (selected) ImGui::PopStyleColor();
  return pressed;
}

void preset_picker(PanelState& state) {
  ImGui::Dummy(ImVec2(0, 4));
  heading("Presets", state.heading_font);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The window's position is added because the content region is measured from the window, while
  // the buttons' edges are compared in screen coordinates.
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  std::optional<std::size_t> picked;
  // The whole list is walked once for each kind, which groups the buttons under their kind's label
  // and keeps the presets' order within it. A kind without presets still shows its label.
  for (std::size_t kind = 0; kind < kKindLabels.size(); ++kind) {
    ImGui::TextUnformatted(kKindLabels[kind]);
    bool first = true;
    for (std::size_t i = 0; i < state.presets.size(); ++i) {
      const kesp::Preset& built_in = state.presets[i];
      if (static_cast<std::size_t>(built_in.kind) != kind) continue;
      // The row wraps where the next button would pass the panel's edge.
      float width = ImGui::CalcTextSize(built_in.name.c_str()).x + style.FramePadding.x * 2;
      // With the last button ending at 200, a spacing of 8 and a width of 90, the next would end
      // at 298: it stays on the line if the edge is at 300 and wraps if it is at 290. The kind's
      // first button has no button before it and starts its own line under the label.
      if (!first && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) {
        ImGui::SameLine();
      }
      first = false;
      ImGui::PushID(static_cast<int>(i));
      // Matched by name, so renaming the box takes the pressed look off its preset.
      if (choice_button(built_in.name.c_str(), built_in.name == state.preset.name)) picked = i;
      ImGui::PopID();
    }
  }
  if (picked) {
    const kesp::Preset& chosen = state.presets[*picked];
    if (state.start_from) {
      state.start_from(chosen);  // which may first ask about unsaved changes
    } else {
      state.status = "Started from " + chosen.name + ".";
    }
  }
}

void crunch_rows(kesp::Crunch& crunch) {
  row("Colours");
  slider_whole("##colours", crunch.colours, 2, 256);

  row("Pixels", "A face's side in crunched pixels, blown up with hard edges. Full: the export's own.");
  std::string current = pixels_label(crunch.pixels);
  if (ImGui::BeginCombo("##pixels", current.c_str())) {
    // Writes only when another size is picked. A size outside the list, such as 100, still shows
    // on the closed combo, but no entry is marked as chosen.
    auto choice = [&](std::uint32_t pixels) {
      std::string label = pixels_label(pixels);
      bool now = crunch.pixels == pixels;
      if (ImGui::Selectable(label.c_str(), now) && !now) crunch.pixels = pixels;
      if (now) ImGui::SetItemDefaultFocus();
    };
    choice(0);
    for (std::uint32_t pixels : kPixelChoices) choice(pixels);
    ImGui::EndCombo();
  }

  row("Dither", "How much the ordered dither mixes neighbouring colours.");
  slider("##dither", crunch.dither, 0, 1);
}

void box_grid(PanelState& state) {
  kesp::Preset& preset = state.preset;
  ImGui::Separator();
  heading("Box", state.heading_font);
  // A grid that did not open must not be closed, so this returns before `end_grid`.
  if (!begin_grid("##box")) return;

  row("Name");
  ImGui::InputText("##name", &preset.name);

  row("Type");
  enum_combo("##type", preset.kind, kKindLabels);

  row("Seed");
  seed_field("##seed", preset.seed);

  row("Turn", "Yaw, pitch and roll of the whole box, in degrees. The export bakes it in.");
  {
    // Any finite turn reads back: an edit writes only the angle that changed.
    float width = item_width(3);
    kesp::Turn& turn = preset.turn;
    ImGui::SetNextItemWidth(width);
    if (auto yaw = edit("##turn yaw", turn.yaw, kesp::field::kYaw)) {
      turn.yaw = *yaw;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    if (auto pitch = edit("##turn pitch", turn.pitch, kesp::field::kPitch)) {
      turn.pitch = *pitch;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    // Roll borrows yaw's control, so the two angles share their limits and step.
    if (auto roll = edit("##turn roll", turn.roll, kesp::field::kYaw)) {
      turn.roll = *roll;
    }
  }

  row("Crunch",
      "The retro look: few colours made from the box's own, an ordered dither, and big "
      "square pixels.");
  // The box edits a copy, as the preset holds an optional crunch and no flag. Its rows test the
  // preset again after the click, so they come and go in the same frame.
  bool ticked = preset.crunch.has_value();
  if (ImGui::Checkbox("##crunch", &ticked)) preset.crunch = crunch_for(ticked);
  if (preset.crunch) crunch_rows(*preset.crunch);

  end_grid();
}

void add_menu(PanelState& state) {
  ImGui::BeginDisabled(state.preset.layers.size() >= kesp::kMaxLayers);
  if (ImGui::Button("Add")) ImGui::OpenPopup("##add kinds");
  ImGui::EndDisabled();
  if (!ImGui::BeginPopup("##add kinds")) return;
  // A fresh list of bodies each frame the popup is open, so the chosen one can be moved into the
  // preset. The separators below go by position: a kind put in before Terrain would move it from 4
  // to 5, and their numbers must follow.
  std::vector<kesp::Body> kinds = kesp::Body::all();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Separators before Terrain, Stars, Light and Calibration in catalogue order.
    if (i == 4 || i == 7 || i == 11 || i == 14) ImGui::Separator();
    std::string name(kind_name(kinds[i]));
    if (ImGui::MenuItem(name.c_str())) {
      add_layer(state.preset, state.selected, std::move(kinds[i]));
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndPopup();
}

// The row's own menu on a right click: the same actions as its buttons, and more.
void row_menu(const kesp::Preset& preset, std::size_t i, LayerAction& action) {
  // Belongs to the item drawn just before the call, the row's name.
  if (!ImGui::BeginPopupContextItem("##row menu")) return;
  std::size_t count = preset.layers.size();
  if (ImGui::MenuItem("Duplicate", nullptr, false, count < kesp::kMaxLayers)) {
    action = {LayerAction::Op::duplicate, i};
  }
  if (ImGui::MenuItem("Remove")) action = {LayerAction::Op::remove, i};
  if (ImGui::MenuItem("Move up", nullptr, false, i > 0)) action = {LayerAction::Op::earlier, i};
  if (ImGui::MenuItem("Move down", nullptr, false, i + 1 < count)) {
    action = {LayerAction::Op::later, i};
  }
  if (ImGui::MenuItem(preset.layers[i].hidden ? "Show" : "Hide")) {
    action = {LayerAction::Op::hide, i};
  }
  ImGui::EndPopup();
}

// Rows are dragged by their names and dropped on another row's name.
constexpr const char* kRowPayload = "nimbrell layer row";

void row_drag(const std::string& name, std::size_t i, LayerAction& action) {
  if (ImGui::BeginDragDropSource()) {
    // ImGui copies the payload's bytes, so passing the address of a local index is enough. The
    // target reads it back as the same type.
    ImGui::SetDragDropPayload(kRowPayload, &i, sizeof i);
    ImGui::TextUnformatted(name.c_str());
    ImGui::EndDragDropSource();
  }
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kRowPayload)) {
      std::size_t from = *static_cast<const std::size_t*>(payload->Data);
      // Reached when the row is let go, not while it hovers. Row 0 dropped on row 2 asks for a
      // move from 0 to 2.
      action = {LayerAction::Op::move_to, from, i};
    }
    ImGui::EndDragDropTarget();
  }
}

void layer_rows(PanelState& state) {
  auto& layers = state.preset.layers;
  // Holds one request for the whole list; if a frame made two, the later one would replace the
  // earlier.
  LayerAction action;
  float side = ImGui::GetFrameHeight();
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    kesp::Layer& layer = layers[i];
    ImGui::PushID(static_cast<int>(i));
    bool shown = !layer.hidden;
    // Written at once, unlike the buttons' actions, since hiding a layer moves no row.
    if (ImGui::Checkbox("##shown", &shown)) layer.hidden = !shown;
    hover_text("Shown");
    ImGui::SameLine();
    // Leaves room for the three buttons and the gaps before them: with 300 available, a side of 20
    // and a spacing of 8, the name gets 216.
    float name_width = ImGui::GetContentRegionAvail().x - 3 * (side + spacing);
    std::string name = layer_name(layer, i);
    bool is_selected = state.selected == i;
    // Kept at 1 or more in a narrow panel, because ImGui takes a width of 0 to mean all the space
    // left.
    if (ImGui::Selectable(name.c_str(), is_selected, 0, ImVec2(std::max(name_width, 1.0f), side))) {
      state.selected = i;
    }
    // The menu and the drag both attach to the last item drawn, so they must follow the name
    // directly, before the buttons.
    row_menu(state.preset, i, action);
    row_drag(name, i, action);
    ImGui::SameLine();
    if (sign_button("##remove", "🗙", 0x1f5d9, Sign::cross)) {
      action = {LayerAction::Op::remove, i};
    }
    hover_text("Remove");
    ImGui::SameLine();
    ImGui::BeginDisabled(i + 1 == layers.size());
    if (sign_button("##later", "⬇", 0x2b07, Sign::down)) action = {LayerAction::Op::later, i};
    ImGui::EndDisabled();
    hover_text("Later (drawn over more)");
    ImGui::SameLine();
    ImGui::BeginDisabled(i == 0);
    if (sign_button("##earlier", "⬆", 0x2b06, Sign::up)) action = {LayerAction::Op::earlier, i};
    ImGui::EndDisabled();
    hover_text("Earlier (drawn under more)");
    ImGui::PopID();
  }
  // Applied only now, so that the list did not change while it was drawn.
  apply(action, state.preset, state.selected);
}

}  // namespace

void left_panel(PanelState& state) {
  ImGui::PushID("left panel");
  preset_picker(state);
  box_grid(state);

  ImGui::Separator();
  heading("Layers", state.heading_font);
  ImGui::SameLine();
  add_menu(state);
  ImGui::SameLine();
  // Worked out after the "Add" menu, which may have changed both the layers and the selection.
  bool one = state.selected && *state.selected < state.preset.layers.size();
  ImGui::BeginDisabled(!one || state.preset.layers.size() >= kesp::kMaxLayers);
  if (ImGui::Button("Duplicate") && one) {
    // Can be applied on the spot, as no loop over the layers is running yet; the list below is
    // drawn from the result.
    apply({LayerAction::Op::duplicate, *state.selected}, state.preset, state.selected);
  }
  ImGui::EndDisabled();
  hover_text("A copy of the selected layer after it (Ctrl+D)");
  ImGui::TextWrapped(
      "Drawn top to bottom: each layer over the ones above it. Drag a row to move it; "
      "right-click it for more.");
  layer_rows(state);

  auto& layers = state.preset.layers;
  if (layers.empty()) ImGui::TextWrapped("No layers: the box is black. Add one.");
  // Tested afresh instead of reusing `one`, as an action from the list may have removed the
  // selected layer or shortened the list.
  if (state.selected && *state.selected < layers.size()) {
    ImGui::Separator();
    layer_editor(layers[*state.selected], *state.selected);
  }
  ImGui::PopID();
}

}  // namespace nimbrell::ui::panel
