// Every landscape built-in rendered as six small export faces: the land, water,
// lava and weather meet across the twelve edges without a seam.
#include <gtest/gtest.h>

#include <vector>

#include "gpu_fixture.h"
#include "presets/presets.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

TEST_F(GpuShader, LandscapesMeetWithoutSeams) {
  constexpr std::uint32_t n = 32;
  const std::vector<Preset> all = presets::built_in();
  int landscapes = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind != Kind::landscape) continue;
    ++landscapes;
    SCOPED_TRACE(presets::kTable[i].file_name);
    std::vector<std::vector<float>> faces;
    for (std::uint32_t f = 0; f < 6; ++f) faces.push_back(face(all[i], f, n));
    for (auto& f : faces) {
      ASSERT_EQ(f.size(), n * n * 3);
      // Compress the highlights (a sun of 10, lava past white), so that the steps
      // across the land and sky weigh as much as those round the sun.
      for (float& v : f) v = v / (1 + v);
    }
    SeamSteps steps = seam_steps(faces, n);
    EXPECT_LT(steps.across, steps.within * 2 + 1e-3f);
  }
  EXPECT_EQ(landscapes, 11);
}

}  // namespace
}  // namespace nimbrell::gpu
