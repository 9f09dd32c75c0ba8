/*
 * Checks the PNG writer and its parts against outside references: zlib for checksums and
 * inflating, libpng and stb_image for decoding, and a plain reimplementation of the filter choice.
 * Files are made from generated pixels, cut into chunks by chunks_of(), and the IDAT is inflated
 * and compared row by row with reference_filtered(). Further tests take the CRC, the chunk writer
 * and the slice deflater on their own, then the strip encoder that picks a format. The last ones
 * cover sizes that return an error and misuse that ends the process.
 */
#include "encode/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encode/crc32.h"
#include "encode/deflate_slice.h"
#include "export/strip_file.h"
#include "strip/strip.h"

namespace {

using namespace nimbrell::encode;
using nimbrell::Bytes;

// Reads a big-endian number, the byte order PNG uses throughout. Each of the upper bytes is
// widened to 32 bits unsigned before the shift, as 0x89 << 24 would not fit a signed int. The
// caller makes sure that four bytes are there.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

// One chunk as stored in the file. The CRC is kept as read and not checked here, so that a test
// can compare it with zlib's.
struct Chunk {
  std::string type;
  Bytes data;
  std::uint32_t crc;
};

// Splits a file after its signature into chunks.
std::vector<Chunk> chunks_of(const Bytes& file) {
  std::vector<Chunk> out;
  std::size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and CRC of four each. An empty IEND is
  // exactly 12, hence the <=.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(file, at);
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    c.crc = be32(file, at + 8 + length);
    out.push_back(std::move(c));
    at += 12 + length;
  }
  // Anything left after the last whole chunk shows up here.
  EXPECT_EQ(at, file.size());
  return out;
}

// The filtered scanlines, inflated by zlib from the IDAT.
Bytes inflated(const Bytes& idat, std::size_t size) {
  // One byte more than expected, so that a stream holding a byte too many comes back longer and
  // fails the caller's comparison. A still longer one makes uncompress report an error.
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
  out.resize(length);
  return out;
}

// Filter selection written plainly from the PNG rules, one candidate at a time.
Bytes reference_filtered(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h,
                         std::uint32_t ch) {
  const std::size_t row = std::size_t{w} * ch;
  Bytes out;
  // The row above the first counts as zeros, as do the bytes left of the first pixel.
  std::vector<std::uint8_t> zero(row, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* cur = &px[y * row];
    const std::uint8_t* up = y == 0 ? zero.data() : &px[(y - 1) * row];
    std::vector<std::uint8_t> best;
    // Starts at the largest value, so type 0 is taken first and a later filter has to beat it.
    std::uint64_t best_score = ~0ull;
    int best_type = 0;
    for (int type = 0; type < 5; ++type) {
      std::vector<std::uint8_t> f(row);
      std::uint64_t score = 0;
      for (std::size_t i = 0; i < row; ++i) {
        // Neighbours are ch bytes back, the same channel of the previous pixel, not the previous
        // byte. They are ints so that a + b below can pass 255 without wrapping.
        const int a = i >= ch ? cur[i - ch] : 0, b = up[i], c = i >= ch ? up[i - ch] : 0;
        int pred = 0;
        if (type == 1) pred = a;
        if (type == 2) pred = b;
        if (type == 3) pred = (a + b) / 2;
        if (type == 4) {
          // Paeth takes the neighbour nearest to a + b - c, with ties going to a, then b. For a =
          // 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is the prediction.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        }
        f[i] = static_cast<std::uint8_t>(cur[i] - pred);
        // Scores each byte as the size of a signed difference: 3 counts 3, and 253, which is -3,
        // also counts 3.
        score += f[i] < 128 ? f[i] : 256 - f[i];
      }
      // Strictly less, so that equal scores keep the lower filter number. The encoder has to break
      // ties the same way for the bytes to match.
      if (score < best_score) {
        best_score = score;
        best = f;
        best_type = type;
      }
    }
    out.push_back(static_cast<std::uint8_t>(best_type));
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

// Makes a smooth ramp with a little noise, so that filters and deflate have something to gain
// without the rows being trivial. mt19937 gives the same numbers on every platform for a given
// seed, so a failure can be repeated.
std::vector<std::uint8_t> sky_like(std::uint32_t w, std::uint32_t h, std::uint32_t ch, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * ch);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < ch; ++c) {
        const int smooth = static_cast<int>((x * (c + 1) + y * 3) % 256);
        // The noise adds 0 to 4 and the cast wraps the sum: 255 + 4 is stored as 3.
        px[(std::size_t{y} * w + x) * ch + c] = static_cast<std::uint8_t>(smooth + static_cast<int>(rng() % 5));
      }
    }
  }
  return px;
}

