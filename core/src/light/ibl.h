// The sky's image-based lighting: the radiance prefiltered with the GGX
// distribution into a cube map's mip chain (the split-sum approximation's map,
// N = V = R), and the cosine-convolved irradiance as a small cube.
//
// The work runs on the GPU in pieces that never wait for it: the command line
// steps until done (bake_ibl), the editor one step a frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/renderer.h"
#include "kesp/model.h"

namespace nimbrell::light {

struct IblSettings {
  // Level 0's face side, the sharp sky itself: a power of two, 1 to kMostIblSize.
  std::uint32_t size = 256;
  // The last level's face side, a power of two; above size counts as size.
  std::uint32_t smallest = 8;
  std::uint32_t irradiance = 32;  // the irradiance cube's face side, 1 to kMostIblSize
  std::uint32_t samples = 1;      // the base render's, per pixel along each axis
  std::uint32_t march = 4;        // the base render's terrain march
  // GGX samples a texel at level 1, 1 to kMostLobe, doubling each level after.
  std::uint32_t lobe = 128;
};

// The most lobe samples a level takes.
inline constexpr std::uint32_t kMostLobe = 1024;

// The lobe samples of specular level `level` (1 on): lobe · 2^(level − 1), at
// most kMostLobe. Rougher levels have wider lobes, whose far samples read
// coarse levels of the source; more of them keep every level within 1–2% of the
// exact lobe, and with a quarter of the texels each level still costs at most
// half the one before. 0 for level 0, the sharp sky.
std::uint32_t lobe_samples(const IblSettings& settings, std::size_t level);

// The largest face: the source and its mip chain (8 bytes a texel) stay within
// the 128 MiB a storage buffer may span on every device we meet.
inline constexpr std::uint32_t kMostIblSize = 1024;

// The face sides of the specular levels: size, size / 2, … down to smallest.
std::vector<std::uint32_t> specular_sides(const IblSettings& settings);

// Why the settings cannot be baked ("the face size must be a power of two from
// 1 to 1024, not 200"), or nothing.
std::optional<std::string> ibl_refusal(const IblSettings& settings);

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
  // The pieces in their order: six faces rendered, the source's mip chain, the
  // specular levels from 1 on (level 0 is the sharp sky), the irradiance.
  enum class Stage : std::uint8_t { faces, mips, specular, irradiance, done };

  // Prepares the bake of `preset`; submits nothing yet. Settings that
  // ibl_refusal refuses come back as that error.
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
  // The piece in flight, or the next one.
  Stage stage() const;
  // What the bake is doing, for a progress line: "Rendering face 2 of 6…",
  // "Filtering the source…", "Prefiltering level 3 of 5…", "Convolving the
  // irradiance…", "Done.".
  std::string status() const;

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
