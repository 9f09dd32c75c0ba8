// The KTX2 cube map, read back by a reader written here from Khronos' KTX 2.0
// container format (every header, index and descriptor field checked), its levels
// inflated by libzstd's own decoder and its texels compared with the strip's.
#include "ktx/ktx2.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "export/job.h"
#include "export/settings.h"
#include "export/strip_file.h"
#include "ktx2_reader.h"
#include "strip/strip.h"

namespace {

using nimbrell::Bytes;
using nimbrell::ktx_test::Ktx2;
namespace ktx = nimbrell::ktx;
namespace strip = nimbrell::strip;

// A strip of N = `size` whose every half is different noise: a face placed or
// turned wrongly cannot match.
strip::Strip noisy_strip(std::uint32_t size, std::uint32_t seed) {
  auto s = strip::Strip::make(size, strip::kKtx2, false).value();
  std::mt19937 random(seed);
  for (auto& h : s.halves) h = static_cast<std::uint16_t>(random() % 0x7C00);  // finite
  return s;
}

// Every texel of the level against the strip it came from: face f, row y, column
// x of the file is the strip's pixel (f N + x, y), alpha 1.
void expect_texels_of(const Bytes& texels, const strip::Strip& s) {
  const std::size_t n = s.size;
  ASSERT_EQ(texels.size(), 6 * n * n * 8);
  for (std::size_t f = 0; f < 6; ++f) {
    for (std::size_t y = 0; y < n; ++y) {
      for (std::size_t x = 0; x < n; ++x) {
        std::uint16_t t[4];
        std::memcpy(t, texels.data() + ((f * n + y) * n + x) * 8, 8);
        const std::uint16_t* p = s.halves.data() + (y * 6 * n + f * n + x) * 3;
        ASSERT_EQ(t[0], p[0]) << "face " << f << " (" << x << ", " << y << ")";
        ASSERT_EQ(t[1], p[1]);
        ASSERT_EQ(t[2], p[2]);
        ASSERT_EQ(t[3], 0x3C00);
      }
    }
  }
}

TEST(Ktx2, HeaderIndexDescriptorAndTexelsFollowTheContainerFormat) {
  struct Case {
    int zstd;
    std::uint32_t scheme;
  };
  for (const Case c : {Case{0, 0}, Case{3, 2}, Case{19, 2}}) {
    SCOPED_TRACE("zstd " + std::to_string(c.zstd));
    const strip::Strip s = noisy_strip(5, 7);
    auto encoded = nimbrell::exporting::encode_strip(s, c.zstd);
    ASSERT_TRUE(encoded.ok());
    const Ktx2 k(encoded.value());

    EXPECT_EQ(k.vk_format, 97u);  // VK_FORMAT_R16G16B16A16_SFLOAT
    EXPECT_EQ(k.type_size, 2u);
    EXPECT_EQ(k.width, 5u);
    EXPECT_EQ(k.height, 5u);
    EXPECT_EQ(k.depth, 0u);
    EXPECT_EQ(k.layers, 0u);
    EXPECT_EQ(k.faces, 6u);
    EXPECT_EQ(k.level_count, 1u);
    EXPECT_EQ(k.scheme, c.scheme);
    EXPECT_EQ(k.sgd_offset, 0u);
    EXPECT_EQ(k.sgd_length, 0u);
    EXPECT_EQ(k.levels[0].uncompressed, 6u * 5 * 5 * 8);

    // The basic descriptor block, word by word.
    ASSERT_EQ(k.dfd.size(), 23u);
    EXPECT_EQ(k.dfd[0], 92u);                         // dfdTotalSize
    EXPECT_EQ(k.dfd[1] & 0x1FFFF, 0u);                // vendorId: Khronos
    EXPECT_EQ(k.dfd[1] >> 17, 0u);                    // descriptorType: basic
    EXPECT_EQ(k.dfd[2] & 0xFFFF, 2u);                 // versionNumber
    EXPECT_EQ(k.dfd[2] >> 16, 88u);                   // descriptorBlockSize: 24 + 4 × 16
    EXPECT_EQ(k.dfd[3] & 0xFF, 1u);                   // colorModel RGBSDA
    EXPECT_EQ((k.dfd[3] >> 8) & 0xFF, 1u);            // colorPrimaries BT709
    EXPECT_EQ((k.dfd[3] >> 16) & 0xFF, 1u);           // transferFunction LINEAR
    EXPECT_EQ(k.dfd[3] >> 24, 0u);                    // flags: alpha straight
    EXPECT_EQ(k.dfd[4], 0u);                          // texel block 1 × 1 × 1 × 1
    EXPECT_EQ(k.dfd[5], 8u);                          // bytesPlane0 8, 1-3 zero
    EXPECT_EQ(k.dfd[6], 0u);                          // bytesPlane4-7
    const std::uint32_t channel[4] = {0, 1, 2, 15};   // R, G, B, A
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t* w = &k.dfd[7 + 4 * i];
      EXPECT_EQ(w[0] & 0xFFFF, 16 * i) << "bitOffset of sample " << i;
      EXPECT_EQ((w[0] >> 16) & 0xFF, 15u) << "bitLength 16, stored minus 1";
      EXPECT_EQ((w[0] >> 24) & 0x0F, channel[i]) << "channelType";
      EXPECT_EQ(w[0] >> 28, 0xCu) << "qualifiers FLOAT | SIGNED";
      EXPECT_EQ(w[1], 0u) << "samplePosition";
      EXPECT_EQ(w[2], 0xBF800000u) << "sampleLower -1.0";
      EXPECT_EQ(w[3], 0x3F800000u) << "sampleUpper 1.0";
    }

    // KTXwriter, then KTXwriterScParams only when supercompressed.
    EXPECT_EQ(k.kv.at("KTXwriter").substr(0, 9), "Nimbrell ");
    EXPECT_EQ(k.kv.at("KTXwriter").back(), '\0');
    if (c.zstd == 0) {
      EXPECT_EQ(k.keys_in_order, std::vector<std::string>{"KTXwriter"});
    } else {
      EXPECT_EQ(k.keys_in_order, (std::vector<std::string>{"KTXwriter", "KTXwriterScParams"}));
      EXPECT_EQ(k.kv.at("KTXwriterScParams"), "--zstd " + std::to_string(c.zstd) + std::string(1, '\0'));
    }
    expect_texels_of(k.levels[0].texels, s);
  }
}