// Decodes through libpng's simplified interface, which wants a zeroed struct with its version set.
// The width and height are handed back through the references, so they are only filled once the
// call has returned.
std::vector<std::uint8_t> libpng_decode(const Bytes& file, std::uint32_t ch, std::uint32_t& w,
                                        std::uint32_t& h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << image.message;
  // The format has to be set between the two read calls, because PNG_IMAGE_SIZE works from it to
  // size the buffer.
  image.format = ch == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which matches the layout of the pixels
  // given to png().
  EXPECT_NE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr), 0) << image.message;
  w = image.width;
  h = image.height;
  return out;
}

TEST(Png, DecodersReadBackEveryPixel) {
  struct Case {
    std::uint32_t w, h, ch;
  };
  // Sizes around the slicing: one row, few rows, many slices, rows wider than
  // the 32 KiB dictionary.
  const Case cases[] = {{1, 1, 3}, {7, 3, 4}, {300, 400, 3}, {1000, 300, 4}, {12000, 40, 3}};
  for (const Case& c : cases) {
    const auto px = sky_like(c.w, c.h, c.ch, c.w);
    auto made = png(c.w, c.h, c.ch, px);
    ASSERT_TRUE(made.ok());
    const Bytes& file = made.value();

    std::uint32_t w = 0, h = 0;
    // This statement also fills w and h, so the size checks have to follow it.
    EXPECT_EQ(libpng_decode(file, c.ch, w, h), px) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);

    // stb_image brings its own inflater, so it is a second opinion independent of zlib. sc
    // receives the channel count stored in the file, not the one asked for.
    int sw = 0, sh = 0, sc = 0;
    stbi_uc* decoded = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &sw, &sh, &sc,
                                             static_cast<int>(c.ch));
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(std::memcmp(decoded, px.data(), px.size()), 0);
    EXPECT_EQ(sc, static_cast<int>(c.ch));
    stbi_image_free(decoded);
  }
}

