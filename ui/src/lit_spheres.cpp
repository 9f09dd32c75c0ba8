/*
 * Bakes a preset's light into maps a step at a time, shades an image of spheres from them on the
 * CPU and uploads it for drawing. LitSpheres::step drives the first two: a changed preset needs a
 * new bake, a changed layout or angle only a new shading. Each new image raises the version, which
 * SpheresCallback compares with the texture's to decide on an upload. prepare records that upload
 * and makes the descriptor set that paint needs.
 */
#include "lit_spheres.h"

#include <vector>

#include "preview.h"
#include "strip/strip.h"

namespace nimbrell::ui {

namespace {

class IblBakes : public SpheresBake {
 public:
  explicit IblBakes(light::IblBake bake) : bake_(std::move(bake)) {}
  gpu::GpuResult<float> step() override { return bake_.step(); }
  bool done() const override { return bake_.done(); }
  light::IblMaps take() override { return bake_.take(); }

 private:
  light::IblBake bake_;
};

}  // namespace

// The returned function holds a share of the renderer, which therefore lives at least as long as
// the function.
StartBake ibl_bakes(std::shared_ptr<gpu::Renderer> renderer) {
  return [renderer = std::move(renderer)](
             const kesp::Preset& preset) -> gpu::GpuResult<std::unique_ptr<SpheresBake>> {
    auto started = light::IblBake::start(renderer, preset, kSpheresBake);
    if (!started) return started.error();
    return std::unique_ptr<SpheresBake>(std::make_unique<IblBakes>(std::move(started.value())));
  };
}

void LitSpheres::step(const std::shared_ptr<const kesp::Preset>& preset,
                      const light::SpheresLayout& layout, float yaw, float pitch) {
  // Equal pointers settle it cheaply before the presets are compared by value. It reads through
  // preset, so callers must test that for null first.
  auto same = [&](const std::shared_ptr<const kesp::Preset>& other) {
    return other && (other == preset || *other == *preset);
  };
  if (preset && same(baked_)) {
    // The spheres show this preset: a bake of another one (left by an undo back
    // to it) is no longer wanted.
    if (bake_) stop();
    error_.reset();
  } else if (start_ && preset && !same(baking_) && !same(failed_)) {
    bake_.reset();  // an unfinished bake of an older preset gives way
    baking_.reset();
    progress_ = 0;
    ++started_;
    auto started = start_(*preset);
    if (started) {
      bake_ = std::move(started.value());
      baking_ = preset;
      error_.reset();
      failed_.reset();
    } else {
      error_ = started.error().message;
      // Remembering the failed preset stops the same bake from being started again in each frame.
      failed_ = preset;
    }
  }
  // A bake started above takes its first step in this same call, and each call advances it by one
  // step.
  if (bake_) {
    auto stepped = bake_->step();
    if (!stepped) {
      error_ = stepped.error().message;
      failed_ = baking_;
      bake_.reset();
      baking_.reset();
    } else {
      progress_ = stepped.value();
      if (bake_->done()) {
        light_.emplace(bake_->take());
        maps_changed_ = true;
        // The move also empties baking_, so no preset counts as being baked any more.
        baked_ = std::move(baking_);
        bake_.reset();
      }
    }
  }
  // Nothing can be shaded before the first bake ends. Later, the old maps go on serving while a
  // new bake runs, so the spheres still follow the view.
  if (!light_) return;
  const Shading wanted{layout, yaw, pitch};
  if (maps_changed_ || !shaded_ || !(shaded_->layout == layout) || shaded_->yaw != yaw ||
      shaded_->pitch != pitch) {
    // A fresh image instead of changes to the old one, so whoever still holds that one sees it
    // unaltered.
    image_ = std::make_shared<const light::SpheresImage>(
        light::shade_spheres(*light_, layout, yaw, pitch));
    shaded_ = wanted;
    maps_changed_ = false;
    ++version_;
  }
}

// Drops only the unfinished bake; the finished maps and their image stay.
void LitSpheres::stop() {
  bake_.reset();
  baking_.reset();
  progress_ = 0;
}

void SpheresCallback::prepare(PaintContext& context) {
  PreviewResources* resources = context.resources.preview.get();
  if (!resources || !image || image->width == 0 || image->height == 0) return;
  SpheresTexture& texture = resources->spheres;
  if (texture.version == version) return;
  gpu::Device& device = context.device;
  if (!texture.image || texture.image.width() != image->width ||
      texture.image.height() != image->height) {
    // Earlier frames may still draw the old picture.
    if (texture.set) device.retire(std::move(texture.set));
    if (texture.image) device.retire(std::move(texture.image));
    // Cleared before the new image is made, so that a failure cannot leave the old number on a
    // texture without that picture.
    texture.version = 0;
    auto made = device.storage_image("spheres", image->width, image->height);
    if (!made) return;
    texture.image = std::move(made.value());
  }
  std::vector<std::uint16_t> halves(image->rgba.size());
  for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = strip::half_from_float(image->rgba[i]);
  auto staging = device.buffer("spheres upload", halves.size() * sizeof(std::uint16_t),
                               VK_BUFFER_USAGE_TRANSFER_SRC_BIT, gpu::Memory::upload,
                               std::as_bytes(std::span(halves)));
  if (!staging) return;
  context.commands.upload_image(staging.value(), texture.image);
  // The staging buffer lives until the upload is done; the texture holds the new
  // spheres only once the upload was handed to the queue.
  auto held = std::make_shared<gpu::Buffer>(std::move(staging.value()));
  // The device and texture are captured by reference and must still exist when the commands are
  // submitted; the version is copied, as this object may be gone by then.
  context.commands.on_submitted([&device, &texture, held, version = version] {
    device.retire(std::move(*held));
    texture.version = version;
  });
  // The set belongs to one image: it is retired along with it above and made again here.
  if (!texture.set && resources->blit) {
    auto set = resources->blit->set_for(texture.image);
    if (set) texture.set = std::move(set.value());
  }
  uploaded = true;
}

void SpheresCallback::paint(PaintContext& context, const ImVec4& clip) {
  PreviewResources* resources = context.resources.preview.get();
  // Without a set there is nothing to draw. If only a later upload failed, the set remains and the
  // previous picture is drawn.
  if (!resources || !resources->blit || !resources->spheres.set) return;
  if (!set_viewport(context, min, max, clip)) return;
  resources->blit->draw(context.commands.handle(), resources->spheres.set);
}

}  // namespace nimbrell::ui
