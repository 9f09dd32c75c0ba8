// The preview's quality rule with the real renderer, frame by frame as the window
// paints: a click that changes nothing renders nothing; a drag renders at the
// interactive quality; the release after a change renders the full picture once.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_on_gpu.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "gpu_suite.h"
#include "preview.h"

namespace nimbrell::ui {
namespace {

class PreviewQualityTest : public testing::EditorOnGpu {
 protected:
  struct Painted {
    bool rendered = false;
    std::uint32_t width = 0;
    std::uint32_t samples = 0;
  };

  // One frame of the editor and its preview's prepare step, submitted and waited
  // for as the window does.
  Painted paint() {
    frame(*editor, host);
    EXPECT_EQ(editor->paint_callbacks().size(), 1u);
    PreviewCallback& callback = *editor->paint_callbacks()[0];
    prepare_and_wait([&](PaintContext& context) { callback.prepare(context); });
    return {callback.rendered, callback.view.width, callback.view.samples};
  }
  // Frames until the picture is complete; how many rendered.
  int settle() {
    int rendered = 0;
    for (int i = 0; i < 200; ++i) {
      rendered += paint().rendered;
      if (!editor->wants_frames()) return rendered;
    }
    ADD_FAILURE() << "the picture never completed";
    return rendered;
  }
  void pointer(ImVec2 at, bool down) {
    ImGui::GetIO().MousePos = at;
    ImGui::GetIO().MouseDown[0] = down;
  }
  ImVec2 centre(std::size_t toolbar_item) const {
    const auto& [min, max] = editor->toolbar_items.at(toolbar_item);
    return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
  }
  ImVec2 picture_middle() const {
    const PreviewCallback& p = *editor->paint_callbacks()[0];
    return ImVec2((p.min.x + p.max.x) / 2, (p.min.y + p.max.y) / 2);
  }

};

TEST_F(PreviewQualityTest, AClickThatChangesNothingRendersNothing) {
  EXPECT_GT(settle(), 0);
  struct Click {
    const char* what;
    ImVec2 at;
  };
  const Click clicks[] = {
      {"the empty menu bar", ImVec2(kWidth - 40, 6)},
      {"Look around, already chosen", centre(0)},
      {"Reset, with the view at rest", centre(3)},
  };
  for (const Click& click : clicks) {
    pointer(click.at, false);
    EXPECT_FALSE(paint().rendered) << click.what << ": hovering";
    pointer(click.at, true);
    EXPECT_FALSE(paint().rendered) << click.what << ": pressed";
    EXPECT_FALSE(paint().rendered) << click.what << ": held";
    pointer(click.at, false);
    EXPECT_FALSE(paint().rendered) << click.what << ": released";
    EXPECT_FALSE(paint().rendered) << click.what << ": after";
    EXPECT_FALSE(editor->wants_frames()) << click.what;
  }
}

TEST_F(PreviewQualityTest, ADragRendersAtHalfAndTheReleaseAtFullOnce) {
  settle();
  const Painted rest = paint();
  ASSERT_FALSE(rest.rendered);
  ASSERT_EQ(rest.samples, 2u);
  ImVec2 at = picture_middle();
  pointer(at, true);
  EXPECT_FALSE(paint().rendered) << "pressed, nothing moved yet";
  for (int step = 1; step <= 3; ++step) {
    pointer(ImVec2(at.x + 20 * step, at.y), true);
    Painted dragged = paint();
    EXPECT_TRUE(dragged.rendered) << "step " << step;
    EXPECT_EQ(dragged.width, (rest.width + 1) / 2) << "step " << step;
    EXPECT_EQ(dragged.samples, 1u) << "step " << step;
  }
  pointer(ImVec2(at.x + 60, at.y), false);
  Painted released = paint();
  EXPECT_TRUE(released.rendered);
  EXPECT_EQ(released.width, rest.width);
  EXPECT_EQ(released.samples, 2u);
  settle();
  EXPECT_FALSE(paint().rendered) << "the full picture is rendered once";
}

// Dragging the toolbar's Exposure changes only the blit's tone: no frame renders
// the sky again, the preset, its text and its history stay as they were; the
// export's filmic curve shows while the export's format is a PNG one.
TEST_F(PreviewQualityTest, ThePreviewsExposureIsTheBlitsAloneAndNoEdit) {
  settle();
  const std::string text = editor->source;
  const bool could_undo = editor->history().can_undo();
  const gpu::BlitTone& tone = editor->paint_callbacks()[0]->tone;
  EXPECT_EQ(tone.exposure, 0);
  EXPECT_FALSE(tone.filmic);

  constexpr std::size_t kExposureField = 7;  // after the ground's label and selector
  const ImVec2 at = centre(kExposureField);
  pointer(at, false);
  EXPECT_FALSE(paint().rendered) << "hovering";
  pointer(at, true);
  EXPECT_FALSE(paint().rendered) << "pressed";
  for (int step = 1; step <= 4; ++step) {
    pointer(ImVec2(at.x + 5 * step, at.y), true);
    EXPECT_FALSE(paint().rendered) << "step " << step;
    EXPECT_EQ(editor->paint_callbacks()[0]->tone.exposure, editor->preview_exposure);
  }
  pointer(ImVec2(at.x + 20, at.y), false);
  EXPECT_FALSE(paint().rendered) << "released";
  EXPECT_GT(editor->preview_exposure, 1.0f) << "20 points at 0.1 EV a point";
  EXPECT_FLOAT_EQ(editor->preview_exposure * 10, std::round(editor->preview_exposure * 10));
  EXPECT_EQ(editor->paint_callbacks()[0]->tone.exposure, editor->preview_exposure);
  EXPECT_EQ(editor->source, text);
  EXPECT_EQ(editor->history().can_undo(), could_undo);
  EXPECT_FALSE(editor->modified());
  EXPECT_EQ(editor->settings.exposure, 0) << "the export's own is apart";

  editor->settings.tonemap = strip::Tonemap::filmic;
  EXPECT_FALSE(paint().rendered);
  EXPECT_TRUE(editor->paint_callbacks()[0]->tone.filmic);
  editor->settings.format = strip::kExr;  // keeps linear light: the bar drops the curve
  EXPECT_FALSE(paint().rendered);
  EXPECT_EQ(editor->settings.tonemap, strip::Tonemap::none);
  EXPECT_FALSE(paint().rendered);
  EXPECT_FALSE(editor->paint_callbacks()[0]->tone.filmic);
}

}  // namespace
}  // namespace nimbrell::ui
