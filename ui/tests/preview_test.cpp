// The preview's target and blit on the machine's GPU: the change test, resizing,
// the picture's orientation, and the blit's encoding into an 8-bit target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/blit.h"
#include "gpu/preview_target.h"
#include "gpu/renderer.h"
#include "kesp/model.h"
#include "gpu_suite.h"
#include "strip/strip.h"
#include "strip/tone.h"

namespace nimbrell::gpu {
namespace {

using test::ramp;

// Renders small pictures into a PreviewTarget on a real device, then checks what was rendered and
// what the blit makes of it. Every test shares the fixture's target, which remembers the last
// picture, so the result of one render call depends on those before it. The calls submit and wait,
// so counters and pixels can be read straight after. For the blit the order is render, prepare,
// then draw; Canvas returns the drawn bytes, which are compared with the linear picture encoded on
// the CPU.
class PreviewTest : public test::WithGpu<> {
 protected:
  // One test calls this again midway for a fresh target. The emplace destroys the old one on the
  // spot, so all work that uses it must have been waited for by then.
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
    // Submitted even when nothing was rendered, so the command buffer is finished the same way in
    // both cases.
    auto serial = device_->submit(std::move(commands.value()));
    EXPECT_TRUE(serial.ok());
    EXPECT_TRUE(device_->wait(serial.value()).ok());
    // False means either an unchanged picture or an error; the error has already failed the test
    // through the check above.
    return rendered.ok() && rendered.value();
  }

