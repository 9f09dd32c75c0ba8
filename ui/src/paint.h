// Paint callbacks: GPU work that a panel adds to the frame's draw lists. ImGui's
// renderer calls a draw-list callback only while it paints, inside the render
// pass, and hands it no command buffer; so the shell walks the frame's draw data
// first, runs every callback's `prepare` (work outside the render pass, such as
// compute dispatches) with the frame's context, and the callback's `paint` then
// runs from ImGui's renderer with that same context.
#pragma once

#include <memory>

#include <imgui.h>
#include <vulkan/vulkan.h>

namespace nimbrell::gpu {
class CommandBuffer;
class Device;
}  // namespace nimbrell::gpu

namespace nimbrell::ui {

struct PreviewResources;

// The GPU resources of the paint callbacks, kept by the shell for the program's
// lifetime.
struct PaintResources {
  std::unique_ptr<PreviewResources> preview;
  PaintResources();
  ~PaintResources();
  PaintResources(PaintResources&&) noexcept;
  PaintResources& operator=(PaintResources&&) noexcept;
};

// What one frame's callbacks record into.
struct PaintContext {
  gpu::Device& device;
  gpu::CommandBuffer& commands;  // the frame's command buffer, submitted once
  PaintResources& resources;
  ImVec2 display_pos;            // ImDrawData::DisplayPos
  ImVec2 framebuffer_scale;      // ImDrawData::FramebufferScale
  VkExtent2D framebuffer;        // the render target's size in pixels
};

// Inside the render pass: sets the viewport to the rectangle (min, max) and the
// scissor to `clip`, both in ImGui coordinates; false, with nothing set, when the
// clip leaves nothing of the framebuffer.
bool set_viewport(PaintContext& context, ImVec2 min, ImVec2 max, const ImVec4& clip);

class PaintCallback {
 public:
  virtual ~PaintCallback() = default;

  // Adds the callback to the draw list, followed by a reset of ImGui's render
  // state. The callback must outlive the frame's painting.
  void add_to(ImDrawList* list);

  // Before the frame's render pass.
  virtual void prepare(PaintContext& context) = 0;
  // Inside the render pass, from ImGui's renderer; `clip` is the draw command's
  // clip rectangle in ImGui coordinates.
  virtual void paint(PaintContext& context, const ImVec4& clip) = 0;

  // Runs `prepare` of every paint callback in the frame's draw data.
  static void prepare_all(ImDrawData* data, PaintContext& context);

 private:
  static void trampoline(const ImDrawList* list, const ImDrawCmd* command);
  PaintContext* context_ = nullptr;
};

}  // namespace nimbrell::ui
