/*
 * Checks the conversions from linear floats to the stored pixel forms (dithered sRGB bytes, RGBM
 * bytes, half floats) and the strip that lays six cube faces side by side in one of those forms.
 * The encoders are pinned first with worked values; the strip tests then use these same functions
 * to compute what each stored pixel must be, so an encoder fault shows up in its own test. Faces
 * enter a strip as floats through put or as padded half-float rows through put_texels, and both
 * must store the same result. Invalid sizes either return an error or abort, depending on the
 * call.
 */
#include "strip/strip.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace nimbrell::strip;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Srgb8, WorkedValuesWithoutDither) {
  struct Case {
    float linear;
    std::uint8_t byte;
  };
  // Values are rounded to the nearest byte: 0.18 comes to about 117.6 and is stored as 118.
  // Anything outside 0 to 1 is clamped, and NaN becomes 0. The pixel position passed below must
  // have no effect while dither is off.
  const Case cases[] = {{0, 0},     {0.0031308f, 10}, {0.18f, 118}, {0.2f, 124}, {0.5f, 188},
                        {1, 255},   {-1, 0},          {2, 255},     {kNaN, 0},   {kInf, 255},
                        {-kInf, 0}};
  for (const Case& c : cases) {
    const auto b = srgb8({c.linear, c.linear, c.linear}, 17, 5, false);
    EXPECT_EQ(b[0], c.byte) << c.linear;
    EXPECT_EQ(b[1], c.byte) << c.linear;
    EXPECT_EQ(b[2], c.byte) << c.linear;
  }
}

TEST(Srgb8, DitherIsFixedByThePixelsPosition) {
  // 0.001 is 3.29 steps: the noise of one step, (-1, 1), moves each channel to
  // 3 or 4; black moves to 1 only where the noise reaches +0.5.
  struct Case {
    std::uint32_t x, y;
    std::array<std::uint8_t, 3> dim, black;
  };
  // The two columns bracket the noise. At (0, 1) red goes from 3.29 to 4 while black stays 0, so
  // its noise lies between about 0.21 and 0.5; at (0, 0) green lifts black to 1, so its noise is
  // at least 0.5. These bytes pin the noise function itself: changing it changes every dithered
  // file and this table.
  const Case cases[] = {
      {0, 0, {3, 4, 3}, {0, 1, 0}},       {1, 0, {3, 4, 3}, {0, 1, 0}},
      {0, 1, {4, 3, 3}, {0, 0, 0}},       {5, 7, {3, 3, 3}, {0, 0, 0}},
      {1000, 3, {3, 3, 3}, {0, 0, 0}},    {6143, 1023, {3, 3, 3}, {0, 0, 0}},
      {123456, 789, {3, 4, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(srgb8({0.001f, 0.001f, 0.001f}, c.x, c.y, true), c.dim) << c.x << "," << c.y;
    EXPECT_EQ(srgb8({0, 0, 0}, c.x, c.y, true), c.black) << c.x << "," << c.y;
    EXPECT_EQ(srgb8({0.001f, 0.001f, 0.001f}, c.x, c.y, false), (std::array<std::uint8_t, 3>{3, 3, 3}));
  }
}

TEST(Srgb8, DitherAveragesToTheUnditheredValue) {
  // Triangular noise of one step keeps the mean: over many pixels a level
  // between two bytes comes out as their blend, not as the nearer byte.
  double sum = 0;
  const int n = 256;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) sum += srgb8({0.2f, 0.2f, 0.2f}, x, y, true)[0];
  }
  // The curve gives about 123.55, which rounds to 124 without dither. The small tolerance
  // therefore fails if the noise is biased or missing.
  const double exact = (1.055 * std::pow(0.2, 1 / 2.4) - 0.055) * 255;  // 124.0...
  EXPECT_NEAR(sum / (n * n), exact, 0.02);
}

TEST(Rgbm, WorkedValues) {
  struct Case {
    std::array<float, 3> linear;
    std::array<std::uint8_t, 4> bytes;
  };
  // The multiplier byte is rounded up so that no channel has to exceed 255. For white, 1 / 4 × 255
  // = 63.75 becomes 64; that stands for about 1.004, and 1 / 1.004 × 255 gives 254. The encoded
  // range ends at 4, reached near 21.1 linear, so 21.2 and 1000 give the same bytes.
  const Case cases[] = {
      {{1, 1, 1}, {254, 254, 254, 64}},
      {{2, 1, 0.5f}, {253, 185, 136, 88}},
      {{21.2f, 0, 0}, {255, 0, 0, 255}},
      {{1000, 0, 0}, {255, 0, 0, 255}},
      {{0, 0, 0}, {0, 0, 0, 0}},
      {{-1, kNaN, -kInf}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rgbm(c.linear), c.bytes) << c.linear[0] << " " << c.linear[1] << " " << c.linear[2];
  }
}