  // The target's picture as linear RGB rows from the top.
  std::vector<std::array<float, 3>> picture() {
    const std::uint32_t w = target->width, h = target->height;
    // A pixel is four halves, 8 bytes, and a row is rounded up to a multiple of 256: 16 pixels
    // take 128 bytes and get 256, while 96 pixels take exactly 768. The loop below must step by
    // this same stride.
    const std::uint32_t row = (w * 8 + 255) / 256 * 256;
    auto buffer = device_->buffer("test readback", VkDeviceSize{row} * h,
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
    EXPECT_TRUE(buffer.ok());
    auto commands = device_->begin();
    commands->copy_to_buffer(target->image, buffer.value(), row);
    auto serial = device_->submit(std::move(commands.value()));
    EXPECT_TRUE(device_->wait(serial.value()).ok());
    // Comes after the wait, since the copy has to be finished before the host looks at its bytes.
    buffer->invalidate();
    std::vector<std::array<float, 3>> out;
    auto bytes = buffer->mapped();
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint16_t half[4];
        // Copies all four channels; the alpha is then dropped.
        std::memcpy(half, bytes.data() + y * row + x * 8, 8);
        out.push_back({strip::float_from_half(half[0]), strip::float_from_half(half[1]),
                       strip::float_from_half(half[2])});
      }
    }
    return out;
  }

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
  // The changes pile up, each applied on top of those before it, so each must differ from the
  // value already there. The second render of each pair shows that the new key was stored.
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

TEST_F(PreviewTest, AResizeRendersAgain) {
  kesp::Preset preset = ramp();
  PreviewView view{0, 0, 90, kPreviewLook, 0, 0, 1, 2};
  EXPECT_TRUE(render(preset, view));
  EXPECT_EQ(target->width, 1u);  // 0 counts as 1
  EXPECT_EQ(target->height, 1u);
  view.width = 40;
  view.height = 30;
  EXPECT_TRUE(render(preset, view));
  EXPECT_EQ(target->width, 40u);
}

TEST_F(PreviewTest, UpIsAtTheTop) {
  PreviewView view{0, 0, 90, kPreviewLook, 16, 16, 1, 2};
  ASSERT_TRUE(render(ramp(), view));
  // A pixel's index is row * width + column, so row 8, column 8 is 136. Row 8 of 16 is the first
  // one below the middle.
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
  // At 96 pixels wide each face is 16 wide, so column 2 * 16 + 8 = 40 is the middle of the third
  // face and column 56 the middle of the fourth, which is expected black.
  EXPECT_NEAR(pixels[8 * 96 + 2 * 16 + 8][0], 1.0f, 0.05f);
  EXPECT_NEAR(pixels[8 * 96 + 3 * 16 + 8][0], 0.0f, 0.05f);
}

// A picture rendered in slices (8 × 128 pixels each with no budget): the target
// shows the old picture until the last slice, an edit starts the new one again,
// and the finished picture is the one rendered whole.
TEST_F(PreviewTest, ASlicedPictureShowsTheOldOneUntilCompleteAndAnEditRestartsIt) {
  // Relies on the ramp's first layer being a gradient with at least two stops; std::get throws for
  // another kind.
  auto tinted = [](std::uint32_t top) {
    kesp::Preset preset = ramp();
    std::get<kesp::Gradient>(preset.layers[0].body.value).stops[1].paint = kesp::paint(top);
    return preset;
  };
  const kesp::Preset blue = tinted(0x2040ff), red = tinted(0xff4020);
  // 256 × 20 splits into two slices across and three bands of 8, 8 and 4 rows, so a whole picture
  // takes six calls.
  const PreviewView view{0, 0, 90, kPreviewLook, 256, 20, 1, 2};
  ASSERT_TRUE(render(red, view));
  ASSERT_FALSE(target->rendering()) << "rendered whole";
  const auto whole_red = picture();

  SetUp();  // a new target
  ASSERT_TRUE(render(ramp(), view));
  const auto old_picture = picture();
  // Set only after the old picture is complete, as from here each call renders a single slice.
  target->slice_seconds = 0;
  struct Step {
    const kesp::Preset* preset;
    std::uint32_t rows, columns;  // done after the call; 0, 0 once complete
  };
  // The columns count up within a band; finishing the band adds 8 rows and sets them back to 0.
  // Blue gets through one band, then red starts over at 0, 128 and needs its full six calls, the
  // last of which resets both counters.
  const Step steps[] = {{&blue, 0, 128}, {&blue, 8, 0},  {&red, 0, 128} /* the edit */,
                        {&red, 8, 0},    {&red, 8, 128}, {&red, 16, 0},
                        {&red, 16, 128} /* 4 rows left */, {&red, 0, 0}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_TRUE(render(*steps[i].preset, view)) << "step " << i;
    EXPECT_EQ(target->rows_done(), steps[i].rows) << "step " << i;
    EXPECT_EQ(target->columns_done(), steps[i].columns) << "step " << i;
    EXPECT_EQ(target->rendering(), steps[i].rows + steps[i].columns > 0) << "step " << i;
    if (target->rendering()) {
      EXPECT_EQ(picture(), old_picture) << "step " << i;
    }
  }
  // Equal to red rendered in one go, so neither the slicing nor the abandoned blue band leaves a
  // trace.
  EXPECT_EQ(picture(), whole_red);
  EXPECT_EQ(target->last_rendered->preset, red);
  EXPECT_FALSE(render(red, view)) << "complete: nothing more";

  // Asking for the picture shown again drops an unfinished one.
  EXPECT_TRUE(render(blue, view));
  EXPECT_TRUE(target->rendering());
  // Red is still the picture shown, so its key matches and no slice is rendered.
  EXPECT_FALSE(render(red, view));
  EXPECT_FALSE(target->rendering());
  EXPECT_EQ(picture(), whole_red);

  // While the user drags, an unfinished picture is completed first: the next
  // one starts only once it shows.
  PreviewView dragged = view;
  dragged.finish_first = true;
  EXPECT_TRUE(render(blue, dragged));
  EXPECT_EQ(target->columns_done(), 128u);
  dragged.yaw = 10;
  // Calls two to five of the blue picture at yaw 0, ending at 8, 0, then 8, 128, then 16, 0, then
  // 16, 128. The yaw of 10 that each one asks for is put off.
  for (std::uint32_t rows : {8u, 8u, 16u, 16u}) {
    EXPECT_TRUE(render(blue, dragged));
    EXPECT_EQ(target->last_rendered->yaw, 0);
    EXPECT_EQ(target->rows_done(), rows);
  }
  EXPECT_TRUE(render(blue, dragged)) << "the last slice of yaw 0";
  EXPECT_EQ(target->last_rendered->yaw, 0);
  EXPECT_EQ(target->last_rendered->preset, blue);
  // The seventh call finds nothing unfinished, so it takes up the new yaw and renders its first
  // slice.
  EXPECT_TRUE(render(blue, dragged)) << "then yaw 10 starts";
  EXPECT_TRUE(target->rendering());
  EXPECT_EQ(target->rows_done(), 0u);
  EXPECT_EQ(target->columns_done(), 128u);
}

// An 8-bit unorm colour target of its own, for the blit to draw into.
class Canvas {
 public:
  static constexpr std::uint32_t kSide = 16;

