// The renderer's export path: the band arithmetic, the exact half-float read-back,
// and whole faces rendered in bands and read back through padded rows, on the
// machine's driver (lavapipe in CI).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/blocks.h"
#include "gpu/half.h"
#include "gpu/preview_target.h"
#include "gpu/renderer.h"
#include "kesp/model.h"
#include "gpu_suite.h"
#include "spirv/pattern_test.h"

namespace nimbrell::gpu {
namespace {

TEST(BandRows, FollowTheRowBudget) {
  struct Case {
    std::uint32_t size, samples, march, rows;
  };
  const Case cases[] = {
      {1024, 2, 4, 16},   // the export defaults: 64 bands
      {2048, 2, 4, 8},    // cost 32,768 exactly: still the budget's 8
      {1024, 4, 4, 8},    // cost 65,536: 8
      {4, 1, 1, 8},       // one band, at most the size rounded up to 8
      {1000, 2, 4, 16},   // 63 bands, the last rows 992 to 999
      {100, 2, 4, 104},   // 163 -> 160, but at most 104
      {1, 1, 1, 8},
      {256, 1, 1, 256},   // 1024 -> 1024, but at most 256
      {300, 1, 1, 304},   // 873 -> 872, at most 304
      {1024, 0, 4, 64},   // samples 0 as 1: cost 4,096
      {1024, 2, 0, 64},   // march 0 as 1: cost 4,096
      {1024, 2, 100, 8},  // march 100 as 64
      {4096, 4, 64, 8},   // the largest costs stay 8
      {33, 1, 1, 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(band_rows(c.size, c.samples, c.march), c.rows)
        << c.size << " px, " << c.samples << " samples, march " << c.march;
  }
  // A device's own budget: a whole face at the export defaults and at a 4096 face
  // of one sample on a CPU device; never past the face, never below 8 rows.
  const struct {
    std::uint32_t size, samples, march;
    std::uint64_t budget;
    std::uint32_t rows;
  } budgets[] = {
      {1024, 2, 4, kCpuBandBudget, 1024}, {4096, 1, 4, kCpuBandBudget, 4096},
      {4096, 2, 4, kCpuBandBudget, 1024}, {4096, 4, 64, kCpuBandBudget, 16},
      {1000, 2, 4, kCpuBandBudget, 1000}, {4096, 4, 64, 1, 8},
      {1024, 2, 4, kFrameBandBudget, 16},
  };
  for (const auto& c : budgets) {
    EXPECT_EQ(band_rows(c.size, c.samples, c.march, c.budget), c.rows)
        << c.size << " px, " << c.samples << " samples, march " << c.march << ", budget "
        << c.budget;
  }
  EXPECT_EQ(march_fineness(0), 1u);
  EXPECT_EQ(march_fineness(100), 64u);
  EXPECT_EQ(march_fineness(7), 7u);
}

TEST(PreviewSlice, WholeRowsWhileEightFitThenPartOfABandOfEight) {
  struct Case {
    double budget, seconds_per_unit;
    std::uint32_t width, samples, march;
    std::uint32_t rows, columns;
  };
  const Case cases[] = {
      {0, 1e-7, 1000, 2, 2, 8, 128},               // no budget: the least slice
      {0, 1e-7, 100, 2, 2, 8, 100},                // ... of a narrower picture
      {0.04, 0, 64, 1, 2, 2048, 64},               // unmeasured: 262,144 units
      {0.04, 1e-7, 1000, 2, 2, 48, 1000},          // 400,000 units, 8,000 a row
      {0.04, 2e-6, 1000, 2, 2, 8, 312},            // 20,000 units: 312 columns of 8 rows
      {0.04, 1e-5, 1000, 2, 2, 8, 128},            // 4,000 units: still 128 columns
      {0.04, 1e-6, 1000, 0, 0, 40, 1000},          // samples and march 0 count as 1
      {1e9, 1e-12, 16, 1, 1, 1u << 20, 16},        // limited, the cast defined
  };
  for (const Case& c : cases) {
    PreviewSlice got = preview_slice(c.budget, c.seconds_per_unit, c.width, c.samples, c.march);
    EXPECT_EQ(got.rows, c.rows) << c.budget << " " << c.seconds_per_unit << " " << c.width;
    EXPECT_EQ(got.columns, c.columns) << c.budget << " " << c.seconds_per_unit << " " << c.width;
  }
}

TEST(PaddedRow, RoundsTexelRowsUpTo256Bytes) {
  EXPECT_EQ(padded_row(1), 256u);
  EXPECT_EQ(padded_row(32), 256u);
  EXPECT_EQ(padded_row(33), 512u);
  EXPECT_EQ(padded_row(100), 1024u);
  EXPECT_EQ(padded_row(1024), 8192u);
}

// Independent of the bit twiddling: the value a half stands for, by its definition.
double half_value(std::uint16_t h) {
  int sign = h >> 15 ? -1 : 1;
  int exponent = (h >> 10) & 0x1f;
  int mantissa = h & 0x3ff;
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
  return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

TEST(HalfToFloat, IsExactForEveryHalf) {
  for (std::uint32_t h = 0; h < 65536; ++h) {
    float f = half_to_float(static_cast<std::uint16_t>(h));
    double want = half_value(static_cast<std::uint16_t>(h));
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(f)) << std::hex << h;
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      EXPECT_EQ(bits & 0x7fffffu, (h & 0x3ffu) << 13) << "payload of " << std::hex << h;
    } else {
      ASSERT_EQ(static_cast<double>(f), want) << std::hex << h;
      ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0) << std::hex << h;
    }
  }
}

TEST(ReadFace, SkipsThePaddingAndDropsAlpha) {
  // A 3-pixel face in rows of 256 bytes; the padding holds junk.
  const std::uint32_t size = 3, row = 256;
  std::vector<std::byte> mapped(row * size, std::byte{0x7e});
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      std::uint16_t texel[4] = {static_cast<std::uint16_t>(0x3c00 + x),  // 1 + x/1024
                                static_cast<std::uint16_t>(0x4000 + y),  // 2 + y/512
                                0x0001,                                  // the least subnormal
                                0x7c00};                                 // alpha: infinity
      std::memcpy(mapped.data() + y * row + x * 8, texel, 8);
    }
  }
  std::vector<float> rgb = read_face(mapped, size, row);
  ASSERT_EQ(rgb.size(), 27u);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const float* p = &rgb[(y * size + x) * 3];
      EXPECT_EQ(p[0], 1 + x / 1024.0f);
      EXPECT_EQ(p[1], 2 + y / 512.0f);
      EXPECT_EQ(p[2], std::ldexp(1.0f, -24));
    }
  }
}

