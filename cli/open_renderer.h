// The GPU renderer a command draws with.
#pragma once

#include <memory>
#include <string_view>

#include "gpu/renderer.h"

namespace nimbrell::cli {

// The default device's renderer. On failure writes "nimbrell-cli {command}:
// {reason}" to standard error (no device, no Vulkan driver, out of memory) and
// returns null.
std::shared_ptr<gpu::Renderer> open_renderer(std::string_view command);

}  // namespace nimbrell::cli
