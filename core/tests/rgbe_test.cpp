/*
 * Checks the Radiance HDR encoder at three depths: single pixels and channels against bytes worked
 * by hand, random channels against a second run-length coder written here, and whole files by
 * decoding them with stb_image, whose implementation is compiled into this test. The read-back
 * test derives its expected floats from rgbe_pixel's own bytes, so it leans on the pixel test for
 * those and adds the check of header, scanline layout and order. Random input comes from fixed
 * seeds, so a failure repeats. The closing tests pin exact file sizes and the calls that must
 * abort.
 */
#include "hdr/rgbe.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#include <stb/stb_image.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "strip/strip.h"

namespace {

using nimbrell::Bytes;
using namespace nimbrell::hdr;
using nimbrell::strip::float_from_half;
using nimbrell::strip::half_from_float;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The height comes first in the file although it is the second parameter. Tests compare this text
// byte for byte, so a change to the header that rgbe writes has to be made here too.
std::string header_text(std::uint32_t w, std::uint32_t h) {
  return "#?RADIANCE\n# Made by Nimbrell 0.6.3\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) +
         " +X " + std::to_string(w) + "\n";
}

Bytes rle(std::vector<std::uint8_t> channel) {
  Bytes out;
  rle_channel(out, channel);
  return out;
}

TEST(Rgbe, PixelWorkedValues) {
  struct Case {
    float r, g, b;
    std::array<std::uint8_t, 4> want;
  };
  // The largest channel sets the shared exponent, stored plus 128, and its fraction times 256
  // gives the byte. For {3, 1, 0.1}, 3 is 0.75 × 2^2, so the exponent byte is 130 and each channel
  // is multiplied by 64: 192, 64 and 6.4, which is cut to 6. Negative channels count as 0.
  const Case cases[] = {
      {1, 1, 1, {128, 128, 128, 129}},
      {0.5f, 0.25f, 0, {128, 64, 0, 128}},
      {0, 0, 0, {0, 0, 0, 0}},
      {kNaN, kNaN, kNaN, {0, 0, 0, 0}},
      {kInf, kInf, -kInf, {0, 0, 0, 0}},
      {1e-33f, 1e-34f, 0, {0, 0, 0, 0}},
      {-1, 2, 0, {0, 128, 0, 130}},
      {65504, 1, 0, {255, 0, 0, 144}},
      {3, 1, 0.1f, {192, 64, 6, 130}},  // truncated, not rounded
  };
  for (const Case& c : cases) EXPECT_EQ(rgbe_pixel(c.r, c.g, c.b), c.want) << c.r << " " << c.g;
}

TEST(Rgbe, RunLengthWorkedValues) {
  struct Case {
    std::vector<std::uint8_t> in;
    Bytes out;
  };
  // A count byte above 128 announces a run of count - 128 copies of the next byte; one up to 128
  // announces that many literal bytes. So 133, 5 is five fives, and 3, 1, 2, 3 is three literals.
  std::vector<Case> cases = {
      {{5, 5, 5, 5, 5, 1, 2, 3}, {133, 5, 3, 1, 2, 3}},
      {{1, 2, 3, 3, 3, 3, 3, 4}, {2, 1, 2, 133, 3, 1, 4}},
      {{1, 7, 7, 7, 2, 9, 9, 9}, {8, 1, 7, 7, 7, 2, 9, 9, 9}},  // three equal stay literal
      {{4, 4, 4, 4}, {132, 4}},
      {{4}, {1, 4}},
      {{4, 4, 4, 4, 4, 4, 4, 4, 7}, {136, 4, 1, 7}},
  };
  Bytes runs = {255, 9, 255, 9, 174, 9};  // 300 = 127 + 127 + 46
  cases.push_back({std::vector<std::uint8_t>(300, 9), runs});
  std::vector<std::uint8_t> ramp(200);
  for (int i = 0; i < 200; ++i) ramp[i] = static_cast<std::uint8_t>(i);
  // A literal block holds 128 bytes at most, so the 200 distinct values split into 128 and 72.
  Bytes literals = {128};
  literals.insert(literals.end(), ramp.begin(), ramp.begin() + 128);
  literals.push_back(72);
  literals.insert(literals.end(), ramp.begin() + 128, ramp.end());
  cases.push_back({ramp, literals});
  for (const Case& c : cases) EXPECT_EQ(rle(c.in), c.out) << c.in.size();
}

// The run-length rules step by step, as the format's description gives them.
Bytes reference_rle(const std::vector<std::uint8_t>& c) {
  const std::size_t w = c.size();
  // The length of the equal stretch starting at a position, capped at 127 because 128 + 127 is the
  // largest count a byte can hold.
  auto run = [&](std::size_t at) {
    std::size_t r = 1;
    while (at + r < w && r < 127 && c[at + r] == c[at]) ++r;
    return r;
  };
  Bytes out;
  std::size_t x = 0;
  while (x < w) {
    if (x + 1 < w && run(x) >= 4) {
      out.push_back(static_cast<std::uint8_t>(128 + run(x)));
      out.push_back(c[x]);
      x += run(x);
      continue;
    }
    const std::size_t s = x;
    std::size_t j = s, end = 0;
    for (;;) {
      if (j + 1 >= w) { end = w; break; }
      // At j == s the outer loop has already ruled out a run, so looking starts one byte later. A
      // stretch of two or three equal bytes does not end the literal.
      if (j > s && run(j) >= 4) { end = j; break; }
      ++j;
      if (j - s == 128) { end = s + 128; break; }
    }
    out.push_back(static_cast<std::uint8_t>(end - s));
    out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(s), c.begin() + static_cast<std::ptrdiff_t>(end));
    x = end;
  }
  return out;
}