TEST(Rgbm, DecodesBackNearTheEncodedValue) {
  for (float v : {0.01f, 0.3f, 0.9f, 1.5f, 3.0f, 12.0f}) {
    const auto b = rgbm({v, v / 2, v / 4});
    const double scale = b[3] / 255.0 * 4;
    const double encoded = b[0] / 255.0 * scale;
    // Undoes the encoding in two pieces: a plain 2.2 power above 1 and the sRGB curve up to 1.
    // Both give 1 at the joint, so the switch leaves no jump.
    const double back = encoded > 1 ? std::pow(encoded, 2.2)
                                    : (encoded <= 0.04045 ? encoded / 12.92
                                                          : std::pow((encoded + 0.055) / 1.055, 2.4));
    EXPECT_NEAR(back, v, v * 0.02) << v;
  }
}

TEST(Half, WorkedValues) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  // Together these cases keep encoded halves within 0 to 0x7BFF: large values saturate instead of
  // turning into infinity, and negatives and NaN become 0.
  const Case cases[] = {
      {1.0f, 0x3C00},
      {65504.0f, 0x7BFF},
      {1e6f, 0x7BFF},
      {65519.0f, 0x7BFF},      // would round to infinity; the largest finite half
      {kInf, 0x7BFF},          // a sun's core stays the brightest pixel
      {-kInf, 0},
      {kNaN, 0},
      {-3.0f, 0},
      {-0.0f, 0},              // no negative zero in a file
      {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0001},      // the tie rounds up
      {0x1.fffffep-26f, 0},    // below 2^-25
      {0x1p-14f, 0x0400},      // the smallest normal half
      {1.0f + 0x1p-11f, 0x3C01},  // a tie rounds away from zero
      {1.0f + 0x1p-12f, 0x3C00},
      {2047.5f, 0x6800},       // rounding carries into the exponent: 2048
      {0.5f, 0x3800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(half_from_float(c.value), c.half) << c.value;
  }
}

TEST(Half, EveryFiniteNonNegativeHalfSurvivesTheRoundTrip) {
  // 0x7BFF is the largest finite half. A float holds each half exactly, so the trip back must
  // return the same bits, subnormals included.
  for (std::uint32_t h = 0; h <= 0x7BFF; ++h) {
    const float f = float_from_half(static_cast<std::uint16_t>(h));
    ASSERT_EQ(half_from_float(f), h) << std::hex << h;
  }
  EXPECT_EQ(float_from_half(0x0001), 0x1p-24f);
  EXPECT_EQ(float_from_half(0x3C00), 1.0f);
  // The encoder's cases above yield no negatives, infinities or NaN, but the decoder must still
  // read them, because read-back texels may contain such patterns.
  EXPECT_EQ(float_from_half(0xC000), -2.0f);
  EXPECT_EQ(float_from_half(0x7C00), kInf);
  EXPECT_TRUE(std::isnan(float_from_half(0x7E00)));
}

TEST(Strip, StorageForEachFormat) {
  struct Case {
    std::uint8_t format;
    std::size_t bytes, halves;
  };
  // A strip of size 2 has 6 × 4 pixels. Each format fills one of the two buffers and leaves the
  // other empty.
  const Case cases[] = {{kPngRgb, 6 * 4 * 3, 0}, {kPngRgbm, 6 * 4 * 4, 0}, {kHdr, 0, 6 * 4 * 3},
                        {kExr, 0, 6 * 4 * 3}};
  for (const Case& c : cases) {
    auto made = Strip::make(2, c.format, true);
    ASSERT_TRUE(made.ok());
    const Strip& s = made.value();
    EXPECT_EQ(s.bytes.size(), c.bytes);
    EXPECT_EQ(s.halves.size(), c.halves);
    EXPECT_EQ(s.width(), 12u);
    EXPECT_EQ(s.height(), 2u);
    EXPECT_EQ(s.format, c.format);
    EXPECT_TRUE(s.dither);
    // Fresh storage must be zero; a later test relies on this to show that putting one face leaves
    // the others untouched.
    for (auto b : s.bytes) EXPECT_EQ(b, 0);
    for (auto h : s.halves) EXPECT_EQ(h, 0);
  }
}

