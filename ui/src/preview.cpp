/*
 * Creates the preview's GPU objects and uses them in two steps a frame. prepare renders the preset
 * into the target stored under the callback's id, and paint blits that target into the picture's
 * rectangle. The target map links the two, so paint draws nothing for an id that has no target
 * yet.
 */
#include "preview.h"


namespace nimbrell::ui {

Result<std::shared_ptr<gpu::Renderer>, std::string> preview::install(
    std::shared_ptr<gpu::Device> device, VkFormat format, VkRenderPass render_pass,
    PaintResources& resources) {
  auto renderer = gpu::Renderer::create(device);
  if (!renderer) return renderer.error().message;
  auto blit = gpu::Blit::create(device, format, render_pass);
  if (!blit) return blit.error().message;
  // Reached only when both creations succeeded, so a failure leaves the earlier resources in
  // place. Replacing the whole struct also drops the earlier targets.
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
  // The first frame of a view creates its target; later ones with the same id reuse it.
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
  if (!set_viewport(context, min, max, clip)) return;
  resources->blit->draw(context.commands.handle(), found->second, tone);
}

}  // namespace nimbrell::ui