// --- Whole faces on the GPU -----------------------------------------------------

class GpuRenderer : public test::WithGpu<> {
 protected:
  static void SetUpTestSuite() {
    WithGpu::SetUpTestSuite();
    if (HasFatalFailure()) return;
    auto pattern = Renderer::create(device_, RendererShaders{pattern_test_spv});
    ASSERT_TRUE(pattern.ok()) << pattern.error().message;
    pattern_ = pattern.value();
  }
  static void TearDownTestSuite() {
    pattern_.reset();
    WithGpu::TearDownTestSuite();
  }

  // Polls until the face is back, as the export job does once a frame.
  static FaceReadback::Outcome finish(FaceReadback& readback) {
    for (;;) {
      FaceReadback::Outcome outcome = readback.poll();
      if (outcome.state != FaceReadback::State::pending) return outcome;
    }
  }

  static inline std::shared_ptr<Renderer> pattern_;
};

TEST_F(GpuRenderer, AFaceComesBackInBandsThroughPaddedRows) {
  struct Case {
    std::uint32_t face, size, samples, march;
  };
  // 100 px: rows of 1,024 bytes with 800 used. Samples 4 at march 64 cut it into
  // 13 bands of 8 rows (the last one 96..99); samples 2 at march 4 is one band.
  // 4 px is a single submission holding the pass and the copy.
  const Case cases[] = {{3, 100, 4, 64}, {5, 100, 2, 4}, {0, 4, 1, 1}, {2, 33, 0, 0}};
  kesp::Preset preset;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "face " << c.face << ", " << c.size << " px");
    auto started = pattern_->start_face(preset, c.face, c.size, c.samples, c.march);
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_EQ(started->row_bytes(), padded_row(c.size));
    FaceReadback::Outcome outcome = finish(started.value());
    ASSERT_EQ(outcome.state, FaceReadback::State::ready) << outcome.error;
    ASSERT_EQ(outcome.pixels.size(), std::size_t{c.size} * c.size * 3);
    const std::uint32_t rows = band_rows(c.size, c.samples, c.march);
    const float ss = static_cast<float>(std::max<std::uint32_t>(c.samples, 1));
    int wrong = 0;
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        const float* p = &outcome.pixels[(std::size_t{y} * c.size + x) * 3];
        float band = static_cast<float>(y / rows * rows) + static_cast<float>(c.face) / 4;
        if (p[0] != static_cast<float>(x) + ss / 8 || p[1] != static_cast<float>(y) ||
            p[2] != band) {
          if (++wrong < 5) {
            ADD_FAILURE() << "pixel " << x << ", " << y << ": " << p[0] << " " << p[1] << " "
                          << p[2];
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(GpuRenderer, ADroppedReadbackLeavesItsBufferToTheDevice) {
  kesp::Preset preset;
  {
    auto started = pattern_->start_face(preset, 0, 64, 1, 1);
    ASSERT_TRUE(started.ok()) << started.error().message;
  }  // dropped while the copy may still run
  auto wait = device_->wait(device_->last_serial());
  EXPECT_TRUE(wait.ok());
}

TEST_F(GpuRenderer, FacePixelsAreTheProbedColoursAtTheirCentres) {
  // With one sample a pixel shows exactly the direction through its middle.
  kesp::Preset preset;
  kesp::Gradient gradient;
  gradient.stops = {{0, kesp::paint(0x102030)}, {1, kesp::paint(0xf0c080, 2)}};
  gradient.toward = {40, 30};
  preset.layers = {kesp::Layer::of(kesp::Body{gradient})};
  const std::uint32_t size = 16;
  for (std::uint32_t face = 0; face < 6; ++face) {
    auto started = renderer_->start_face(preset, face, size, 1, 1);
    ASSERT_TRUE(started.ok()) << started.error().message;
    FaceReadback::Outcome outcome = finish(started.value());
    ASSERT_EQ(outcome.state, FaceReadback::State::ready) << outcome.error;

    std::vector<std::array<float, 3>> directions;
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        float s = (x + 0.5f) / size * 2 - 1, t = (y + 0.5f) / size * 2 - 1;
        const std::array<float, 3> by_face[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                                 {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
        directions.push_back(by_face[face]);
      }
    }
    auto probed = renderer_->probe(preset, directions);
    ASSERT_TRUE(probed.ok()) << probed.error().message;
    ASSERT_EQ(probed->size(), directions.size());
    for (std::size_t i = 0; i < directions.size(); ++i) {
      for (int c = 0; c < 3; ++c) {
        float want = probed.value()[i][c];
        ASSERT_NEAR(outcome.pixels[i * 3 + c], want, std::abs(want) / 1024 + 1e-6f)
            << "face " << face << ", pixel " << i % size << ", " << i / size;
      }
    }
  }
}

TEST_F(GpuRenderer, AProbeOfNothingIsEmpty) {
  auto probed = renderer_->probe(kesp::Preset{}, {});
  ASSERT_TRUE(probed.ok());
  EXPECT_TRUE(probed->empty());
}

}  // namespace
}  // namespace nimbrell::gpu
