/*
 * Carries a panel's own Vulkan drawing through ImGui's draw lists. A callback added to a list is
 * found again in the finished draw data by prepare_all, which gives it the frame's context and
 * runs its prepare step. When ImGui's renderer later reaches the command, the trampoline passes
 * that stored context to paint, so prepare_all must run before the render pass. set_viewport turns
 * ImGui coordinates into framebuffer pixels for painting.
 */
#include "paint.h"

#include <algorithm>
#include <cstdint>

#include "preview.h"

namespace nimbrell::ui {

// Defaulted here because the header only declares PreviewResources, and destroying a unique_ptr
// needs the complete type.
PaintResources::PaintResources() = default;
PaintResources::~PaintResources() = default;
PaintResources::PaintResources(PaintResources&&) noexcept = default;
PaintResources& PaintResources::operator=(PaintResources&&) noexcept = default;

bool set_viewport(PaintContext& context, ImVec2 min, ImVec2 max, const ImVec4& clip) {
  ImVec2 scale = context.framebuffer_scale;
  ImVec2 origin = context.display_pos;
  VkViewport viewport{};
  viewport.x = (min.x - origin.x) * scale.x;
  viewport.y = (min.y - origin.y) * scale.y;
  // Vulkan requires a viewport width above zero, so an empty rectangle still gets one pixel.
  viewport.width = std::max((max.x - min.x) * scale.x, 1.0f);
  viewport.height = std::max((max.y - min.y) * scale.y, 1.0f);
  viewport.minDepth = 0;
  viewport.maxDepth = 1;
  // Clamped to the framebuffer, as Vulkan forbids negative scissor offsets.
  float x0 = std::clamp((clip.x - origin.x) * scale.x, 0.0f, float(context.framebuffer.width));
  float y0 = std::clamp((clip.y - origin.y) * scale.y, 0.0f, float(context.framebuffer.height));
  float x1 = std::clamp((clip.z - origin.x) * scale.x, 0.0f, float(context.framebuffer.width));
  float y1 = std::clamp((clip.w - origin.y) * scale.y, 0.0f, float(context.framebuffer.height));
  if (x1 <= x0 || y1 <= y0) return false;
  VkRect2D scissor{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                   {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
  VkCommandBuffer commands = context.commands.handle();
  vkCmdSetViewport(commands, 0, 1, &viewport);
  vkCmdSetScissor(commands, 0, 1, &scissor);
  return true;
}

void PaintCallback::add_to(ImDrawList* list) {
  // Forgets the context of an earlier frame, which a reused callback would otherwise paint with.
  context_ = nullptr;
  list->AddCallback(&PaintCallback::trampoline, this);
  list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void PaintCallback::prepare_all(ImDrawData* data, PaintContext& context) {
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawCmd& command : data->CmdLists[i]->CmdBuffer) {
      // The user data is a PaintCallback only under this function pointer; plain draw commands and
      // the render state reset are passed over.
      if (command.UserCallback != &PaintCallback::trampoline) continue;
      auto* callback = static_cast<PaintCallback*>(command.UserCallbackData);
      callback->context_ = &context;
      callback->prepare(context);
    }
  }
}

void PaintCallback::trampoline(const ImDrawList*, const ImDrawCmd* command) {
  auto* callback = static_cast<PaintCallback*>(command->UserCallbackData);
  // A callback whose prepare step did not run this frame paints nothing.
  if (callback->context_) callback->paint(*callback->context_, command->ClipRect);
}

}  // namespace nimbrell::ui
