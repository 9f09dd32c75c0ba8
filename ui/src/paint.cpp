#include "paint.h"

#include "preview.h"

namespace nimbrell::ui {

PaintResources::PaintResources() = default;
PaintResources::~PaintResources() = default;
PaintResources::PaintResources(PaintResources&&) noexcept = default;
PaintResources& PaintResources::operator=(PaintResources&&) noexcept = default;

void PaintCallback::add_to(ImDrawList* list) {
  context_ = nullptr;
  list->AddCallback(&PaintCallback::trampoline, this);
  list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void PaintCallback::prepare_all(ImDrawData* data, PaintContext& context) {
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawCmd& command : data->CmdLists[i]->CmdBuffer) {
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
