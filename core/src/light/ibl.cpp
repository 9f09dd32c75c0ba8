// A placeholder bake until the GPU prefilter lands: every level and the
// irradiance hold a uniform grey of 0.5 (binary16 0x3800), done in one step.
#include "light/ibl.h"


namespace nimbrell::light {

struct IblBake::Work {
  IblSettings settings;
  IblMaps maps;
  bool done = false;
};

double level_roughness(std::size_t level, std::size_t levels) {
  return levels <= 1 ? 0.0 : static_cast<double>(level) / static_cast<double>(levels - 1);
}

IblBake::IblBake(std::unique_ptr<Work> work) : work_(std::move(work)) {}
IblBake::IblBake(IblBake&&) noexcept = default;
IblBake& IblBake::operator=(IblBake&&) noexcept = default;
IblBake::~IblBake() = default;

namespace {
CubeHalves grey(std::uint32_t size) {
  CubeHalves cube;
  cube.size = size;
  cube.halves.assign(std::size_t{6} * size * size * 3, std::uint16_t{0x3800});
  return cube;
}
}  // namespace

gpu::GpuResult<IblBake> IblBake::start(std::shared_ptr<gpu::Renderer>, const kesp::Preset&,
                                       const IblSettings& settings) {
  auto work = std::make_unique<Work>();
  work->settings = settings;
  return IblBake(std::move(work));
}

gpu::GpuResult<float> IblBake::step() {
  if (!work_->done) {
    for (std::uint32_t s = work_->settings.size; s >= work_->settings.smallest && s > 0; s /= 2) {
      work_->maps.specular.push_back(grey(s));
    }
    work_->maps.irradiance = grey(work_->settings.irradiance);
    work_->done = true;
  }
  return 1.0f;
}

bool IblBake::done() const { return work_->done; }

IblMaps IblBake::take() { return std::move(work_->maps); }

gpu::GpuResult<IblMaps> bake_ibl(std::shared_ptr<gpu::Renderer> renderer,
                                 const kesp::Preset& preset, const IblSettings& settings) {
  auto bake = IblBake::start(std::move(renderer), preset, settings);
  if (!bake) return bake.error();
  while (!bake->done()) {
    auto stepped = bake->step();
    if (!stepped) return stepped.error();
  }
  return bake->take();
}

}  // namespace nimbrell::light
