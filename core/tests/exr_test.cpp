/*
 * Checks the EXR writer two ways: by decoding its output with the OpenEXR library, and by walking
 * the bytes by hand. The little-endian readers and the header walk find where the header ends,
 * which is where the table of block offsets begins, and each offset then leads to a block's first
 * line number, data size and data. Generated half-float pixels, interleaved as R, G, B, feed both
 * kinds of check. The remaining tests cover images with no rows, a size returned as an error, and
 * caller mistakes that end the process.
 */
#include "hdr/exr.h"

#include <gtest/gtest.h>

#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "strip/strip.h"

#include "exr_memory.h"

namespace {

using nimbrell::Bytes;
using nimbrell::hdr::exr;
using nimbrell::strip::half_from_float;

using nimbrell::decoding::MemoryStream;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more can't land in
  // a signed int's sign bit.
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint64_t le64(const Bytes& b, std::size_t at) {
  return std::uint64_t{le32(b, at)} | std::uint64_t{le32(b, at + 4)} << 32;
}

// The header's length: magic, attributes up to the empty name.
std::size_t header_end(const Bytes& file) {
  // The attributes start after the 4-byte magic and the 4-byte version field.
  std::size_t at = 8;
  // The checked at() makes a header without its closing zero throw once the walk passes the end.
  while (file.at(at) != 0) {
    while (file[at] != 0) ++at;  // name
    ++at;
    while (file[at] != 0) ++at;  // type
    ++at;
    // Skips the 4-byte size and the value it counts; the size is read at the old position, before
    // the addition takes effect.
    at += 4 + le32(file, at);
  }
  return at + 1;
}

// Builds a horizontal ramp with each channel 0.1 above the last, plus noise scaled by the given
// amount. Even at 60000 the sum stays below 65504, the largest finite half, so no pixel becomes
// infinite.
std::vector<std::uint16_t> noisy(std::uint32_t w, std::uint32_t h, unsigned seed, float noise) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<std::uint16_t> px(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::size_t pixel = i / 3;
    const float smooth = static_cast<float>(pixel % w) / static_cast<float>(w) + 0.1f * static_cast<float>(i % 3);
    px[i] = half_from_float(smooth + noise * unit(rng));
  }
  return px;
}

TEST(Exr, OpenExrReadsBackEveryPixel) {
  struct Case {
    std::uint32_t w, h;
    float noise;
  };
  // Compressed blocks, raw blocks (pure noise), a short last block.
  const Case cases[] = {{6, 1, 0}, {17, 33, 0.01f}, {300, 40, 0.02f}, {64, 20, 60000}, {1000, 16, 0.5f}};
  for (const Case& c : cases) {
    const auto px = noisy(c.w, c.h, c.w, c.noise);
    const Bytes file = exr(c.w, c.h, px).value();
    // The stream keeps a reference to the bytes, so the file must outlive both it and the reader.
    MemoryStream stream(file);
    Imf::InputFile in(stream);
    const Imath::Box2i dw = in.header().dataWindow();
    ASSERT_EQ(dw.min.x, 0);
    ASSERT_EQ(dw.min.y, 0);
    ASSERT_EQ(dw.max.x, static_cast<int>(c.w) - 1);
    ASSERT_EQ(dw.max.y, static_cast<int>(c.h) - 1);
    EXPECT_EQ(in.header().compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(in.header().displayWindow(), dw);
    // 0xFFFF is a NaN pattern that the generated pixels never contain, so a sample the reader
    // leaves unwritten fails the comparison.
    std::vector<std::uint16_t> back(px.size(), 0xFFFF);
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int k = 0; k < 3; ++k) {
      // Starting at element k and stepping 6 bytes a pixel puts each channel back into its
      // interleaved place. Asking for HALF avoids any conversion, so the comparison is bit for
      // bit.
      fb.insert(names[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(back.data() + k),
                                     sizeof(std::uint16_t) * 3, sizeof(std::uint16_t) * 3 * c.w));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, static_cast<int>(c.h) - 1);
    EXPECT_EQ(back, px) << c.w << "x" << c.h;
  }
}

TEST(Exr, HeaderLayout) {
  const Bytes file = exr(6, 1, noisy(6, 1, 1, 0)).value();
  const Bytes magic = {0x76, 0x2F, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00};
  ASSERT_TRUE(std::equal(magic.begin(), magic.end(), file.begin()));
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "channels");
  // Attributes in order with their types and sizes.
  struct Attr {
    std::string name, type;
    std::uint32_t size;
  };
  // The channel list takes 55 bytes: three entries of 18, each a one-letter name with its zero and
  // 16 bytes of fields, then a closing zero.
  const Attr want[] = {{"channels", "chlist", 55},         {"compression", "compression", 1},
                       {"dataWindow", "box2i", 16},        {"displayWindow", "box2i", 16},
                       {"lineOrder", "lineOrder", 1},      {"pixelAspectRatio", "float", 4},
                       {"screenWindowCenter", "v2f", 8},   {"screenWindowWidth", "float", 4}};
  std::size_t at = 8;
  for (const Attr& a : want) {
    const std::string name(reinterpret_cast<const char*>(&file[at]));
    at += name.size() + 1;
    const std::string type(reinterpret_cast<const char*>(&file[at]));
    at += type.size() + 1;
    EXPECT_EQ(name, a.name);
    EXPECT_EQ(type, a.type);
    EXPECT_EQ(le32(file, at), a.size);
    at += 4;
    if (name == "channels") {
      EXPECT_EQ(file[at], 'B');
      EXPECT_EQ(file[at + 18], 'G');
      EXPECT_EQ(file[at + 36], 'R');
      EXPECT_EQ(le32(file, at + 2), 1u);  // HALF
      EXPECT_EQ(file[at + 54], 0);
    }
    if (name == "dataWindow" || name == "displayWindow") {
      EXPECT_EQ(le32(file, at), 0u);
      EXPECT_EQ(le32(file, at + 4), 0u);
      // Window corners are inclusive, so 6 columns end at 5 and a single row ends at 0.
      EXPECT_EQ(le32(file, at + 8), 5u);
      EXPECT_EQ(le32(file, at + 12), 0u);
    }
    if (name == "compression") {
      EXPECT_EQ(file[at], 3);
    }
    at += a.size;
  }
  EXPECT_EQ(file[at], 0);
  // The loop advanced by the expected sizes and header_end by the sizes in the file; both must
  // stop at the same byte.
  EXPECT_EQ(header_end(file), at + 1);
}

