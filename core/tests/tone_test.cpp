// Exposure and the filmic curve: the curve itself, and exports fed band by band
// as the job feeds them, decoded by libpng, stb_image and OpenEXR. The defaults
// write the very bytes of a build that knew no exposure (digests taken there).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "decoded.h"
#include "export/layout.h"
#include "export/layout_writer.h"
#include "export/settings.h"
#include "export/slices.h"
#include "strip/strip.h"
#include "strip/tone.h"

namespace nimbrell::exporting {
namespace {

using decoding::decode;
using decoding::Decoded;
using strip::Tone;
using strip::Tonemap;

constexpr std::uint32_t kSide = 32;  // a face's side in the exports here
constexpr std::uint32_t kRowBytes = 256;  // gpu::padded_row(32): 32 texels of 8 bytes

// Six faces of rgba16f texels, rows kRowBytes apart, each channel value(face, x, y, c).
using Faces = std::vector<std::vector<std::byte>>;
Faces faces_of(const std::function<float(std::uint32_t, std::uint32_t, std::uint32_t, int)>& value) {
  Faces faces(6, std::vector<std::byte>(std::size_t{kRowBytes} * kSide));
  for (std::uint32_t f = 0; f < 6; ++f) {
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        for (int c = 0; c < 4; ++c) {
          const std::uint16_t half = strip::half_from_float(value(f, x, y, c));
          std::memcpy(&faces[f][std::size_t{y} * kRowBytes + x * 8 + c * 2], &half, 2);
        }
      }
    }
  }
  return faces;
}

// A sky-like test card: smooth with noise, from black to well above white.
Faces card() {
  std::uint32_t h = 99;
  return faces_of([h](std::uint32_t f, std::uint32_t x, std::uint32_t y, int c) mutable {
    h = h * 1664525u + 1013904223u;
    const float v = (x + y * 0.5f + f * 9.0f) / 40.0f + ((h >> 8) % 64) / 4096.0f + c * 0.3f;
    return v * v * v;  // 0 to about 27
  });
}

// The files of an export of `faces` with `settings` (size kSide), handed to the
// writers in bands of 8 rows, as the job hands them.
Exported streamed(const Faces& faces, ExportSettings settings) {
  settings.size = kSide;
  LayoutWriter writer(settings);
  for (const Band& band : plan_bands(settings.layout, kSide, 8)) {
    std::vector<std::byte> image(std::size_t{kRowBytes} * band.image_rows);
    for (const gpu::RowRun& run : band.runs) {
      std::memcpy(image.data() + std::size_t{run.at} * kRowBytes,
                  faces[run.face].data() + std::size_t{run.first} * kRowBytes,
                  std::size_t{run.rows} * kRowBytes);
    }
    writer.lay_band(band, image, kRowBytes);
  }
  auto files = writer.finish("sky.x");
  EXPECT_TRUE(files.ok()) << files.error();
  return files.ok() ? std::move(files).value() : Exported{};
}

// FNV-1a, 64 bits, over every file in order.
std::uint64_t digest(const Exported& exported) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const ExportedFile& file : exported.files) {
    for (std::uint8_t b : file.bytes) h = (h ^ b) * 0x100000001B3ull;
  }
  return h;
}

TEST(Tone, FilmicIsTheFittedAcesCurveFromBlackToWhite) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, want;
  };
  const Case cases[] = {
      {0, 0},        {-1, 0},       {-inf, 0},     {std::nanf(""), 0},
      {1, 2.54f / 3.16f},  // (2.51 + 0.03) / (2.43 + 0.59 + 0.14)
      {0.18f, 0.18f * (2.51f * 0.18f + 0.03f) / (0.18f * (2.43f * 0.18f + 0.59f) + 0.14f)},
      {7.3f, 1},     {100, 1},      {inf, 1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(strip::filmic(c.x), c.want) << "x " << c.x;
  // Rising all the way, and white from about 7.24 on.
  float last = 0;
  for (float x = 1.0f / 1024; x < 10; x *= 1.01f) {
    const float y = strip::filmic(x);
    EXPECT_GE(y, last) << "x " << x;
    EXPECT_EQ(y == 1.0f, x > 7.25f) << "x " << x;
    last = y;
  }
}

TEST(Tone, ExposureIsAPowerOfTwoAndANeutralToneKeepsEveryBit) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {0.0f, -0.0f, 0.3f, -2.0f, 1e-30f, 65504.0f, inf, std::nanf("")}) {
    const float kept = strip::toned(Tone{}, v);
    EXPECT_EQ(std::memcmp(&kept, &v, sizeof v), 0) << v;
  }
  EXPECT_TRUE(Tone{}.neutral());
  EXPECT_FALSE((Tone{0, Tonemap::filmic}.neutral()));
  EXPECT_FALSE((Tone{-0.5f}.neutral()));
  EXPECT_EQ(strip::toned({1}, 0.3f), 0.6f);
  EXPECT_EQ(strip::toned({-2}, 3.0f), 0.75f);
  EXPECT_FLOAT_EQ(strip::toned({0.5f}, 1.0f), std::sqrt(2.0f));
  // The curve comes after the exposure.
  EXPECT_EQ(strip::toned({2, Tonemap::filmic}, 0.25f), strip::filmic(1.0f));
}