TEST(Png, FileLayoutAndFilterChoice) {
  struct Case {
    std::uint32_t w, h, ch;
  };
  const Case cases[] = {{1, 1, 3}, {5, 9, 4}, {300, 400, 3}, {12000, 40, 3}};
  for (const Case& c : cases) {
    const auto px = sky_like(c.w, c.h, c.ch, 7);
    const Bytes file = png(c.w, c.h, c.ch, px).value();
    static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_EQ(std::memcmp(file.data(), kSig, 8), 0);
    const auto parts = chunks_of(file);
    // All the compressed data must sit in a single IDAT, however many slices it was deflated in.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].type, "IHDR");
    EXPECT_EQ(parts[1].type, "IDAT");
    EXPECT_EQ(parts[2].type, "IEND");
    // The 13 bytes are width, height, bit depth 8, colour type (2 for RGB, 6 for RGBA), then
    // compression, filter method and interlacing, all 0.
    const Bytes& ihdr = parts[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(be32(ihdr, 0), c.w);
    EXPECT_EQ(be32(ihdr, 4), c.h);
    EXPECT_EQ(ihdr[8], 8);
    EXPECT_EQ(ihdr[9], c.ch == 3 ? 2 : 6);
    EXPECT_EQ(ihdr[10], 0);
    EXPECT_EQ(ihdr[11], 0);
    EXPECT_EQ(ihdr[12], 0);
    for (const Chunk& part : parts) {
      // A chunk's CRC covers its type and data but not its length. The leading :: picks zlib's
      // crc32 and not the one from nimbrell::encode.
      Bytes typed(part.type.begin(), part.type.end());
      typed.insert(typed.end(), part.data.begin(), part.data.end());
      EXPECT_EQ(part.crc, ::crc32(0, typed.data(), static_cast<uInt>(typed.size()))) << part.type;
    }
    // A zlib stream at the default level, its data the filtered rows.
    EXPECT_EQ(parts[1].data[0], 0x78);
    // The second header byte makes the pair a multiple of 31, as zlib demands: 0x789C is 30876, or
    // 31 x 996.
    EXPECT_EQ(parts[1].data[1], 0x9C);
    // Every row carries one filter byte in front: 5 x 9 pixels of 4 channels give (20 + 1) x 9 =
    // 189 bytes.
    const Bytes filtered = inflated(parts[1].data, (std::size_t{c.w} * c.ch + 1) * c.h);
    EXPECT_EQ(filtered, reference_filtered(px, c.w, c.h, c.ch)) << c.w << "x" << c.h;
  }
}

TEST(Png, SmallestImagesAndEqualRows) {
  // 1 x 1: every filter gives the same bytes, so None wins.
  const std::vector<std::uint8_t> one = {200, 100, 50};
  const Bytes tiny = png(1, 1, 3, one).value();
  EXPECT_EQ(inflated(chunks_of(tiny)[1].data, 4), (Bytes{0, 200, 100, 50}));

  // Equal rows: Up (all zeros) after the first row, unless an earlier filter
  // scores as low, which only a row of zeros could.
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 4; ++x) rows.insert(rows.end(), {static_cast<std::uint8_t>(x * 60), 9, 250, 1});
  }
  const Bytes file = png(4, 6, 4, rows).value();
  const Bytes filtered = inflated(chunks_of(file)[1].data, 17 * 6);
  ASSERT_EQ(filtered.size(), 17u * 6);
  // Rows are 17 bytes, a filter byte and 4 pixels of 4. The first row is left out because it has
  // only zeros above it, where Up saves nothing.
  for (int y = 1; y < 6; ++y) {
    EXPECT_EQ(filtered[y * 17], 2) << y;
    for (int i = 1; i < 17; ++i) EXPECT_EQ(filtered[y * 17 + i], 0);
  }
  // The file ends with the empty IEND chunk.
  const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), file.end() - 12));
}

TEST(Png, TheBytesDoNotDependOnTheMachine) {
  // The same input twice gives the same file, slices or not.
  const auto px = sky_like(2000, 300, 3, 3);
  // Whole files are compared, so the compressed stream must repeat exactly and not merely decode
  // to the same pixels.
  EXPECT_EQ(png(2000, 300, 3, px).value(), png(2000, 300, 3, px).value());
}

TEST(Crc32, MatchesZlibAndTheIendConstant) {
  const std::uint8_t iend[4] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(crc32(0, iend), 0xAE426082u);
  std::vector<std::uint8_t> data(100000);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  EXPECT_EQ(crc32(0, data), ::crc32(0, data.data(), static_cast<uInt>(data.size())));
  // In pieces as in one.
  EXPECT_EQ(crc32(crc32(0, std::span(data).first(333)), std::span(data).subspan(333)), crc32(0, data));
}

TEST(Crc32, TheTableIsBuiltOnceUnderConcurrentFirstUse) {
  // Each thread writes only its own slot, so the vector needs no lock, and the slots are read
  // after all threads are joined.
  std::vector<const std::array<std::uint32_t, 256>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop moves on while the thread may still be starting.
    threads.emplace_back([&, i] { seen[i] = &crc32_table(); });
  }
  for (auto& t : threads) t.join();
  // Compares addresses, so a second copy of the table would fail even with equal contents.
  for (auto* table : seen) EXPECT_EQ(table, seen[0]);
  EXPECT_EQ((*seen[0])[1], 0x77073096u);
  EXPECT_EQ((*seen[0])[255], 0x2D02EF8Du);
}