TEST(Exr, ASixByOneBlockIsBluesThenGreensThenReds) {
  // Random low bytes keep the block from deflating smaller; the high byte
  // names the channel.
  std::mt19937 rng(5);
  std::vector<std::uint16_t> px;
  for (int x = 0; x < 6; ++x) {
    for (int k = 0; k < 3; ++k) px.push_back(static_cast<std::uint16_t>(((k + 1) << 8) | (rng() & 0xFF)));
  }
  const Bytes file = exr(6, 1, px).value();
  const std::size_t table = header_end(file);
  const std::size_t chunk = le64(file, table);
  ASSERT_EQ(chunk, table + 8);
  EXPECT_EQ(le32(file, chunk), 0u);        // y
  ASSERT_EQ(le32(file, chunk + 4), 36u);  // 36 bytes do not deflate smaller: raw
  ASSERT_EQ(file.size(), chunk + 8 + 36);
  for (int k = 0; k < 3; ++k) {
    for (int x = 0; x < 6; ++x) {
      // Each channel is a run of six 2-byte halves: for k = 1, x = 2 the sample sits (6 + 2) * 2 =
      // 16 bytes into the data.
      const std::size_t at = chunk + 8 + (k * 6 + x) * 2;
      // The file's channel order is the reverse of the pixels', hence 2 - k.
      EXPECT_EQ(file[at], px[x * 3 + (2 - k)] & 0xFF);
      EXPECT_EQ(file[at + 1], 3 - k);  // B (0x3..), then G, then R
    }
  }
}

TEST(Exr, BlocksOfSixteenLinesAndTheirOffsets) {
  struct Case {
    std::uint32_t w, h, chunks;
  };
  const Case cases[] = {{8, 16, 1}, {8, 17, 2}, {6144, 1024, 64}};
  for (const Case& c : cases) {
    const std::vector<std::uint16_t> px(std::size_t{c.w} * c.h * 3, half_from_float(0.75f));
    const Bytes file = exr(c.w, c.h, px).value();
    const std::size_t table = header_end(file);
    // The first block follows the table directly, at 8 bytes an offset; each later one must start
    // where the previous ended.
    std::size_t expect_at = table + 8 * c.chunks;
    for (std::uint32_t i = 0; i < c.chunks; ++i) {
      const std::uint64_t offset = le64(file, table + 8 * i);
      ASSERT_EQ(offset, expect_at) << i;
      EXPECT_EQ(le32(file, offset), 16 * i);
      const std::uint32_t size = le32(file, offset + 4);
      const std::uint32_t lines = std::min(16u, c.h - 16 * i);
      // Unpacked, a pixel takes 6 bytes, so the lone last line of the 8 x 17 image must come to
      // less than 48.
      EXPECT_LT(size, lines * c.w * 6);
      if (c.w == 6144) {
        EXPECT_LT(size, 2000u) << "a constant block compresses to almost nothing";
      }
      expect_at = offset + 8 + size;
    }
    EXPECT_EQ(file.size(), expect_at);
  }
}

TEST(Exr, NoiseIsStoredRaw) {
  std::mt19937 rng(9);
  std::vector<std::uint16_t> px(64 * 16 * 3);
  // Raw 16-bit patterns skip the float conversion, leaving no regularity for deflate to use.
  for (auto& h : px) h = static_cast<std::uint16_t>(rng());
  const Bytes file = exr(64, 16, px).value();
  const std::size_t chunk = le64(file, header_end(file));
  EXPECT_EQ(le32(file, chunk + 4), 64u * 16 * 6);
}

TEST(Exr, NoRowsGiveTheHeaderAlone) {
  const Bytes file = exr(0, 0, {}).value();
  EXPECT_EQ(header_end(file), file.size());
  const Bytes wide = exr(10, 0, {}).value();
  EXPECT_EQ(header_end(wide), wide.size());
}

TEST(Exr, SizesBeyondItsFieldsAreAnErrorValue) {
  // xMax is a 32-bit signed number.
  EXPECT_EQ(exr(0x80000000u, 0, {}).error(), "an image too large for OpenEXR");
}

TEST(ExrDeathTest, CallersErrorsStop) {
  // A 2 x 2 image needs 12 values, so 11 is one short. Zero width is refused here because there
  // are rows, while 0 x 0 is accepted above.
  EXPECT_DEATH((void)exr(2, 2, std::vector<std::uint16_t>(11)), "the pixels' size");
  EXPECT_DEATH((void)exr(0, 2, {}), "1 pixel wide");
}

}  // namespace