TEST(Strip, SizesBeyondAnyMemoryAreAnError) {
  // The square of this size is just under 2^64, so multiplying it by six faces and three channels
  // no longer fits in 64 bits. The result must be an error, not a small allocation from a wrapped
  // product.
  auto made = Strip::make(0xFFFFFFFFu, kExr, false);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "not enough memory");
}

// A face of size n whose pixel (x, y) is (face + 1, x, y) as linear values.
std::vector<float> labelled_face(std::uint32_t face, std::uint32_t n) {
  std::vector<float> p;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      // Counting from 1 keeps face 0 distinct from storage that was never written.
      p.push_back(static_cast<float>(face + 1));
      p.push_back(static_cast<float>(x));
      p.push_back(static_cast<float>(y));
    }
  }
  return p;
}

TEST(Strip, FacesLandSideBySideUnflipped) {
  const std::uint32_t n = 3;
  Strip s = Strip::make(n, kExr, false).value();
  for (std::uint32_t f : {5u, 0u, 3u, 1u, 4u, 2u}) s.put(f, labelled_face(f, n));  // any order
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t X = 0; X < 6 * n; ++X) {
      // A strip row holds the same row of all six faces. With n = 3, X = 7 and y = 1 the index is
      // (18 + 7) × 3 = 75, which must hold face 2, labelled 3, at its column 1. All labels are
      // small integers, which halves store exactly.
      const std::size_t at = (std::size_t{y} * 6 * n + X) * 3;
      EXPECT_EQ(float_from_half(s.halves[at]), static_cast<float>(X / n + 1));
      EXPECT_EQ(float_from_half(s.halves[at + 1]), static_cast<float>(X % n));
      EXPECT_EQ(float_from_half(s.halves[at + 2]), static_cast<float>(y));
    }
  }
}

TEST(Strip, EachFormatConvertsWithItsEncoder) {
  const float a[3] = {0.2f, 1.7f, kInf};
  for (std::uint8_t format : {kPngRgb, kPngRgbm, kHdr, kExr}) {
    Strip s = Strip::make(1, format, true).value();
    s.put(5, a);  // a strip of size 1 is 6 x 1: face 5 is column 5
    const std::uint32_t ch = channels(format);
    for (std::uint32_t X = 0; X < 5; ++X) {
      for (std::uint32_t c = 0; c < ch; ++c) {
        // Relies on the numbering of the formats: the two that store halves come after the two
        // that store bytes.
        if (format >= kHdr) {
          EXPECT_EQ(s.halves[X * ch + c], 0);
        } else {
          EXPECT_EQ(s.bytes[X * ch + c], 0);
        }
      }
    }
    switch (format) {
      case kPngRgb: {
        // The dither position is the column in the strip, 5, not the column within the face, 0.
        // Using the face's own would repeat the noise on each face.
        const auto want = srgb8({a[0], a[1], a[2]}, 5, 0, true);
        EXPECT_EQ((std::array<std::uint8_t, 3>{s.bytes[15], s.bytes[16], s.bytes[17]}), want);
        break;
      }
      case kPngRgbm: {
        const auto want = rgbm({a[0], a[1], a[2]});
        EXPECT_EQ((std::array<std::uint8_t, 4>{s.bytes[20], s.bytes[21], s.bytes[22], s.bytes[23]}),
                  want);
        break;
      }
      default:
        EXPECT_EQ(s.halves[15], half_from_float(0.2f));
        EXPECT_EQ(s.halves[16], half_from_float(1.7f));
        EXPECT_EQ(s.halves[17], 0x7BFF);
    }
  }
}

TEST(Strip, PuttingAFaceAgainOverwritesIt) {
  Strip s = Strip::make(2, kPngRgb, false).value();
  // Twelve floats are 2 × 2 pixels of three channels. Dither is off, so black must come out as
  // exact zeros and any byte left from the white face shows.
  s.put(1, std::vector<float>(12, 1.0f));
  s.put(1, std::vector<float>(12, 0.0f));
  for (auto b : s.bytes) EXPECT_EQ(b, 0);
}