// The defaults make the bytes a build without exposure made of the same card
// (digests taken there), and so does an explicit EV 0 and no curve: the work is
// skipped, not done with a factor of 1. KTX2's halves are converted as EXR's
// (its file names the program's version, so no digest is kept of it): a
// default KTX2 equals an explicit EV 0.
TEST(ToneExport, TheDefaultsWriteTodaysBytesInEveryFormat) {
  const std::uint64_t before[4] = {0xC4BBB6C05BEBDD8Bull, 0xEF88CCBA95F2F502ull,
                                   0xDBF45A91ECD71595ull, 0xBEACCBEF2AD0651Aull};
  const Faces faces = card();
  for (std::uint8_t format = 0; format < 5; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const ExportSettings defaults{.format = format};
    const std::uint64_t made = digest(streamed(faces, defaults));
    if (format < 4) {
      EXPECT_EQ(made, before[format]);
    }
    ExportSettings zero = defaults;
    zero.exposure = 0;
    zero.tonemap = Tonemap::none;
    EXPECT_EQ(digest(streamed(faces, zero)), made);
  }
}

// One EV doubles every linear value the files hold, exactly (a power of two
// keeps every half's and every RGBE mantissa), and -1 halves them (but for
// halves so small that halving drops a bit of their subnormal).
TEST(ToneExport, OneEvDoublesEveryLinearValueInHdrAndExr) {
  const Faces faces = card();
  for (std::uint8_t format : {strip::kHdr, strip::kExr}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const Decoded plain = decode(format, streamed(faces, {.format = format}).files[0].bytes);
    ExportSettings settings{.format = format};
    for (float ev : {1.0f, -1.0f}) {
      settings.exposure = ev;
      const Decoded toned = decode(format, streamed(faces, settings).files[0].bytes);
      ASSERT_EQ(toned.values.size(), plain.values.size());
      ASSERT_EQ(toned.values.size(), std::size_t{6} * kSide * kSide * 3);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < plain.values.size(); ++i) {
        if (ev < 0 && plain.values[i] < 0x1p-13f) continue;
        differ += toned.values[i] != plain.values[i] * std::exp2(ev);
      }
      EXPECT_EQ(differ, 0u) << "EV " << ev;
    }
  }
}

// Filmic on the 8-bit PNG, decoded by libpng: a ramp from black to 16 across the
// strip rises without a step back, black stays black, the brightest saturate
// only near the curve's white, and each byte is the sRGB byte of the curve.
TEST(ToneExport, FilmicPngRisesFromBlackAndSaturatesOnlyPastWhite) {
  auto level = [](std::uint32_t f, std::uint32_t x) {
    const float t = static_cast<float>(f * kSide + x) / (6 * kSide - 1);
    return 16 * t * t * t;
  };
  const Faces ramp = faces_of([&](std::uint32_t f, std::uint32_t x, std::uint32_t, int c) {
    return level(f, x) * (c == 1 ? 0.5f : 1.0f);  // green half as bright
  });
  ExportSettings settings{.format = strip::kPngRgb, .dither = false};
  auto white_pixels = [](const Decoded& d) {
    int white = 0;
    for (std::size_t i = 0; i < d.values.size(); i += 3) {
      white += d.values[i] == 255 && d.values[i + 1] == 255 && d.values[i + 2] == 255;
    }
    return white;
  };
  const int clipped = white_pixels(decode(strip::kPngRgb, streamed(ramp, settings).files[0].bytes));

  settings.tonemap = Tonemap::filmic;
  const Decoded d = decode(strip::kPngRgb, streamed(ramp, settings).files[0].bytes);
  ASSERT_EQ(d.width, int(6 * kSide));
  for (int y : {0, int(kSide) - 1}) {
    EXPECT_EQ(d.at(0, y)[0], 0);
    for (int x = 1; x < d.width; ++x) {
      for (int c = 0; c < 3; ++c) EXPECT_GE(d.at(x, y)[c], d.at(x - 1, y)[c]) << x << " " << c;
    }
  }
  for (int x = 0; x < d.width; ++x) {
    const float v = level(x / kSide, x % kSide);
    const auto want = strip::srgb8({strip::filmic(v), strip::filmic(v * 0.5f), strip::filmic(v)},
                                   x, 0, false);
    // The texel holds the level as a half, which may round it by a step.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.at(x, 0)[c], want[c], 1) << "x " << x;
    if (v > 7.3f || v < 5) {
      EXPECT_EQ(d.at(x, 0)[0] == 255, v > 7.3f) << "x " << x << " light " << v;
    }
  }
  // Plain, everything from 1 up is white; filmic, only what is past its white.
  const int rolled = white_pixels(d);
  EXPECT_LT(rolled, clipped / 2) << clipped << " clipped";
  EXPECT_GT(rolled, 0);
}