TEST(Chunk, LengthTypeDataCrc) {
  // The byte already present shows that chunk() appends. It shifts every offset by one: length at
  // 1, type at 5, data at 9, CRC at 12.
  Bytes out = {9};
  const std::uint8_t data[3] = {1, 2, 3};
  chunk(out, "tEXt", data);
  ASSERT_EQ(out.size(), 1u + 12 + 3);
  EXPECT_EQ(be32(out, 1), 3u);
  EXPECT_EQ(std::string(out.begin() + 5, out.begin() + 9), "tEXt");
  // The CRC runs over 7 bytes, 4 of type and 3 of data.
  EXPECT_EQ(be32(out, 12), ::crc32(0, out.data() + 5, 7));
}

TEST(EncodeStrip, EachFormatGoesToItsWriter) {
  using namespace nimbrell::strip;
  // Indexed by the format's value, so the entries have to stay in the order of the constants in
  // the loop below.
  const std::string starts[4] = {std::string("\x89PNG", 4), std::string("\x89PNG", 4), "#?RADIANCE",
                                 "\x76\x2F\x31\x01"};
  for (std::uint8_t format : {kPngRgb, kPngRgbm, kHdr, kExr}) {
    Strip s = Strip::make(8, format, true).value();
    // Fills index 3 alone with 8 x 8 RGB floats. The decoded image is later compared with all of
    // s.bytes, so the rest of the strip is covered too.
    s.put(3, std::vector<float>(8 * 8 * 3, 0.5f));
    const Bytes file = nimbrell::exporting::encode_strip(s).value();
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(starts[format].size())),
              starts[format]);
    if (format <= kPngRgbm) {
      // The signature takes 8 bytes and the IHDR's length and type another 8, so the width starts
      // at 16, the height at 20 and the colour type is byte 25.
      EXPECT_EQ(be32(file, 16), 48u);                     // width 6N
      EXPECT_EQ(be32(file, 20), 8u);                      // height N
      EXPECT_EQ(file[25], format == kPngRgb ? 2 : 6);     // colour type
      std::uint32_t w = 0, h = 0;
      EXPECT_EQ(libpng_decode(file, channels(format), w, h), s.bytes);
    }
  }
}

