// The preview view, headless: the picture's rectangle and target size, the
// quality while interacting, and the look-around mode's drag, scroll and double
// click. The paint callbacks carry what the GPU would be asked to render.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "input_queue.h"
#include "preview.h"

namespace nimbrell::ui {
namespace {

using testing::FakeHost;

class PreviewViewTest : public testing::ImGuiContextFixture {
 protected:
  Nimbrell editor{nullptr};
  FakeHost host;

  const PreviewCallback& picture() {
    EXPECT_EQ(editor.paint_callbacks().size(), 1u);
    return *editor.paint_callbacks()[0];
  }
  ImVec2 middle() {
    const PreviewCallback& p = picture();
    return ImVec2((p.min.x + p.max.x) / 2, (p.min.y + p.max.y) / 2);
  }
  void move_to(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    frame(editor, host);
  }
  void button(bool down) {
    ImGui::GetIO().MouseDown[0] = down;
    frame(editor, host);
  }
};

TEST_F(PreviewViewTest, AtRestFullSizeTwoSamplesAndTheChosenMarch) {
  editor.march = 8;
  frame(editor, host);
  const PreviewCallback& p = picture();
  float w = p.max.x - p.min.x, h = p.max.y - p.min.y;
  EXPECT_GT(w, 800);
  EXPECT_GT(h, 600);
  EXPECT_EQ(p.view.width, static_cast<std::uint32_t>(std::lround(w)));
  EXPECT_EQ(p.view.height, static_cast<std::uint32_t>(std::lround(h)));
  EXPECT_EQ(p.view.samples, 2u);
  EXPECT_EQ(p.view.march, 8u);
  EXPECT_EQ(p.view.mode, gpu::kPreviewLook);
  EXPECT_EQ(p.preset, editor.shown);
  // The central region's 8-point margin inside the side panels.
  EXPECT_FLOAT_EQ(p.min.x, editor.left_width + 8);
  EXPECT_FLOAT_EQ(p.max.x, kWidth - editor.right_width - 8);
}

TEST_F(PreviewViewTest, AHeldButtonHalvesTheResolutionOnlyOnceThePictureChanges) {
  frame(editor, host);
  std::uint32_t full = picture().view.width;
  move_to(ImVec2(100, 400));  // over the left panel, on nothing that changes
  button(true);
  EXPECT_EQ(picture().view.width, full);
  EXPECT_EQ(picture().view.samples, 2u);
  editor.fov = 60;  // the picture changes while the button is held
  frame(editor, host);
  EXPECT_EQ(picture().view.width, static_cast<std::uint32_t>(std::lround(full / 2.0)));
  EXPECT_EQ(picture().view.samples, 1u);
  EXPECT_EQ(picture().view.march, 1u);
  editor.fov = 90;  // and back: still interactive until the release
  frame(editor, host);
  EXPECT_EQ(picture().view.samples, 1u);
  button(false);
  EXPECT_EQ(picture().view.width, full);
  EXPECT_EQ(picture().view.samples, 2u);
}

TEST_F(PreviewViewTest, StripModeIsSixToOneAndCentred) {
  editor.mode = PreviewMode::strip;
  frame(editor, host);
  const PreviewCallback& p = picture();
  float w = p.max.x - p.min.x, h = p.max.y - p.min.y;
  EXPECT_NEAR(w / h, 6.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p.min.x, editor.left_width + 8);  // the region is less than 6 high wide
  EXPECT_EQ(p.view.mode, gpu::kPreviewStrip);

  // Drags, scrolls and double clicks do nothing in the strip mode.
  move_to(middle());
  button(true);
  move_to(ImVec2(middle().x + 100, middle().y + 50));
  button(false);
  ImGui::GetIO().MouseWheel = 3;
  frame(editor, host);
  EXPECT_EQ(editor.yaw, 0);
  EXPECT_EQ(editor.pitch, 0);
  EXPECT_EQ(editor.fov, 90);
}

TEST_F(PreviewViewTest, DraggingTurnsTheViewByOneFieldPerHeight) {
  frame(editor, host);
  float h = picture().max.y - picture().min.y;
  ImVec2 start(std::floor(picture().min.x + 10), std::floor(middle().y));
  move_to(start);
  button(true);
  // ImGui keeps the pointer on whole points.
  move_to(ImVec2(start.x + 100, start.y + 40));
  EXPECT_NEAR(editor.yaw, -100 * 90 / h, 1e-3f);
  EXPECT_NEAR(editor.pitch, 40 * 90 / h, 1e-3f);
  // A long drag down stops at 89; yaw wraps into [-180, 180).
  float yaw = editor.yaw;
  move_to(ImVec2(start.x + 100 + h * 2, start.y + h * 2));
  EXPECT_EQ(editor.pitch, 89.0f);
  EXPECT_GE(editor.yaw, -180.0f);
  EXPECT_LT(editor.yaw, 180.0f);
  EXPECT_NEAR(editor.yaw, yaw - 180 + 360, 0.05f);  // two heights: 180 degrees, wrapped
  button(false);
}

TEST_F(PreviewViewTest, ScrollZoomsWithinLimitsAndDoubleClickResets) {
  frame(editor, host);
  move_to(middle());
  ImGuiIO& io = ImGui::GetIO();
  io.MouseWheel = 1;  // one notch: 50 points
  frame(editor, host);
  EXPECT_FLOAT_EQ(editor.fov, 87.5f);
  io.MouseWheel = -100;
  frame(editor, host);
  EXPECT_EQ(editor.fov, 140.0f);
  io.MouseWheel = 100;
  frame(editor, host);
  EXPECT_EQ(editor.fov, 20.0f);

  editor.yaw = 40;
  editor.pitch = -10;
  button(true);
  button(false);
  button(true);
  button(false);
  EXPECT_EQ(editor.yaw, 0);
  EXPECT_EQ(editor.pitch, 0);
  EXPECT_EQ(editor.fov, 90);
}

// Two clicks of a double click that reach the editor frames apart, each frame half
// a second long: the clicks' own times make it a double click.
TEST_F(PreviewViewTest, ADoubleClickAcrossSlowFramesResetsTheView) {
  frame(editor, host);
  ImVec2 at = middle();
  editor.yaw = 40;
  editor.pitch = -10;
  InputQueue queue;
  queue.move(at);
  for (double t : {0.0, 0.1}) {
    queue.button(0, true, {}, t);
    queue.button(0, false, {}, t + 0.05);
  }
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 0.5f;
  while (queue.waiting()) {
    queue.feed(io);
    ImGui::NewFrame();
    queue.count_clicks(io);
    editor.ui(ImVec2(0, 0), ImVec2(kWidth, kHeight), host);
    ImGui::Render();
  }
  EXPECT_EQ(editor.yaw, 0);
  EXPECT_EQ(editor.pitch, 0);
}

}  // namespace
}  // namespace nimbrell::ui
