#include "gpu/preview_target.h"

#include <algorithm>
#include <cmath>

#include "base/fail.h"
#include "gpu/pack.h"
#include "gpu/renderer.h"

namespace nimbrell::gpu {
namespace {

constexpr VkBufferUsageFlags kWritten = VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Records a write of `bytes` into `buffer` at offset 0, in the command buffer's
// order (before the dispatch that reads it).
template <typename T>
void write(CommandBuffer& commands, const Buffer& buffer, std::span<const T> items) {
  commands.update(buffer, std::as_bytes(items));
}

}  // namespace

GpuResult<PreviewTarget> PreviewTarget::create(Device& device) {
  PreviewTarget target;
  auto params = device.buffer("preview params", sizeof(Params),
                              VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | kWritten, Memory::device);
  if (!params) return params.error();
  auto layers = device.buffer("preview layers", sizeof(Layer) * LAYER_SLOTS,
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | kWritten, Memory::device);
  if (!layers) return layers.error();
  auto palette = device.buffer("preview palette", sizeof(PaletteEntry) * 256,
                               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | kWritten, Memory::device);
  if (!palette) return palette.error();
  target.params = std::move(params.value());
  target.layers = std::move(layers.value());
  target.palette = std::move(palette.value());
  return target;
}

GpuResult<bool> Renderer::render_preview(CommandBuffer& commands, PreviewTarget& target,
                                         const kesp::Preset& preset, const PreviewView& view) {
  Device& d = *device_;
  const std::uint32_t w = std::max<std::uint32_t>(view.width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(view.height, 1);

  if (w != target.width || h != target.height || !target.image) {
    // The render that follows needs this preset's variant; its set binds with all.
    auto pipeline = sky_pipeline(Sky::render, kinds_present(pack(preset)));
    if (!pipeline) return pipeline.error();
    auto image = d.storage_image("preview", w, h);
    if (!image) return image.error();
    // The old picture may still be drawn by submitted work.
    if (target.image) d.retire(std::move(target.image));
    if (target.blit_set) d.retire(std::move(target.blit_set));
    target.image = std::move(image.value());
    const Resource resources[] = {
        {BINDING_PARAMS, &target.params}, {BINDING_LAYERS, &target.layers},
        {BINDING_OUT_TEX, &target.image}, {BINDING_HEIGHTS, &ground_->heights()},
        {BINDING_PALETTE, &target.palette},
    };
    auto set = d.descriptor_set("preview", *pipeline.value(), resources);
    if (!set) {
      target.image = Image();
      return set.error();
    }
    d.retire(std::move(target.set));
    target.set = std::move(set.value());
    target.last_rendered.reset();
    target.width = w;
    target.height = h;
  }
  if (!target.set.handle()) fail("resized");

  PreviewKey key{preset, view.yaw, view.pitch, view.fov, view.samples, view.mode, view.march};
  if (target.last_rendered && *target.last_rendered == key) return false;
  target.last_rendered = std::move(key);

  auto ground = prepare_ground(commands, preset);
  if (!ground) return ground.error();
  Packed packed = pack(preset);
  auto pipeline = sky_pipeline(Sky::render, kinds_present(packed));
  if (!pipeline) return pipeline.error();
  Params block = params(preset, packed.count);
  Crunched crunched = crunch(preset);
  if (crunched.palette.empty()) crunched.palette.push_back({});
  if (crunched.palette.size() > 256) crunched.palette.resize(256);

  const float t = std::tan(rad(std::clamp(view.fov, 10.0f, 170.0f)) / 2);
  const float p = rad(std::clamp(view.pitch, -89.0f, 89.0f));
  const float q = rad(view.yaw);
  const vec4 forward{std::cos(p) * std::sin(q), std::sin(p), std::cos(p) * std::cos(q), 0};
  // World up crossed with forward, normalised.
  vec4 right{std::cos(p) * std::cos(q), 0, -std::cos(p) * std::sin(q), 0};
  const float length = std::max(std::hypot(right.x, right.z), 1e-12f);
  right.x /= length;
  right.z /= length;
  const vec4 up{forward.y * right.z - forward.z * right.y,
                forward.z * right.x - forward.x * right.z,
                forward.x * right.y - forward.y * right.x, 0};
  const bool strip = view.mode == kPreviewStrip;
  const float pixel = strip ? 12.0f / static_cast<float>(w) : 2 * t / static_cast<float>(h);
  const std::uint32_t k = march_fineness(view.march);
  block.forward = forward;
  block.right = right;
  block.up = up;
  block.view = {t, static_cast<float>(w) / static_cast<float>(h), pixel, 0};
  block.info = {packed.count, 0, w, h};
  block.extra = {std::max<std::uint32_t>(view.samples, 1), view.mode, 0, block.extra.w};
  block.march = {static_cast<float>(k), 3000.0f * k, 192.0f * k, 0};

  write(commands, target.params, std::span<const Params>(&block, 1));
  write(commands, target.layers, std::span<const Layer>(packed.layers));
  write(commands, target.palette, std::span<const PaletteEntry>(crunched.palette));

  Image* targets[] = {&target.image};
  commands.dispatch(*pipeline.value(), target.set, targets, (w + RENDER_GROUP - 1) / RENDER_GROUP,
                    (h + RENDER_GROUP - 1) / RENDER_GROUP);

  // The blit samples the picture in the interface's render pass.
  commands.compute_to_fragment(target.image);
  return true;
}

}  // namespace nimbrell::gpu