TEST(Rgbe, RunLengthFollowsTheRulesOnAnyChannel) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t w = 1 + rng() % 700;
    std::vector<std::uint8_t> c(w);
    // Stretches of equal bytes of every length among random ones.
    for (std::size_t i = 0; i < w;) {
      // A third of the draws may reach 200 bytes, past the 127 cap; the rest stay near the
      // threshold of four. With only four byte values, neighbouring stretches often merge into
      // longer ones.
      const std::size_t len = rng() % 3 == 0 ? 1 + rng() % 200 : 1 + rng() % 5;
      const auto v = static_cast<std::uint8_t>(rng() % 4);
      for (std::size_t k = 0; k < len && i < w; ++k, ++i) c[i] = v;
    }
    ASSERT_EQ(rle(c), reference_rle(c)) << "trial " << trial << " width " << w;
  }
}

// The file's pixels as stb_image reads them.
std::vector<float> stb_read(const Bytes& file, int& w, int& h) {
  int comp = 0;
  float* px = stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp, 3);
  // A function that returns a value cannot use ASSERT, so the failure is recorded here and an
  // empty vector goes back.
  EXPECT_NE(px, nullptr) << stbi_failure_reason();
  if (px == nullptr) return {};
  std::vector<float> out(px, px + std::size_t(w) * h * 3);
  stbi_image_free(px);
  return out;
}