TEST(Strip, BigFacesAreLaidOutLikeSmallOnes) {
  // A face tall enough to be split over the cores in bands.
  const std::uint32_t n = 100;
  Strip s = Strip::make(n, kPngRgb, true).value();
  std::vector<float> face(n * n * 3);
  // A row is 300 values long, which does not divide the period of 997, so neighbouring rows differ
  // and a misplaced band shows up.
  for (std::size_t i = 0; i < face.size(); ++i) face[i] = static_cast<float>(i % 997) / 997.0f;
  s.put(2, face);
  for (std::uint32_t y = 0; y < n; y += 7) {
    for (std::uint32_t x = 0; x < n; x += 3) {
      const float* p = &face[(y * n + x) * 3];
      // Dither stays on so that a band which restarts its row count at 0 would give different
      // noise and fail.
      const auto want = srgb8({p[0], p[1], p[2]}, 2 * n + x, y, true);
      const std::size_t at = (std::size_t{y} * 6 * n + 2 * n + x) * 3;
      ASSERT_EQ((std::array<std::uint8_t, 3>{s.bytes[at], s.bytes[at + 1], s.bytes[at + 2]}), want);
    }
  }
}

// A read-back's texels laid in directly equal their floats laid in, for every half
// pattern (NaN, infinities, negatives, subnormals), with the rows' padding skipped.
TEST(Strip, TexelsLandAsTheirFloatsWould) {
  const std::uint32_t n = 130;           // 67,600 halves: every pattern once at least
  const std::uint32_t row_bytes = 1280;  // 1,040 used, the rest padding
  // The filler makes padding visible: reading it as pixels would store values that the float path
  // never sees.
  std::vector<std::byte> texels(std::size_t{row_bytes} * n, std::byte{0xAB});
  std::vector<float> floats;
  std::uint32_t next = 0;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        // The cast keeps the low 16 bits, and multiplying by an odd number modulo 2^16 maps
        // different counters to different patterns until the counter wraps.
        const auto h = static_cast<std::uint16_t>(next++ * 40503u);  // odd: a permutation
        std::memcpy(texels.data() + std::size_t{y} * row_bytes + x * 8 + c * 2, &h, 2);
        // The fourth channel goes into the texels only, so put_texels has to skip it to match.
        if (c < 3) floats.push_back(float_from_half(h));
      }
    }
  }
  for (std::uint8_t format : {kPngRgb, kPngRgbm, kHdr, kExr}) {
    Strip direct = Strip::make(n, format, true).value();
    Strip via_floats = Strip::make(n, format, true).value();
    direct.put_texels(4, texels, row_bytes);
    via_floats.put(4, floats);
    EXPECT_EQ(direct.bytes, via_floats.bytes) << int{format};
    EXPECT_EQ(direct.halves, via_floats.halves) << int{format};
  }
}

TEST(Strip, AStripOfSizeZeroTakesAnyFaceAndStoresNothing) {
  Strip s = Strip::make(0, kPngRgb, false).value();
  // An empty span is the right size for a face of 0 × 0 pixels, so the size check passes.
  s.put(0, {});
  EXPECT_TRUE(s.bytes.empty());
}

TEST(StripDeathTest, AFaceOutOfRangeOrOfTheWrongSizeStops) {
  Strip s = Strip::make(2, kHdr, false).value();
  // The size is right here, 2 × 2 × 3 floats, so only the face number can stop the call.
  EXPECT_DEATH(s.put(6, std::vector<float>(12)), "a face of 2\u00b2 pixels");
  EXPECT_DEATH(s.put(0, std::vector<float>(11)), "a face of 2\u00b2 pixels");
  // Texels: rows 256 bytes apart need 256 + 16 bytes for a face of 2.
  EXPECT_DEATH(s.put_texels(0, std::vector<std::byte>(271), 256), "a face of 2\u00b2 texels");
  // Two texels of four halves take 16 bytes, so rows 15 bytes apart would overlap. The buffer
  // itself is large enough; the spacing alone must stop this call.
  EXPECT_DEATH(s.put_texels(0, std::vector<std::byte>(64), 15), "a face of 2\u00b2 texels");
  EXPECT_DEATH(s.put_texels(6, std::vector<std::byte>(512), 256), "a face of 2\u00b2 texels");
  EXPECT_DEATH(s.put(0, std::vector<float>(15)), "a face of 2\u00b2 pixels");
}

}  // namespace
