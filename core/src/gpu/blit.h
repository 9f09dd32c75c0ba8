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

class Blit {
 public:
  // The pipeline for colour targets of `format` in subpass 0 of `render_pass`,
  // its sampler (clamped, linear) and the "blit mode" block: x 0 when the target
  // format encodes sRGB itself, else 1.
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
  // target's picture when it has a blit set, else nothing. Returns whether it drew.
  bool draw(VkCommandBuffer commands, const PreviewTarget& target) const;
  // Draws the image of a set from set_for; nothing for an empty set.
  bool draw(VkCommandBuffer commands, const DescriptorSet& set) const;

  float mode() const { return mode_; }

 private:
  Blit() = default;
  std::shared_ptr<Device> device_;
  DescriptorSetLayout set_layout_;
  PipelineLayout layout_;
  Pipeline pipeline_;
  Sampler sampler_;
  Buffer mode_buffer_;  // "blit mode": (x, 0, 0, 0)
  float mode_ = 1;
};

}  // namespace nimbrell::gpu