// The whole strip (Strip::make with a tone, put or put_texels, encode_layout)
// and the writers fed band by band agree under a tone, in every format and
// layout: one conversion serves both.
TEST(ToneExport, TheStreamedAndTheWholeStripAgreeUnderATone) {
  const Faces faces = card();
  for (std::uint8_t format = 0; format < 5; ++format) {
    const Tone tone{-1.3f, is_8bit(format) ? Tonemap::filmic : Tonemap::none};
    strip::Strip whole = strip::Strip::make(kSide, format, true, tone).value();
    strip::Strip via_floats = whole;
    for (std::uint32_t f = 0; f < 6; ++f) {
      whole.put_texels(f, faces[f], kRowBytes);
      std::vector<float> floats;
      for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
          for (int c = 0; c < 3; ++c) {
            std::uint16_t h;
            std::memcpy(&h, &faces[f][std::size_t{y} * kRowBytes + x * 8 + c * 2], 2);
            floats.push_back(strip::float_from_half(h));
          }
        }
      }
      via_floats.put(f, floats);
    }
    EXPECT_EQ(whole.bytes, via_floats.bytes) << "format " << int(format);
    EXPECT_EQ(whole.halves, via_floats.halves) << "format " << int(format);
    for (Layout layout : {Layout::strip, Layout::faces, Layout::cross}) {
      if (format == strip::kKtx2 && layout != Layout::strip) continue;
      SCOPED_TRACE("format " + std::to_string(format) + " layout " + std::to_string(int(layout)));
      const ExportSettings settings{.size = kSide, .format = format, .layout = layout,
                                    .exposure = tone.exposure, .tonemap = tone.curve};
      const Exported bands = streamed(faces, settings);
      const auto all = encode_layout(whole, settings, "sky.x");
      ASSERT_TRUE(all.ok());
      ASSERT_EQ(bands.files.size(), all->files.size());
      for (std::size_t i = 0; i < bands.files.size(); ++i) {
        EXPECT_TRUE(bands.files[i].bytes == all->files[i].bytes) << "file " << i;
      }
      // And the tone did change the files.
      ExportSettings neutral = settings;
      neutral.exposure = 0;
      neutral.tonemap = Tonemap::none;
      EXPECT_NE(digest(streamed(faces, neutral)), digest(bands));
    }
  }
}

TEST(ToneExport, ACurveOrAnExposureOutOfRangeIsRefused) {
  struct Case {
    ExportSettings settings;
    std::optional<std::string> refused;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {{.format = strip::kPngRgb, .exposure = -20, .tonemap = Tonemap::filmic}, std::nullopt},
      {{.format = strip::kPngRgbm, .exposure = 20, .tonemap = Tonemap::filmic}, std::nullopt},
      {{.format = strip::kExr, .exposure = 3.5f}, std::nullopt},
      {{.format = strip::kHdr, .tonemap = Tonemap::filmic},
       "HDR (Radiance RGBE) keeps linear light: tone mapping is for the PNG formats only"},
      {{.format = strip::kExr, .tonemap = Tonemap::filmic},
       "EXR (OpenEXR, half float) keeps linear light: tone mapping is for the PNG formats only"},
      {{.format = strip::kKtx2, .tonemap = Tonemap::filmic},
       "KTX2 cube map (half float) keeps linear light: tone mapping is for the PNG formats only"},
      {{.exposure = 20.5f}, std::string(kExposureRange)},
      {{.exposure = -21}, std::string(kExposureRange)},
      {{.exposure = inf}, std::string(kExposureRange)},
      {{.exposure = std::nanf("")}, std::string(kExposureRange)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.settings), c.refused)
        << "format " << int(c.settings.format) << " EV " << c.settings.exposure;
  }
  EXPECT_EQ(tonemap_of_word("filmic"), Tonemap::filmic);
  EXPECT_EQ(tonemap_of_word("none"), Tonemap::none);
  EXPECT_EQ(tonemap_of_word("aces"), std::nullopt);
}

}  // namespace
}  // namespace nimbrell::exporting