TEST(Ktx2, SupercompressionShrinksAPlainSky) {
  auto s = strip::Strip::make(32, strip::kKtx2, false).value();
  std::fill(s.halves.begin(), s.halves.end(), 0x3A00);
  const auto plain = nimbrell::exporting::encode_strip(s, 0).value();
  const auto packed = nimbrell::exporting::encode_strip(s, 3).value();
  EXPECT_LT(packed.size() * 20, plain.size());
  expect_texels_of(Ktx2(packed).levels[0].texels, s);
}

// A chain of levels (as mipmaps will be): the index lists level 0 first, the
// file stores the smallest first, each level's texels its own.
TEST(Ktx2, MipChainIsIndexedLargestFirstAndStoredSmallestFirst) {
  for (int zstd : {0, 5}) {
    SCOPED_TRACE("zstd " + std::to_string(zstd));
    const strip::Strip s4 = noisy_strip(4, 1), s2 = noisy_strip(2, 2), s1 = noisy_strip(1, 3);
    const ktx::CubeLevel chain[] = {{4, s4.halves}, {2, s2.halves}, {1, s1.halves}};
    auto encoded = ktx::cube_ktx2(chain, {zstd, "test"});
    ASSERT_TRUE(encoded.ok());
    const Ktx2 k(encoded.value());
    EXPECT_EQ(k.level_count, 3u);
    ASSERT_EQ(k.levels.size(), 3u);
    expect_texels_of(k.levels[0].texels, s4);
    expect_texels_of(k.levels[1].texels, s2);
    expect_texels_of(k.levels[2].texels, s1);
  }
}

TEST(Ktx2Death, BrokenChainsStop) {
  const strip::Strip s4 = noisy_strip(4, 1), s1 = noisy_strip(1, 3);
  const ktx::CubeLevel skips[] = {{4, s4.halves}, {1, s1.halves}};
  EXPECT_DEATH(ktx::cube_ktx2(skips, {}), "a cube map's levels, each half the last");
  const ktx::CubeLevel short_level[] = {{4, std::span(s4.halves).first(10)}};
  EXPECT_DEATH(ktx::cube_ktx2(short_level, {}), "a cube map's levels, each half the last");
}

// The crunch reduces a sky to an 8-bit palette, which a cube of linear halves
// does not hold: the export refuses before it renders anything.
TEST(Ktx2, ExportRefusesACrunchedPreset) {
  namespace exporting = nimbrell::exporting;
  nimbrell::kesp::Preset crunched;
  crunched.crunch = nimbrell::kesp::Crunch{};
  exporting::ExportSettings settings;
  settings.size = 4;
  settings.format = strip::kKtx2;
  auto refused = exporting::ExportJob::start(nullptr, crunched, settings);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), exporting::kKtx2NoCrunch);
  EXPECT_TRUE(exporting::ExportJob::start(nullptr, nimbrell::kesp::Preset{}, settings).ok());
  settings.format = strip::kPngRgb;
  EXPECT_TRUE(exporting::ExportJob::start(nullptr, crunched, settings).ok());
  EXPECT_EQ(exporting::file_name("Red Canyon", strip::kKtx2), "red-canyon.ktx2");
  EXPECT_EQ(exporting::format_of_word("ktx2"), strip::kKtx2);
}

}  // namespace
