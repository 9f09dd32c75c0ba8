#include "preview.h"

#include <algorithm>
#include <cmath>

namespace nimbrell::ui {

Result<std::shared_ptr<gpu::Renderer>, std::string> preview::install(
    std::shared_ptr<gpu::Device> device, VkFormat format, VkRenderPass render_pass,
    PaintResources& resources) {
  auto renderer = gpu::Renderer::create(device);
  if (!renderer) return renderer.error().message;
  auto blit = gpu::Blit::create(device, format, render_pass);
  if (!blit) return blit.error().message;
  auto made = std::make_unique<PreviewResources>();
  made->renderer = renderer.value();
  made->blit = std::move(blit.value());
  resources.preview = std::move(made);
  return renderer.value();
}

void PreviewCallback::prepare(PaintContext& context) {
  PreviewResources* resources = context.resources.preview.get();
  if (!resources || !preset) return;
  auto found = resources->targets.find(id);
  if (found == resources->targets.end()) {
    auto target = gpu::PreviewTarget::create(context.device);
    if (!target) return;
    found = resources->targets.emplace(id, std::move(target.value())).first;
  }
  gpu::PreviewTarget& target = found->second;
  // A failure (out of memory, a lost device) leaves the rectangle unpainted.
  auto recorded = resources->renderer->render_preview(context.commands, target, *preset, view);
  if (!recorded) return;
  rendered = recorded.value();
  unfinished = target.rendering();
  if (resources->blit) (void)resources->blit->prepare(target);
}

void PreviewCallback::paint(PaintContext& context, const ImVec4& clip) {
  PreviewResources* resources = context.resources.preview.get();
  if (!resources) return;
  auto found = resources->targets.find(id);
  if (found == resources->targets.end()) return;
  ImVec2 scale = context.framebuffer_scale;
  ImVec2 origin = context.display_pos;
  VkViewport viewport{};
  viewport.x = (min.x - origin.x) * scale.x;
  viewport.y = (min.y - origin.y) * scale.y;
  viewport.width = std::max((max.x - min.x) * scale.x, 1.0f);
  viewport.height = std::max((max.y - min.y) * scale.y, 1.0f);
  viewport.minDepth = 0;
  viewport.maxDepth = 1;
  float x0 = std::clamp((clip.x - origin.x) * scale.x, 0.0f, float(context.framebuffer.width));
  float y0 = std::clamp((clip.y - origin.y) * scale.y, 0.0f, float(context.framebuffer.height));
  float x1 = std::clamp((clip.z - origin.x) * scale.x, 0.0f, float(context.framebuffer.width));
  float y1 = std::clamp((clip.w - origin.y) * scale.y, 0.0f, float(context.framebuffer.height));
  if (x1 <= x0 || y1 <= y0) return;
  VkRect2D scissor{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                   {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
  VkCommandBuffer commands = context.commands.handle();
  vkCmdSetViewport(commands, 0, 1, &viewport);
  vkCmdSetScissor(commands, 0, 1, &scissor);
  resources->blit->draw(commands, found->second, tone);
}

}  // namespace nimbrell::ui
