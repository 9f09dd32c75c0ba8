/*
 * Makes the device first and then the renderer from it. Whichever step fails prints its own
 * message under the command's name, so a caller that gets null can stop without printing another
 * line.
 */
#include "open_renderer.h"

#include <iostream>

#include "base/timing.h"
#include "gpu/vk.h"

namespace nimbrell::cli {

std::shared_ptr<gpu::Renderer> open_renderer(std::string_view command) {
  auto complain = [&](std::string_view what) {
    std::cerr << "nimbrell-cli " << command << ": " << what << '\n';
  };
  auto device = gpu::Device::create_default();
  if (!device) {
    complain(device.error().message);
    return nullptr;
  }
  auto renderer = gpu::Renderer::create(device.value());
  if (!renderer) {
    complain(renderer.error().message);
    return nullptr;
  }
  timing_mark("renderer created");
  return renderer.value();
}

}  // namespace nimbrell::cli