// Slices deflated on their own and joined end to end are one zlib stream, whatever
// their sizes and contents: empty, a byte, many tiny ones, constant runs, and
// random bytes that deflate to stored blocks (also above a stored block's
// 65,535-byte limit). zlib inflates the stream; libpng reads it as a PNG's IDAT.
TEST(DeflateSlice, JoinedSlicesAreOneZlibStream) {
  enum Kind { constant, random, low };  // low: a few values, compressible
  struct Piece {
    std::size_t length;
    Kind kind;
  };
  // Forty slices of 7 bytes, each far shorter than a row, so that cuts fall in the middle of
  // scanlines.
  std::vector<Piece> tiny(40, Piece{7, low});
  const std::vector<std::vector<Piece>> cases = {
      {{3010, random}},
      tiny,
      {{70000, random}, {65535, random}, {3, constant}},
      {{0, constant}, {1, random}, {2, constant}, {300000, low}, {5000, random}, {12345, constant}},
      {{500000, constant}, {100, random}},
      {{65536, random}, {1, constant}, {1, low}, {40000, low}},
  };
  const std::uint32_t width = 100;
  const std::size_t row = 1 + 3 * width;  // filter byte and RGB
  std::mt19937 rng(7);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    std::vector<Piece> pieces = cases[k];
    std::size_t total = 0;
    for (const Piece& p : pieces) total += p.length;
    // Fills up the last row and adds one more. For the tiny case 280 bytes need 21 to reach 301,
    // plus a row of 301, which gives 602 bytes or two rows. The piece is never empty, so the last
    // slice always has data.
    pieces.push_back({(row - total % row) % row + row, low});  // whole rows, at least one more
    Bytes data;
    std::vector<std::size_t> cuts;
    for (const Piece& p : pieces) {
      for (std::size_t i = 0; i < p.length; ++i) {
        data.push_back(p.kind == constant ? 0x55
                       : p.kind == random ? static_cast<std::uint8_t>(rng())
                                          : static_cast<std::uint8_t>(rng() % 3));
      }
      // Records where each piece ends. An empty piece repeats the previous end and later becomes a
      // slice of length 0.
      cuts.push_back(data.size());
    }
    ASSERT_EQ(data.size() % row, 0u);
    // Done after the pieces are laid out, so the cuts stay valid. With filter 0 a decoded row is
    // just its stored bytes, which is what the pixels below are taken from.
    for (std::size_t at = 0; at < data.size(); at += row) data[at] = 0;  // filter None

    // The slices carry no zlib header or checksum, so the test writes the two header bytes here
    // and the Adler-32 at the end.
    Bytes stream = {0x78, 0x9C};
    std::size_t from = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      // Only the last slice is told that it ends the stream. A final block any earlier would make
      // an inflater stop there and drop the slices after it.
      const Bytes slice = deflate_slice(std::span(data).subspan(from, cuts[i] - from),
                                        i + 1 == cuts.size());
      stream.insert(stream.end(), slice.begin(), slice.end());
      from = cuts[i];
    }
    // Adler-32 starts from 1, covers the uncompressed data and is stored high byte first.
    const auto adler = static_cast<std::uint32_t>(
        ::adler32(1, data.data(), static_cast<uInt>(data.size())));
    for (int shift : {24, 16, 8, 0}) stream.push_back(static_cast<std::uint8_t>(adler >> shift));

    EXPECT_EQ(inflated(stream, data.size()), data);

    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto height = static_cast<std::uint32_t>(data.size() / row);
    // width is a constant that fits in a byte, so the braces accept it without a cast. The height
    // is only known at run time and is spelled out in four bytes.
    const std::uint8_t ihdr[13] = {0, 0, 0, width, static_cast<std::uint8_t>(height >> 24),
                                   static_cast<std::uint8_t>(height >> 16),
                                   static_cast<std::uint8_t>(height >> 8),
                                   static_cast<std::uint8_t>(height), 8, 2, 0, 0, 0};
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", stream);
    chunk(file, "IEND", {});
    Bytes pixels;
    // Skips the filter byte at the start of each row, as a decoder does.
    for (std::size_t at = 0; at < data.size(); at += row) {
      pixels.insert(pixels.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    data.begin() + static_cast<std::ptrdiff_t>(at + row));
    }
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(libpng_decode(file, 3, w, h), pixels);
    EXPECT_EQ(h, height);
  }
}

TEST(Png, SizesAPngCannotHoldAreAnErrorValue) {
  EXPECT_EQ(png(0, 0, 3, {}).error(), "an image too large or empty for a PNG");
  // 0x80000000 is one more than the largest width a PNG can state. With a height of 0 the empty
  // pixel data still agrees with the size, so the call gets as far as returning an error.
  EXPECT_EQ(png(0x80000000u, 0, 4, {}).error(), "an image too large or empty for a PNG");
}

// EXPECT_DEATH runs each call in a child process and matches its error output. 12 bytes do not fit
// 2 x 2 x 2 either, so the first message also shows that the channels are checked before the size.
TEST(PngDeathTest, CallersErrorsStop) {
  const std::vector<std::uint8_t> px(12);
  EXPECT_DEATH((void)png(2, 2, 2, px), "a PNG of 3 or 4 channels");
  EXPECT_DEATH((void)png(2, 2, 3, std::vector<std::uint8_t>(11)), "the pixels' size");
  // 2^31 x 2^31 x 4 is 2^64, which a 64-bit product would wrap to 0.
  EXPECT_DEATH((void)png(1u << 31, 1u << 31, 4, {}), "the pixels' size");
}

}  // namespace
