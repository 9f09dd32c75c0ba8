// The lit spheres in the preview's corner: the sky's image-based lighting baked
// at a small size a step a frame (never waiting for the GPU), the spheres shaded
// from its maps on the CPU, and the paint callback that uploads the shaded image
// once each time it changes and draws it with the preview's blit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gpu/vk.h"
#include "kesp/model.h"
#include "light/ibl.h"
#include "light/spheres.h"
#include "paint.h"

namespace nimbrell::gpu {
class Renderer;
}

namespace nimbrell::ui {

// The editor's bake: a few frames of work on the software driver, and plenty
// for spheres a few dozen pixels across.
inline constexpr light::IblSettings kSpheresBake{
    .size = 64, .smallest = 8, .irradiance = 16, .samples = 1, .march = 2};

// What the spheres need of a bake: light::IblBake's steps. The editor's bakes
// are IblBakes (ibl_bakes); the tests give bakes of their own.
class SpheresBake {
 public:
  virtual ~SpheresBake() = default;
  // Never waits for the GPU; the fraction done, 0 to 1.
  virtual gpu::GpuResult<float> step() = 0;
  virtual bool done() const = 0;
  virtual light::IblMaps take() = 0;
};
using StartBake =
    std::function<gpu::GpuResult<std::unique_ptr<SpheresBake>>(const kesp::Preset& preset)>;

// IblBake::start on `renderer` with kSpheresBake.
StartBake ibl_bakes(std::shared_ptr<gpu::Renderer> renderer);

// The bake and the shaded spheres; the editor holds one and steps it once a
// frame while the spheres are shown.
class LitSpheres {
 public:
  explicit LitSpheres(StartBake start) : start_(std::move(start)) {}

  // Starts a bake of `preset` when it differs from the preset of the finished
  // maps and of the running bake (replacing an unfinished one); steps the running
  // bake once; takes its maps when it is done; and shades the spheres again when
  // the maps, the layout or the view (degrees) changed. Back at the finished
  // maps' preset (an undo), a running bake is dropped. A bake that fails is not
  // tried again until the preset changes; `error` says why.
  void step(const std::shared_ptr<const kesp::Preset>& preset, const light::SpheresLayout& layout,
            float yaw, float pitch);
  // The spheres are hidden: an unfinished bake is dropped; the finished maps
  // and spheres stay for when they are shown again.
  void stop();

  bool baking() const { return bake_ != nullptr; }
  float progress() const { return progress_; }  // of the running bake, 0 to 1
  std::uint64_t bakes_started() const { return started_; }
  const std::optional<std::string>& error() const { return error_; }

  // The last finished spheres, or null before the first bake is done; shared with
  // the paint callbacks that draw them. `version` changes whenever they do.
  const std::shared_ptr<const light::SpheresImage>& image() const { return image_; }
  std::uint64_t version() const { return version_; }

 private:
  StartBake start_;
  std::unique_ptr<SpheresBake> bake_;
  std::shared_ptr<const kesp::Preset> baking_;  // the running bake's preset
  std::shared_ptr<const kesp::Preset> baked_;   // the maps' preset
  std::optional<std::string> error_;
  std::shared_ptr<const kesp::Preset> failed_;  // the preset whose bake failed
  float progress_ = 0;
  std::uint64_t started_ = 0;

  std::optional<light::SphereLight> light_;  // the last finished bake's maps
  bool maps_changed_ = false;
  struct Shading {
    light::SpheresLayout layout;
    float yaw = 0;
    float pitch = 0;
  };
  std::optional<Shading> shaded_;  // what `image_` shows
  std::shared_ptr<const light::SpheresImage> image_;
  std::uint64_t version_ = 0;
};

// The spheres' picture on the GPU, kept with the preview's resources.
struct SpheresTexture {
  gpu::Image image;          // "spheres", sampled by the blit
  gpu::DescriptorSet set;    // the blit's set over `image`
  std::uint64_t version = 0;  // of the spheres it holds; 0 for none
};

// One frame's spheres: where to draw them, and what.
class SpheresCallback : public PaintCallback {
 public:
  std::shared_ptr<const light::SpheresImage> image;
  std::uint64_t version = 0;
  ImVec2 min, max;  // the image's rectangle in points

  bool uploaded = false;  // prepare() recorded an upload of the image

  // Uploads the image when the texture holds another version of the spheres.
  void prepare(PaintContext& context) override;
  void paint(PaintContext& context, const ImVec4& clip) override;
};

}  // namespace nimbrell::ui
