// The preview's target and blit on the machine's GPU: the change test, resizing,
// the picture's orientation, and the blit's encoding into an 8-bit target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu/blit.h"
#include "gpu/preview_target.h"
#include "gpu/renderer.h"
#include "kesp/model.h"
#include "strip/strip.h"

namespace nimbrell::gpu {
namespace {

// Black straight down to white straight up.
kesp::Preset ramp() {
  kesp::Preset preset;
  preset.name = "Ramp";
  kesp::Gradient gradient;
  gradient.stops = {{0, kesp::paint(0x000000)}, {1, kesp::paint(0xffffff)}};
  gradient.toward = {0, 90};
  preset.layers = {kesp::Layer::of(kesp::Body{gradient})};
  return preset;
}

class PreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto device = Device::create_default();
    ASSERT_TRUE(device.ok()) << device.error().message;
    device_ = device.value();
    auto renderer = Renderer::create(device_);
    ASSERT_TRUE(renderer.ok()) << renderer.error().message;
    renderer_ = renderer.value();
  }
  static void TearDownTestSuite() {
    renderer_.reset();
    device_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(renderer_);
    auto made = PreviewTarget::create(*device_);
    ASSERT_TRUE(made.ok()) << made.error().message;
    target.emplace(std::move(made.value()));
  }

  // render_preview in a command buffer of its own, submitted and waited for.
  bool render(const kesp::Preset& preset, const PreviewView& view) {
    auto commands = device_->begin();
    EXPECT_TRUE(commands.ok());
    auto rendered = renderer_->render_preview(commands.value(), *target, preset, view);
    EXPECT_TRUE(rendered.ok());
    auto serial = device_->submit(std::move(commands.value()));
    EXPECT_TRUE(serial.ok());
    EXPECT_TRUE(device_->wait(serial.value()).ok());
    return rendered.ok() && rendered.value();
  }

  // The target's picture as linear RGB rows from the top.
  std::vector<std::array<float, 3>> picture() {
    const std::uint32_t w = target->width, h = target->height;
    const std::uint32_t row = (w * 8 + 255) / 256 * 256;
    auto buffer = device_->buffer("test readback", VkDeviceSize{row} * h,
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
    EXPECT_TRUE(buffer.ok());
    auto commands = device_->begin();
    commands->copy_to_buffer(target->image, buffer.value(), row);
    auto serial = device_->submit(std::move(commands.value()));
    EXPECT_TRUE(device_->wait(serial.value()).ok());
    buffer->invalidate();
    std::vector<std::array<float, 3>> out;
    auto bytes = buffer->mapped();
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint16_t half[4];
        std::memcpy(half, bytes.data() + y * row + x * 8, 8);
        out.push_back({strip::float_from_half(half[0]), strip::float_from_half(half[1]),
                       strip::float_from_half(half[2])});
      }
    }
    return out;
  }

  static inline std::shared_ptr<Device> device_;
  static inline std::shared_ptr<Renderer> renderer_;
  std::optional<PreviewTarget> target;
};

TEST_F(PreviewTest, RendersOnlyWhenTheKeyOrTheSizeChanges) {
  kesp::Preset preset = ramp();
  PreviewView view{0, 0, 90, kPreviewLook, 64, 32, 1, 2};
  EXPECT_TRUE(render(preset, view));
  EXPECT_EQ(target->width, 64u);
  EXPECT_EQ(target->height, 32u);
  EXPECT_FALSE(render(preset, view));

  struct Change {
    const char* what;
    void (*apply)(kesp::Preset&, PreviewView&);
  };
  const Change changes[] = {
      {"preset", [](kesp::Preset& p, PreviewView&) { p.seed += 1; }},
      {"yaw", [](kesp::Preset&, PreviewView& v) { v.yaw = 10; }},
      {"pitch", [](kesp::Preset&, PreviewView& v) { v.pitch = 95; }},  // drawn as 89, kept
      {"fov", [](kesp::Preset&, PreviewView& v) { v.fov = 180; }},
      {"mode", [](kesp::Preset&, PreviewView& v) { v.mode = kPreviewStrip; }},
      {"samples", [](kesp::Preset&, PreviewView& v) { v.samples = 2; }},
      {"march", [](kesp::Preset&, PreviewView& v) { v.march = 0; }},
  };
  for (const Change& change : changes) {
    change.apply(preset, view);
    EXPECT_TRUE(render(preset, view)) << change.what;
    EXPECT_FALSE(render(preset, view)) << change.what;
  }

  // A NaN never matches itself: every frame renders.
  view.fov = std::nanf("");
  EXPECT_TRUE(render(preset, view));
  EXPECT_TRUE(render(preset, view));
}

TEST_F(PreviewTest, AResizeRendersAgainAndDropsTheBlitSet) {
  kesp::Preset preset = ramp();
  PreviewView view{0, 0, 90, kPreviewLook, 0, 0, 1, 2};
  EXPECT_TRUE(render(preset, view));
  EXPECT_EQ(target->width, 1u);  // 0 counts as 1
  EXPECT_EQ(target->height, 1u);
  target->blit_set = BlitSet(device_->handle(), VK_NULL_HANDLE, VK_NULL_HANDLE);
  view.width = 40;
  view.height = 30;
  EXPECT_TRUE(render(preset, view));
  EXPECT_FALSE(target->blit_set);
  EXPECT_EQ(target->width, 40u);
}

TEST_F(PreviewTest, UpIsAtTheTop) {
  PreviewView view{0, 0, 90, kPreviewLook, 16, 16, 1, 2};
  ASSERT_TRUE(render(ramp(), view));
  auto pixels = picture();
  // Looking at the horizon: the top row looks 45° up, the bottom row 45° down.
  float top = pixels[0 * 16 + 8][0];
  float middle = pixels[8 * 16 + 8][0];
  float bottom = pixels[15 * 16 + 8][0];
  EXPECT_GT(top, middle);
  EXPECT_GT(middle, bottom);
  // The strip mode's +Y face (the third sixth) looks straight up: all white.
  view = {0, 0, 90, kPreviewStrip, 96, 16, 1, 2};
  ASSERT_TRUE(render(ramp(), view));
  pixels = picture();
  EXPECT_NEAR(pixels[8 * 96 + 2 * 16 + 8][0], 1.0f, 0.05f);
  EXPECT_NEAR(pixels[8 * 96 + 3 * 16 + 8][0], 0.0f, 0.05f);
}

TEST(Blit, EncodesOnlyForTargetsThatDoNotEncode) {
  EXPECT_TRUE(is_srgb(VK_FORMAT_B8G8R8A8_SRGB));
  EXPECT_TRUE(is_srgb(VK_FORMAT_R8G8B8A8_SRGB));
  EXPECT_TRUE(is_srgb(VK_FORMAT_BC7_SRGB_BLOCK));
  EXPECT_FALSE(is_srgb(VK_FORMAT_B8G8R8A8_UNORM));
  EXPECT_FALSE(is_srgb(VK_FORMAT_R16G16B16A16_SFLOAT));
}

}  // namespace
}  // namespace nimbrell::gpu