TEST(Rgbe, StbReadsBackEveryPixel) {
  struct Case {
    std::uint32_t w, h;
  };
  // Flat scanlines (width below 8), RLE scanlines, and a width above 32767.
  const Case cases[] = {{5, 3, }, {8, 2}, {300, 70}, {1000, 9}, {32768, 2}};
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> unit(0, 1);
  for (const Case& c : cases) {
    std::vector<std::uint16_t> halves(std::size_t{c.w} * c.h * 3);
    for (std::size_t i = 0; i < halves.size(); ++i) {
      // Smooth areas give runs; sprinkled noise and very bright spots give literals.
      const std::size_t x = (i / 3) % c.w;
      float v = x < c.w / 2 ? 0.25f : unit(rng) * 4;
      if (i % 97 == 0) v = 3000;
      halves[i] = half_from_float(v);
      // Every kind of half now and then: subnormals, negatives, infinities, NaN.
      if (i % 13 == 0) halves[i] = static_cast<std::uint16_t>(rng());
    }
    const Bytes file = rgbe(c.w, c.h, halves).value();
    const std::string head = header_text(c.w, c.h);
    ASSERT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    int w = 0, h = 0;
    const auto px = stb_read(file, w, h);
    ASSERT_EQ(w, static_cast<int>(c.w));
    ASSERT_EQ(h, static_cast<int>(c.h));
    for (std::size_t p = 0; p < std::size_t{c.w} * c.h; ++p) {
      const auto e = rgbe_pixel(float_from_half(halves[p * 3]), float_from_half(halves[p * 3 + 1]),
                                float_from_half(halves[p * 3 + 2]));
      for (int k = 0; k < 3; ++k) {
        // The bias of 128 and the 8 bits of the byte together make 136: byte 128 with exponent 129
        // is 128 × 2^-7 = 1. Scaling by a power of two is exact here, so the floats are compared
        // for equality.
        const float want = e[3] == 0 ? 0.0f : std::ldexp(static_cast<float>(e[k]), e[3] - 136);
        ASSERT_EQ(px[p * 3 + k], want) << c.w << " pixel " << p;
      }
      // And each value within the pixel's precision of what went in.
      const float in = float_from_half(halves[p * 3]);
      if (std::isfinite(in) && in > 0) {
        // Truncation loses less than one step of the byte, and a step is worth 2^(e - 136).
        ASSERT_NEAR(px[p * 3], in, std::ldexp(1.0f, e[3] - 136));
      }
    }
  }
}

TEST(Rgbe, ScanlineForms) {
  // Width 8 of one colour: marker and one run a channel, 12 bytes a scanline.
  std::vector<std::uint16_t> eight(8 * 2 * 3, half_from_float(1.0f));
  Bytes file = rgbe(8, 2, eight).value();
  std::size_t at = header_text(8, 2).size();
  ASSERT_EQ(file.size(), at + 24);
  // Two marker bytes, the width as high and low byte, then red, green, blue and exponent as
  // separate channels. 136 is a run of eight.
  const Bytes line = {2, 2, 0, 8, 136, 128, 136, 128, 136, 128, 136, 129};
  EXPECT_TRUE(std::equal(line.begin(), line.end(), file.begin() + static_cast<std::ptrdiff_t>(at)));
  EXPECT_TRUE(std::equal(line.begin(), line.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 12)));

  // Widths 7 and 32768: flat, 4 bytes a pixel, no marker.
  for (std::uint32_t w : {7u, 32768u}) {
    std::vector<std::uint16_t> px(std::size_t{w} * 3, half_from_float(0.5f));
    file = rgbe(w, 1, px).value();
    at = header_text(w, 1).size();
    ASSERT_EQ(file.size(), at + std::size_t{w} * 4) << w;
    EXPECT_EQ(file[at], 128);
    EXPECT_EQ(file[at + 3], 128);
  }
}

TEST(Rgbe, HeaderOnlyForNoRows) {
  const Bytes file = rgbe(6144, 0, {}).value();
  EXPECT_EQ(std::string(file.begin(), file.end()), header_text(6144, 0));
  const std::string strip_head = header_text(6144, 1024);
  // Checks the helper itself against a literal, since the other tests trust its order of height
  // and width.
  EXPECT_EQ(strip_head.substr(strip_head.size() - 16), "-Y 1024 +X 6144\n");
}

TEST(RgbeDeathTest, CallersErrorsStop) {
  EXPECT_DEATH((void)rgbe(2, 2, std::vector<std::uint16_t>(11)), "the pixels' size");
  // No pixels is the right amount for a width of 0, so only the check on the width can stop this
  // call. A height of 0 is allowed.
  EXPECT_DEATH((void)rgbe(0, 2, {}), "1 pixel wide");
}

}  // namespace
