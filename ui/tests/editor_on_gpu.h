// The editor on the shared GPU, on a ramp preset, with the paint resources its
// callbacks prepare into (a renderer and no blit: nothing is drawn), for the
// tests that step it frame by frame as the window paints.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "editor.h"
#include "fixture.h"
#include "gpu/vk.h"
#include "gpu_suite.h"
#include "paint.h"
#include "preview.h"

namespace nimbrell::ui::testing {

class EditorOnGpu : public gpu::test::WithGpu<ImGuiContextFixture> {
 protected:
  void SetUp() override {
    ImGuiContextFixture::SetUp();
    ASSERT_TRUE(renderer_);
    editor = std::make_unique<Nimbrell>(renderer_);
    editor->set_preset(gpu::test::ramp(), std::nullopt);
    resources.preview = std::make_unique<PreviewResources>();
    resources.preview->renderer = renderer_;
  }

  // Records `prepare(context)` into one command buffer of the paint context,
  // submits it and waits for it, as a window's frame does.
  template <typename Prepare>
  void prepare_and_wait(Prepare prepare) {
    auto commands = device_->begin();
    ASSERT_TRUE(commands.ok());
    PaintContext context{*device_, commands.value(), resources, {0, 0}, {1, 1}, {1440, 880}};
    prepare(context);
    auto serial = device_->submit(std::move(commands.value()));
    ASSERT_TRUE(serial.ok());
    ASSERT_TRUE(device_->wait(serial.value()).ok());
  }

  std::unique_ptr<Nimbrell> editor;
  FakeHost host;
  PaintResources resources;
};

}  // namespace nimbrell::ui::testing
