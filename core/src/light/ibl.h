// The sky's image-based lighting: the radiance prefiltered with the GGX
// distribution into a cube map's mip chain (the split-sum approximation's map,
// N = V = R), and the cosine-convolved irradiance as a small cube.
//
// The work runs on the GPU in pieces that never wait for it: the command line
// steps until done (bake_ibl), the editor one step a frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/renderer.h"
#include "kesp/model.h"

namespace nimbrell::light {

struct IblSettings {
  std::uint32_t size = 256;       // level 0's face side: the sharp sky itself
  std::uint32_t smallest = 8;     // the last level's face side, at most size
  std::uint32_t irradiance = 32;  // the irradiance cube's face side
  std::uint32_t samples = 1;      // the base render's, per pixel along each axis
  std::uint32_t march = 4;        // the base render's terrain march
};

// One level of a cube on the CPU: six faces side by side (+X, -X, +Y, -Y, +Z, -Z)
// as an export strip lays them out, 6 * size wide and size high, three binary16
// values (linear R, G, B) a pixel, rows from the top: what ktx::CubeLevel reads.
struct CubeHalves {
  std::uint32_t size = 0;
  std::vector<std::uint16_t> halves;
};

struct IblMaps {
  // Level 0 first, faces halving down to the settings' smallest; level i holds
  // roughness level_roughness(i, specular.size()).
  std::vector<CubeHalves> specular;
  CubeHalves irradiance;
};

// The roughness a specular level holds: level / (levels - 1), 0 for one level.
// The GGX width is alpha = roughness².
double level_roughness(std::size_t level, std::size_t levels);

// A bake in progress. Move-only; dropping it drops its GPU work's results.
class IblBake {
 public:
  // Prepares the bake of `preset`; submits nothing yet.
  static gpu::GpuResult<IblBake> start(std::shared_ptr<gpu::Renderer> renderer,
                                       const kesp::Preset& preset, const IblSettings& settings);

  IblBake(IblBake&&) noexcept;
  IblBake& operator=(IblBake&&) noexcept;
  ~IblBake();

  // Never waits for the GPU: when the last piece came back, records and submits
  // the next one. Returns the fraction done, 0 to 1; 1 once the maps are ready.
  // Errors: out of memory, a lost device.
  gpu::GpuResult<float> step();
  bool done() const;

  // The maps, once done.
  IblMaps take();

 private:
  struct Work;
  explicit IblBake(std::unique_ptr<Work> work);
  std::unique_ptr<Work> work_;
};

// Steps a bake to its end, waiting for the GPU between steps.
gpu::GpuResult<IblMaps> bake_ibl(std::shared_ptr<gpu::Renderer> renderer,
                                 const kesp::Preset& preset, const IblSettings& settings = {});

}  // namespace nimbrell::light
