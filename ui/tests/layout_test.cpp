// The editor's layout at the smallest window and at a large one: the preview keeps
// its share, every toolbar control stays inside it, and the side panels come back
// to their widths when the window grows again.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "fixture.h"

namespace nimbrell::ui {
namespace {

using testing::FakeHost;

class LayoutTest : public testing::ImGuiContextFixture {
 protected:
  Nimbrell editor{nullptr};
  FakeHost host;

  void frames(ImVec2 size, int count = 3) {
    ImGui::GetIO().DisplaySize = size;
    for (int i = 0; i < count; ++i) {
      ImGui::NewFrame();
      editor.ui(ImVec2(0, 0), size, host);
      ImGui::Render();
    }
  }
  ImRect window_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window ? window->Rect() : ImRect();
  }
};

TEST_F(LayoutTest, EveryToolbarControlStaysInsideThePreview) {
  struct Case {
    ImVec2 size;
    PreviewMode mode;
    std::size_t controls;
  };
  const Case cases[] = {
      {{900, 560}, PreviewMode::look, 9},    {{900, 560}, PreviewMode::strip, 7},
      {{3840, 2160}, PreviewMode::look, 9},  {{3840, 2160}, PreviewMode::strip, 7},
      {{1440, 880}, PreviewMode::look, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.x << " x " << c.size.y << ", mode "
                                      << static_cast<int>(c.mode));
    editor.mode = c.mode;
    // A wide left panel as the user dragged it.
    editor.left_width = 900;
    frames(c.size);
    ImRect preview = window_rect("##preview");
    EXPECT_GE(preview.GetWidth(), c.size.x / 3 - 1) << "the preview keeps a third";
    EXPECT_GE(window_rect("##left").GetWidth(), 240);
    EXPECT_GE(window_rect("##right").GetWidth(), 180);
    ASSERT_EQ(editor.toolbar_items.size(), c.controls);
    for (std::size_t i = 0; i < editor.toolbar_items.size(); ++i) {
      auto [min, max] = editor.toolbar_items[i];
      SCOPED_TRACE(::testing::Message() << "control " << i);
      EXPECT_GE(min.x, preview.Min.x);
      EXPECT_LE(max.x, preview.Max.x);
      EXPECT_GE(min.y, preview.Min.y);
      EXPECT_LE(max.y, preview.Min.y + preview.GetHeight() / 2);
      EXPECT_GT(max.x - min.x, 1);
      // No two controls overlap.
      for (std::size_t j = 0; j < i; ++j) {
        ImRect a(editor.toolbar_items[j].first, editor.toolbar_items[j].second);
        ImRect b(min, max);
        EXPECT_FALSE(a.Overlaps(b)) << "with control " << j;
      }
    }
  }
}

// The mode tabs, the slider, the buttons, the selector and the check box are
// framed boxes of one height on one line (in a window wide enough to hold them
// all on one); the label's text sits on their middle.
TEST_F(LayoutTest, TheToolbarsControlsLineUp) {
  frames(ImVec2(2560, 1440));
  ASSERT_EQ(editor.toolbar_items.size(), 9u);
  float frame = ImGui::GetFrameHeight();
  auto [first_min, first_max] = editor.toolbar_items[0];
  float middle = (first_min.y + first_max.y) / 2;
  for (std::size_t i = 0; i < editor.toolbar_items.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "control " << i);
    auto [min, max] = editor.toolbar_items[i];
    EXPECT_FLOAT_EQ((min.y + max.y) / 2, middle);
    if (i != 4 && i != 6) {  // all but the labels "Preview ground" and "Exposure"
      EXPECT_FLOAT_EQ(max.y - min.y, frame);
    }
  }
}

TEST_F(LayoutTest, SidePanelsNarrowWithTheWindowAndComeBack) {
  editor.left_width = 420;
  editor.right_width = 300;
  frames(ImVec2(1600, 900));
  EXPECT_EQ(window_rect("##left").GetWidth(), 420);
  frames(ImVec2(900, 560));
  EXPECT_EQ(window_rect("##left").GetWidth(), 300);  // a third of the width
  EXPECT_EQ(window_rect("##right").GetWidth(), 300);
  frames(ImVec2(1600, 900));
  EXPECT_EQ(window_rect("##left").GetWidth(), 420);
  EXPECT_EQ(window_rect("##right").GetWidth(), 300);
  EXPECT_EQ(editor.left_width, 420);
}

TEST_F(LayoutTest, AtTwiceTheScaleThePanelsAreTwiceAsWide) {
  editor.scale = 2;
  frames(ImVec2(2880, 1760));
  EXPECT_EQ(window_rect("##left").GetWidth(), 580);
  EXPECT_EQ(window_rect("##right").GetWidth(), 520);
}

}  // namespace
}  // namespace nimbrell::ui