  explicit Canvas(Device& device) : device_(device) {
    VkDevice d = device.handle();
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {kSide, kSide, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Drawn into by the render pass, then copied from for the read-back.
    info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    check(vkCreateImage(d, &info, nullptr, &image_), "vkCreateImage");
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(d, image_, &needs);
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(device.physical(), &memory);
    // Takes the lowest memory type the image allows: bits 0110 give type 1. Vulkan sets at least
    // one bit, so the search ends. No host-visible type is needed, as the pixels are read through
    // a buffer.
    std::uint32_t type = 0;
    while (!(needs.memoryTypeBits & (1u << type))) ++type;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = type;
    check(vkAllocateMemory(d, &allocate, nullptr, &memory_), "vkAllocateMemory");
    // The memory must be bound before a view of the image is made.
    check(vkBindImageMemory(d, image_, memory_, 0), "vkBindImageMemory");
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image_;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = info.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    view_ = make_owned<ImageView>(d, vkCreateImageView, view, "vkCreateImageView");

    // The pass leaves the image in this layout, and the copy in draw names the same one; change
    // both together.
    pass_ = colour_render_pass(d, info.format, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = pass_.handle();
    fb.attachmentCount = 1;
    fb.pAttachments = view_.address();
    fb.width = kSide;
    fb.height = kSide;
    fb.layers = 1;
    framebuffer_ = make_owned<Framebuffer>(d, vkCreateFramebuffer, fb, "vkCreateFramebuffer");
  }
  // The owned handles are reset by hand because members are destroyed only after this body, when
  // the image would already be gone and its view must not outlive it. The wait comes first, since
  // nothing may be destroyed while the GPU uses it, and the memory is freed last.
  ~Canvas() {
    VkDevice d = device_.handle();
    vkDeviceWaitIdle(d);
    framebuffer_.reset();
    pass_.reset();
    view_.reset();
    vkDestroyImage(d, image_, nullptr);
    vkFreeMemory(d, memory_, nullptr);
  }
  VkRenderPass pass() const { return pass_.handle(); }

  // Draws with the blit over the whole canvas and hands back its RGBA bytes.
  std::vector<std::uint8_t> draw(const Blit& blit, PreviewTarget& target, const BlitTone& tone = {}) {
    auto buffer = device_.buffer("canvas readback", kSide * kSide * 4,
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
    auto commands = device_.begin();
    VkCommandBuffer cb = commands->handle();
    // Recorded before the pass begins, as an image's layout cannot be changed inside one.
    commands->compute_to_fragment(target.image);  // a read-back may have moved it
    VkClearValue clear{};
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = pass_.handle();
    begin.framebuffer = framebuffer_.handle();
    begin.renderArea.extent = {kSide, kSide};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // With a positive height Vulkan's y runs downward, so row 0 of the bytes is the top of the
    // canvas.
    VkViewport viewport{0, 0, float(kSide), float(kSide), 0, 1};
    VkRect2D scissor{{0, 0}, {kSide, kSide}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    blit.draw(cb, target, tone);
    vkCmdEndRenderPass(cb);
    // Row length and image height stay 0, meaning tightly packed: pixel x, y starts at byte (y *
    // 16 + x) * 4.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kSide, kSide, 1};
    vkCmdCopyImageToBuffer(cb, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->handle(), 1,
                           &copy);
    commands->compute_to_host();
    auto serial = device_.submit(std::move(commands.value()));
    EXPECT_TRUE(device_.wait(serial.value()).ok());
    buffer->invalidate();
    auto bytes = buffer->mapped();
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return std::vector<std::uint8_t>(first, first + kSide * kSide * 4);
  }

 private:
  // Must outlive the canvas, whose destructor still uses it.
  Device& device_;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  ImageView view_;
  RenderPass pass_;
  Framebuffer framebuffer_;
};

// The expected encoding, worked out on the CPU: a straight line near black, a power curve above.
// Light of 0.5 gives about 0.735, or 187.5 of 255. Light above 1 is clamped, as an 8-bit unorm
// target cannot hold it.
float srgb(float x) {
  float v = std::clamp(x, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

TEST_F(PreviewTest, TheBlitDrawsThePictureUprightAndEncodedForALinearTarget) {
  Canvas canvas(*device_);
  auto blit = Blit::create(device_, VK_FORMAT_R8G8B8A8_UNORM, canvas.pass());
  ASSERT_TRUE(blit.ok()) << blit.error().message;
  EXPECT_EQ(blit.value()->mode(), 1.0f);

  // Nothing to draw before the target has a picture and its set.
  EXPECT_FALSE(blit.value()->draw(VK_NULL_HANDLE, *target));
  // The same size as the canvas, so picture and canvas pixels match one to one.
  PreviewView view{0, 0, 90, kPreviewLook, Canvas::kSide, Canvas::kSide, 1, 2};
  ASSERT_TRUE(render(ramp(), view));
  ASSERT_TRUE(blit.value()->prepare(*target).ok());
  ASSERT_TRUE(target->blit_set);
  auto linear = picture();
  auto drawn = canvas.draw(*blit.value(), *target);
  for (std::uint32_t y : {0u, 5u, 10u, 15u}) {
    std::uint32_t i = y * Canvas::kSide + 7;
    float expected = srgb(linear[i][0]) * 255;
    // Rounding to 8 bits takes up to 0.5 of this tolerance; the rest allows for the GPU's
    // arithmetic.
    EXPECT_NEAR(drawn[i * 4], expected, 1.5) << "row " << y;
    EXPECT_EQ(drawn[i * 4 + 3], 255);
  }
  EXPECT_GT(drawn[(0 * Canvas::kSide + 7) * 4], drawn[(15 * Canvas::kSide + 7) * 4]);

  // A new size makes a new picture: its set is made again by the next prepare.
  view.width = 20;
  ASSERT_TRUE(render(ramp(), view));
  EXPECT_FALSE(target->blit_set);
  ASSERT_TRUE(blit.value()->prepare(*target).ok());
  EXPECT_TRUE(target->blit_set);
}

// The blit's tone is the draw's own: the same picture drawn under the preview's
// exposure and the export's curve, with nothing rendered again; EV 0 with no
// curve draws exactly what a draw without a tone draws.
TEST_F(PreviewTest, TheBlitDrawsThePictureUnderItsExposureAndCurve) {
  Canvas canvas(*device_);
  auto blit = Blit::create(device_, VK_FORMAT_R8G8B8A8_UNORM, canvas.pass());
  ASSERT_TRUE(blit.ok()) << blit.error().message;
  PreviewView view{0, 0, 90, kPreviewLook, Canvas::kSide, Canvas::kSide, 1, 2};
  ASSERT_TRUE(render(ramp(), view));
  ASSERT_TRUE(blit.value()->prepare(*target).ok());
  const auto linear = picture();
  const auto plain = canvas.draw(*blit.value(), *target);
  struct Case {
    BlitTone tone;
    // What the tone should do to a linear value, before the sRGB encoding.
    float (*light)(float);
  };
  // Exposure scales light by 2 to the power EV: -1 halves it, 2 makes it 4 times, 2.5 about 5.66
  // times. The filmic curve comes after that scaling, so swapping the two would fail the last
  // case.
  const Case cases[] = {
      {{0, false}, [](float v) { return v; }},
      {{-1, false}, [](float v) { return v / 2; }},
      {{2, false}, [](float v) { return v * 4; }},
      {{0, true}, [](float v) { return strip::filmic(v); }},
      {{2.5f, true}, [](float v) { return strip::filmic(v * std::exp2(2.5f)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("EV " + std::to_string(c.tone.exposure) + (c.tone.filmic ? " filmic" : ""));
    const auto drawn = canvas.draw(*blit.value(), *target, c.tone);
    if (c.tone.exposure == 0 && !c.tone.filmic) {
      // Compared byte for byte, with no tolerance: the neutral tone must change nothing.
      EXPECT_EQ(drawn, plain);
    }
    for (std::uint32_t y : {0u, 5u, 10u, 15u}) {
      std::uint32_t i = y * Canvas::kSide + 7;
      EXPECT_NEAR(drawn[i * 4], srgb(c.light(linear[i][0])) * 255, 1.5) << "row " << y;
    }
  }
  // Same preset and view as the first render, so the draws in between must have left the target's
  // key alone.
  EXPECT_FALSE(render(ramp(), view)) << "a tone renders nothing";
}

// Hardware encodes on writing to an sRGB format, so a blit that encoded as well would do it twice.
// The answer covers block-compressed formats too, and a float format counts as linear.
TEST(Blit, EncodesOnlyForTargetsThatDoNotEncode) {
  EXPECT_TRUE(is_srgb(VK_FORMAT_B8G8R8A8_SRGB));
  EXPECT_TRUE(is_srgb(VK_FORMAT_R8G8B8A8_SRGB));
  EXPECT_TRUE(is_srgb(VK_FORMAT_BC7_SRGB_BLOCK));
  EXPECT_FALSE(is_srgb(VK_FORMAT_B8G8R8A8_UNORM));
  EXPECT_FALSE(is_srgb(VK_FORMAT_R16G16B16A16_SFLOAT));
}

}  // namespace
}  // namespace nimbrell::gpu
