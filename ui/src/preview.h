// The live preview: the paint callback that renders the preset into the view's
// target and blits it into the central region, and the GPU resources it uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "base/result.h"
#include "gpu/blit.h"
#include "gpu/preview_target.h"
#include "gpu/renderer.h"
#include "lit_spheres.h"
#include "paint.h"

namespace nimbrell::ui {

// The preview's GPU resources, kept by the shell for the program's lifetime.
struct PreviewResources {
  std::shared_ptr<gpu::Renderer> renderer;  // the editor holds the other share
  std::unique_ptr<gpu::Blit> blit;          // for the window's surface format
  std::unordered_map<std::uint64_t, gpu::PreviewTarget> targets;  // by view id
  SpheresTexture spheres;  // the lit spheres' picture, once they were shown
};

namespace preview {

// Creates the Renderer and the Blit for the window's `format` and `render_pass`,
// stores them in `resources` (replacing earlier ones) and returns the Renderer.
// The error is one line for the user.
Result<std::shared_ptr<gpu::Renderer>, std::string> install(std::shared_ptr<gpu::Device> device,
                                                             VkFormat format,
                                                             VkRenderPass render_pass,
                                                             PaintResources& resources);

}  // namespace preview

// One frame's picture of the preview: what to render and where to draw it.
class PreviewCallback : public PaintCallback {
 public:
  std::uint64_t id = 0;                         // the view's target, the same every frame
  std::shared_ptr<const kesp::Preset> preset;   // the editor's `shown` as the frame began
  gpu::PreviewView view;                        // yaw, pitch, fov, mode, size, samples, march
  gpu::BlitTone tone;                           // the blit's alone: no new render for it
  ImVec2 min, max;                              // the picture's rectangle in points

  // What prepare() did: recorded a slice of GPU work; left the picture unfinished
  // (the shell keeps frames coming until it is done).
  bool rendered = false;
  bool unfinished = false;

  void prepare(PaintContext& context) override;
  void paint(PaintContext& context, const ImVec4& clip) override;
};

}  // namespace nimbrell::ui
