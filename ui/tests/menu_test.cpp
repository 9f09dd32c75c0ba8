// The menus, clicked as a user clicks them: each entry's action.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "fixture.h"
#include "presets/presets.h"

namespace nimbrell::ui {
namespace {

using testing::FakeHost;

class MenuTest : public testing::ImGuiContextFixture {
 protected:
  Nimbrell editor{nullptr};
  FakeHost host;

  // The menu bar's entries sit one after the other from the left; a menu's
  // entries one a row under it.
  float bar_x(int index) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* names[] = {"File", "Edit", "View"};
    float x = style.ItemSpacing.x;
    for (int i = 0; i < index; ++i) x += ImGui::CalcTextSize(names[i]).x + style.ItemSpacing.x * 2;
    return x + 4;
  }
  float row_y(int row) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float bar = ImGui::GetFontSize() + style.FramePadding.y * 2;
    return bar + style.WindowPadding.y + row * (ImGui::GetTextLineHeight() + style.ItemSpacing.y) +
           ImGui::GetTextLineHeight() / 2;
  }
  void open_menu(int index) {
    frame(editor, host);
    click(editor, host, bar_x(index), 8);
  }
  void choose(int row, float x = 40) { click(editor, host, x, row_y(row)); }
};

TEST_F(MenuTest, FileEntries) {
  open_menu(0);
  choose(2);  // "Open .kesp…"
  EXPECT_EQ(host.picks, 1);
  open_menu(0);
  choose(4);  // "Save": a built-in has no file, so the dialog asks where
  ASSERT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(host.saves[0].file_name, "archipelago.kesp");
}

TEST_F(MenuTest, NewFromPresetByType) {
  editor.file_name = "mine.kesp";
  open_menu(0);
  ImGuiIO& io = ImGui::GetIO();
  // Hover "New from preset", then "Landscape" in its submenu, then click the
  // first landscape preset.
  io.MousePos = ImVec2(40, row_y(1));
  for (int i = 0; i < 3; ++i) frame(editor, host);
  ImGuiWindow* types = ImGui::FindWindowByName("##Menu_01");
  ASSERT_NE(types, nullptr);
  io.MousePos = ImVec2(types->Pos.x + 20, types->Pos.y + row_y(2) - row_y(0) +
                                              ImGui::GetStyle().WindowPadding.y +
                                              ImGui::GetTextLineHeight() / 2);
  for (int i = 0; i < 3; ++i) frame(editor, host);
  ImGuiWindow* landscapes = ImGui::FindWindowByName("##Menu_02");
  ASSERT_NE(landscapes, nullptr);
  click(editor, host, landscapes->Pos.x + 20,
        landscapes->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() / 2);
  const kesp::Preset* first = nullptr;
  for (const kesp::Preset& p : editor.presets) {
    if (p.kind == kesp::Kind::landscape) {
      first = &p;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(editor.status, "Started from " + first->name + ".");
  EXPECT_EQ(editor.preset, *first);
  EXPECT_FALSE(editor.file_name);
}

TEST_F(MenuTest, ViewEntries) {
  editor.yaw = 50;
  editor.pitch = 20;
  editor.fov = 40;
  open_menu(2);
  choose(1, bar_x(2) + 30);  // "Strip"
  EXPECT_EQ(editor.mode, PreviewMode::strip);
  open_menu(2);
  // Row 2 is the separator's: "Reset the view" is under it.
  click(editor, host, bar_x(2) + 30, row_y(2) + ImGui::GetStyle().ItemSpacing.y + 6);
  EXPECT_EQ(editor.yaw, 0);
  EXPECT_EQ(editor.pitch, 0);
  EXPECT_EQ(editor.fov, 90);
  EXPECT_EQ(editor.mode, PreviewMode::strip);  // the mode stays
  open_menu(2);
  choose(0, bar_x(2) + 30);  // "Look around"
  EXPECT_EQ(editor.mode, PreviewMode::look);
}

TEST_F(MenuTest, EditEntries) {
  kesp::Preset before = editor.preset;
  editor.preset.name = "Renamed";
  open_menu(1);
  choose(0, bar_x(1) + 30);  // "Undo renaming the box"
  EXPECT_EQ(editor.preset, before);
  open_menu(1);
  choose(1, bar_x(1) + 30);  // "Redo renaming the box"
  EXPECT_EQ(editor.preset.name, "Renamed");
  // Under the separator: "Duplicate layer", then "Delete layer".
  std::size_t layers = editor.preset.layers.size();
  float below = ImGui::GetStyle().ItemSpacing.y + 6;
  open_menu(1);
  click(editor, host, bar_x(1) + 30, row_y(2) + below);
  EXPECT_EQ(editor.preset.layers.size(), layers + 1);
  EXPECT_EQ(editor.selected, std::optional<std::size_t>(1));
  open_menu(1);
  click(editor, host, bar_x(1) + 30, row_y(3) + below);
  EXPECT_EQ(editor.preset.layers.size(), layers);
  EXPECT_EQ(editor.history().undo_what(), "removing 2. Gradient");
}

}  // namespace
}  // namespace nimbrell::ui
