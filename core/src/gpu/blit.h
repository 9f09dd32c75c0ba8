// The blit: a small render pipeline that draws a preview target's picture into
// the interface's render pass, over the viewport the caller sets, with the sRGB
// encoding the interface's target needs.
#pragma once

#include <memory>

#include "gpu/preview_target.h"
#include "gpu/vk.h"

namespace nimbrell::gpu {

// True for the formats whose texels the GPU encodes to sRGB on write.
bool is_srgb(VkFormat format);

// What the blit does to the picture's light before encoding it: the preview's
// exposure and the export's tone curve, so that the preview shows what an 8-bit
// export holds. The default draws the picture as it is.
struct BlitTone {
  float exposure = 0;   // EV: the light times 2^EV
  bool filmic = false;  // then the fitted ACES curve (strip::filmic)
};

class Blit {
 public:
  // The pipeline for colour targets of `format` in subpass 0 of `render_pass` and
  // its sampler (clamped, linear). Each draw pushes its mode: x 0 when the target
  // format encodes sRGB itself, else 1; y the exposure's factor; z 1 for the curve.
  static GpuResult<std::unique_ptr<Blit>> create(std::shared_ptr<Device> device, VkFormat format,
                                                 VkRenderPass render_pass);
  Blit(const Blit&) = delete;
  Blit& operator=(const Blit&) = delete;

  // Makes the target's "blit" set when it has none and has a picture.
  GpuResult<Done> prepare(PreviewTarget& target) const;
  // A "blit" set that draws `image`, which must stay in the general layout (and
  // alive) for as long as the set is drawn.
  GpuResult<DescriptorSet> set_for(const Image& image) const;

  // Inside the render pass, after the caller set viewport and scissor: draws the
  // target's picture under `tone` when it has a blit set, else nothing. Returns
  // whether it drew. The tone is the draw's own: nothing is rendered again for it.
  bool draw(VkCommandBuffer commands, const PreviewTarget& target, const BlitTone& tone = {}) const;
  // Draws the image of a set from set_for under `tone`; nothing for an empty set.
  bool draw(VkCommandBuffer commands, const DescriptorSet& set, const BlitTone& tone = {}) const;

  float mode() const { return mode_; }

 private:
  Blit() = default;
  std::shared_ptr<Device> device_;
  DescriptorSetLayout set_layout_;
  PipelineLayout layout_;
  Pipeline pipeline_;
  Sampler sampler_;
  float mode_ = 1;
};

}  // namespace nimbrell::gpu
