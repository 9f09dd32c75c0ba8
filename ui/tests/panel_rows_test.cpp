// The layer rows driven with the pointer, headless: a row dragged onto another
// moves there, and a row's context menu acts on that row.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "kesp/model.h"
#include "panel/left_panel.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel {
namespace {

// Feeds pointer positions and button states to ImGui one frame at a time and checks the layer
// order and the selection that come out. Each layer's noise seed is its starting index, so the
// seeds read back after a gesture tell which row went where. The preset and selection live in the
// fixture and carry over between frames. A test calls row_y first, as the scan moves the pointer,
// then sets the pointer back before it presses.
kesp::Preset numbered(std::size_t count) {
  kesp::Preset preset;
  preset.layers.clear();
  for (std::size_t i = 0; i < count; ++i) {
    kesp::Noise noise;
    noise.seed = static_cast<std::uint32_t>(i);
    preset.layers.push_back(kesp::Layer::of(kesp::Body{noise}));
  }
  return preset;
}

std::vector<std::uint32_t> seeds(const kesp::Preset& preset) {
  std::vector<std::uint32_t> out;
  for (const auto& layer : preset.layers) out.push_back(std::get<kesp::Noise>(layer.body.value).seed);
  return out;
}

class PanelRows : public testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(420, 1200);
    io.DeltaTime = 1.0f / 60;
    // With no time allowed between clicks, two presses never pair up as a double click.
    io.MouseDoubleClickTime = 0;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs and a backend would
    // normally do.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame of the panel alone; the id of row `row`'s name as it is drawn.
  ImGuiID frame(std::size_t row = 0) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 1150));
    ImGui::Begin("left");
    PanelState state{preset, selected, {}, status, nullptr};
    left_panel(state);
    // These pushes must repeat the panel's own ID stack, or row_y finds no match. The row must
    // exist, even the default 0.
    ImGui::PushID("left panel");
    ImGui::PushID(static_cast<int>(row));
    ImGuiID id = ImGui::GetID(layer_name(preset.layers[row], row).c_str());
    ImGui::PopID();
    ImGui::PopID();
    ImGui::End();
    ImGui::Render();
    return id;
  }
  // The height at which the pointer is over row `row`'s name.
  std::optional<float> row_y(std::size_t row) {
    ImGuiIO& io = ImGui::GetIO();
    for (float y = 0; y < 1150; y += 3) {
      io.MousePos = ImVec2(120, y);
      ImGuiID id = frame(row);
      // Hovering is judged against windows laid out earlier, so a second frame runs before the
      // check.
      frame(row);
      if (GImGui->HoveredId == id) return y;
    }
    return std::nullopt;
  }
  void press(int button, bool down) {
    ImGui::GetIO().MouseDown[button] = down;
    frame();
  }

  ImGuiContext* context_ = nullptr;
  kesp::Preset preset = numbered(4);
  std::optional<std::size_t> selected = 0;
  std::string status;
};

TEST_F(PanelRows, ARowDraggedOntoAnotherMovesThere) {
  auto from = row_y(0);
  auto to = row_y(2);
  ASSERT_TRUE(from && to);
  ImGuiIO& io = ImGui::GetIO();
  // Finding row 2 left the pointer there, so it goes back to row 0.
  io.MousePos = ImVec2(120, *from);
  frame();
  press(0, true);
  for (int i = 1; i <= 10; ++i) {
    io.MousePos.y = *from + (*to - *from) * static_cast<float>(i) / 10;
    frame();
  }
  press(0, false);
  frame();
  // Layer 0 leaves the front and lands at index 2: 0, 1, 2, 3 becomes 1, 2, 0, 3. The selection
  // follows it.
  EXPECT_EQ(seeds(preset), (std::vector<std::uint32_t>{1, 2, 0, 3}));
  EXPECT_EQ(selected, std::optional<std::size_t>(2));
}

TEST_F(PanelRows, ARowsContextMenuActsOnThatRow) {
  auto y = row_y(1);
  ASSERT_TRUE(y);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(120, *y);
  frame();
  press(1, true);
  press(1, false);
  frame();
  ImGuiWindow* menu = nullptr;
  // The list keeps closed windows too, hence the Active test.
  for (ImGuiWindow* window : GImGui->Windows) {
    if ((window->Flags & ImGuiWindowFlags_Popup) && window->Active) menu = window;
  }
  ASSERT_NE(menu, nullptr) << "no context menu";
  // Its first entry, "Duplicate".
  io.MousePos = ImVec2(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                             ImGui::GetTextLineHeight() / 2);
  frame();
  press(0, true);
  press(0, false);
  frame();
  // The copy goes in below row 1, at index 2, and becomes the selection.
  EXPECT_EQ(seeds(preset), (std::vector<std::uint32_t>{0, 1, 1, 2, 3}));
  EXPECT_EQ(selected, std::optional<std::size_t>(2));
}

}  // namespace
}  // namespace nimbrell::ui::panel
