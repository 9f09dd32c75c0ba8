// The lit spheres in the editor with the real renderer, frame by frame as the
// window paints: the toolbar's toggle starts a bake stepped over frames, the
// spheres appear and are uploaded once, a preset edit bakes again, and with the
// toggle off nothing is baked, shaded or drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "editor_on_gpu.h"
#include "gpu/vk.h"
#include "gpu_suite.h"
#include "lit_spheres.h"
#include "preview.h"
#include "strip/strip.h"

namespace nimbrell::ui {
namespace {

class LitSpheresTest : public testing::EditorOnGpu {
 protected:
  // One frame of the editor and the prepare step of every paint callback in it,
  // submitted and waited for as the window does.
  void paint() {
    frame(*editor, host);
    prepare_and_wait(
        [](PaintContext& context) { PaintCallback::prepare_all(ImGui::GetDrawData(), context); });
  }
  // Frames until the editor wants no more; how many were painted.
  int settle() {
    for (int i = 1; i <= 300; ++i) {
      paint();
      if (!editor->wants_frames()) return i;
    }
    ADD_FAILURE() << "the editor never came to rest";
    return 300;
  }
  // A click on the toolbar's last control, "Lit spheres".
  void click_toggle() {
    const auto& [min, max] = editor->toolbar_items.back();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    paint();
    io.MouseDown[0] = true;
    paint();
    io.MouseDown[0] = false;
    paint();
  }
  // The spheres' texture as binary16 RGBA rows from the top.
  std::vector<std::uint16_t> texture() {
    gpu::Image& image = resources.preview->spheres.image;
    const std::uint32_t row = (image.width() * 8 + 255) / 256 * 256;
    auto buffer = device_->buffer("test readback", VkDeviceSize{row} * image.height(),
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT, gpu::Memory::readback);
    EXPECT_TRUE(buffer.ok());
    auto commands = device_->begin();
    commands->copy_to_buffer(image, buffer.value(), row);
    auto serial = device_->submit(std::move(commands.value()));
    EXPECT_TRUE(device_->wait(serial.value()).ok());
    buffer->invalidate();
    std::vector<std::uint16_t> out(std::size_t{4} * image.width() * image.height());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      std::memcpy(out.data() + std::size_t{y} * image.width() * 4,
                  buffer->mapped().data() + std::size_t{y} * row, std::size_t{image.width()} * 8);
    }
    return out;
  }

};

TEST_F(LitSpheresTest, TheToggleBakesOverFramesAndTheSpheresAppearUploadedOnce) {
  settle();
  EXPECT_EQ(editor->spheres->bakes_started(), 0u);
  EXPECT_EQ(editor->spheres_callback(), nullptr);
  ASSERT_EQ(editor->toolbar_items.size(), 9u);

  click_toggle();
  ASSERT_TRUE(editor->lit_spheres);
  EXPECT_EQ(editor->spheres->bakes_started(), 1u);
  int frames = 0;
  while (!editor->spheres->image() && frames < 300) {
    EXPECT_TRUE(editor->wants_frames()) << "a bake keeps frames coming";
    paint();
    ++frames;
  }
  ASSERT_TRUE(editor->spheres->image()) << "the spheres never appeared";
  if (!editor->spheres_callback()) paint();  // the frame after the bake finished draws them
  ASSERT_NE(editor->spheres_callback(), nullptr);
  EXPECT_TRUE(editor->spheres_callback()->uploaded);
  EXPECT_EQ(editor->spheres->bakes_started(), 1u);

  // At rest: no frames asked for, no upload again, the same picture drawn.
  settle();
  EXPECT_FALSE(editor->wants_frames());
  paint();
  ASSERT_NE(editor->spheres_callback(), nullptr);
  EXPECT_FALSE(editor->spheres_callback()->uploaded);
  EXPECT_EQ(editor->spheres->bakes_started(), 1u);

  // What the GPU holds is the shaded image, texel for texel.
  const light::SpheresImage& image = *editor->spheres->image();
  ASSERT_EQ(resources.preview->spheres.image.width(), image.width);
  ASSERT_EQ(resources.preview->spheres.image.height(), image.height);
  const std::vector<std::uint16_t> texels = texture();
  ASSERT_EQ(texels.size(), image.rgba.size());
  for (std::size_t i = 0; i < texels.size(); ++i) {
    ASSERT_EQ(texels[i], strip::half_from_float(image.rgba[i])) << "texel " << i / 4;
  }
}

TEST_F(LitSpheresTest, AnEditBakesAgainAndWithTheToggleOffNothingIsBaked) {
  editor->lit_spheres = true;
  settle();
  ASSERT_TRUE(editor->spheres->image());
  EXPECT_EQ(editor->spheres->bakes_started(), 1u);
  const std::uint64_t first = editor->spheres->version();

  // Turning the view shades the spheres again from the same maps.
  editor->yaw = 40;
  settle();
  EXPECT_EQ(editor->spheres->bakes_started(), 1u);
  EXPECT_GT(editor->spheres->version(), first);

  editor->preset.seed = 7;
  settle();
  EXPECT_EQ(editor->spheres->bakes_started(), 2u);
  EXPECT_FALSE(editor->spheres->baking());

  // Off: no bake, no callback, no frames, however the preset changes.
  editor->lit_spheres = false;
  const std::uint64_t shown = editor->spheres->version();
  editor->preset.seed = 8;
  settle();
  editor->yaw = -60;
  settle();
  EXPECT_EQ(editor->spheres->bakes_started(), 2u);
  EXPECT_FALSE(editor->spheres->baking());
  EXPECT_EQ(editor->spheres->version(), shown);
  EXPECT_EQ(editor->spheres_callback(), nullptr);
  EXPECT_FALSE(editor->wants_frames());

  // On again: the edited preset is baked.
  editor->lit_spheres = true;
  settle();
  EXPECT_EQ(editor->spheres->bakes_started(), 3u);
  EXPECT_NE(editor->spheres_callback(), nullptr);
}

}  // namespace
}  // namespace nimbrell::ui
