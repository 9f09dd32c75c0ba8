// The export's layouts, decoded by other libraries (libpng, OpenEXR, stb_image)
// and compared pixel by pixel with the decoded strip they come from: the six
// faces, mirrored or not, and the cross with its black cells.
#include "export/layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "decoded.h"
#include "export/layout_writer.h"
#include "export/slices.h"
#include "export/strip_file.h"

namespace nimbrell::exporting {
namespace {

using decoding::decode;
using decoding::Decoded;

// A strip whose every element differs from its neighbours, so that a face put
// in the wrong place, flipped or shifted by a pixel shows.
strip::Strip pattern(std::uint32_t n, std::uint8_t format) {
  strip::Strip s = strip::Strip::make(n, format, false).value();
  std::uint32_t h = 12345;
  auto next = [&] {
    h = h * 1664525u + 1013904223u;
    return h >> 8;
  };
  for (auto& b : s.bytes) b = static_cast<std::uint8_t>(next());
  // Halves between 1/64 and 64, so RGBE keeps them apart too.
  for (auto& v : s.halves) v = strip::half_from_float(0.015625f + (next() % 4096) / 64.0f);
  return s;
}

TEST(ExportLayout, EachLayoutHoldsTheStripsFacesPlacedAsItSays) {
  const std::uint32_t n = 12;
  for (std::uint8_t format = 0; format < 4; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const strip::Strip s = pattern(n, format);
    const Decoded whole = decode(format, encode_strip(s).value());
    ASSERT_EQ(whole.width, 6 * int(n));
    const int ch = whole.channels;
    auto same = [&](const Decoded& d, int x, int y, int sx, int sy) {
      return std::memcmp(d.at(x, y), whole.at(sx, sy), sizeof(float) * ch) == 0;
    };

    for (bool mirror : {false, true}) {
      ExportSettings settings{.size = n, .format = format, .layout = Layout::faces, .mirror_x = mirror};
      auto files = encode_layout(s, settings, "out/sky.x.png");
      ASSERT_TRUE(files.ok()) << files.error();
      ASSERT_EQ(files->files.size(), 6u);
      const char* names[6] = {"out/sky.x-px.png", "out/sky.x-nx.png", "out/sky.x-py.png",
                              "out/sky.x-ny.png", "out/sky.x-pz.png", "out/sky.x-nz.png"};
      for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(files->files[f].name, names[f]);
        const Decoded face = decode(format, files->files[f].bytes);
        ASSERT_EQ(face.width, int(n));
        ASSERT_EQ(face.height, int(n));
        int wrong = 0;
        for (int y = 0; y < int(n); ++y) {
          for (int x = 0; x < int(n); ++x) {
            // Mirrored in X, +X's file holds -X flipped, and the reverse.
            const int from = mirror && f < 2 ? 1 - f : f;
            const int sx = from * int(n) + (mirror ? int(n) - 1 - x : x);
            wrong += !same(face, x, y, sx, y);
          }
        }
        EXPECT_EQ(wrong, 0) << "face " << f << (mirror ? " mirrored" : "");
      }
    }

    ExportSettings settings{.size = n, .format = format, .layout = Layout::cross};
    auto cross = encode_layout(s, settings, "sky.png");
    ASSERT_TRUE(cross.ok()) << cross.error();
    ASSERT_EQ(cross->files.size(), 1u);
    const Decoded c = decode(format, cross->files[0].bytes);
    ASSERT_EQ(c.width, 4 * int(n));
    ASSERT_EQ(c.height, 3 * int(n));
    // Cell (column, row) of each face: -X, +Z, +X, -Z across, +Y over +Z, -Y under.
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
    int wrong = 0, lit_blank = 0;
    for (int y = 0; y < 3 * int(n); ++y) {
      for (int x = 0; x < 4 * int(n); ++x) {
        int face = -1;
        for (int f = 0; f < 6; ++f) {
          if (x / int(n) == cells[f][0] && y / int(n) == cells[f][1]) face = f;
        }
        if (face < 0) {
          for (int k = 0; k < ch; ++k) lit_blank += c.at(x, y)[k] != 0;
        } else {
          wrong += !same(c, x, y, face * int(n) + x % int(n), y % int(n));
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lit_blank, 0);
  }
}

// Rows handed to the writers band by band, as the job hands them while it
// renders, make the very bytes of the whole strip's files in every layout and
// format: bands of 24 rows across PNG slices of 227 rows, EXR blocks of 16 and
// HDR bands of 42, with the dither at each pixel's strip position.
// Pictures of rgba16float texels as the GPU hands them back, `width` x `height`,
// rows padded_row(width) apart: smooth with noise, some above 1.
std::vector<std::vector<std::byte>> texel_pictures(std::uint32_t count, std::uint32_t width,
                                                   std::uint32_t height) {
  const std::uint32_t row_bytes = gpu::padded_row(width);
  std::uint32_t h = 99;
  auto next = [&] {
    h = h * 1664525u + 1013904223u;
    return h >> 8;
  };
  std::vector<std::vector<std::byte>> pictures(
      count, std::vector<std::byte>(std::size_t{row_bytes} * height));
  for (std::uint32_t f = 0; f < count; ++f) {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) {
          const float v = (x + y * 0.5f + f * 40.0f) / 300.0f + (next() % 64) / 4096.0f + c * 0.3f;
          const std::uint16_t half = strip::half_from_float(v);
          std::memcpy(&pictures[f][std::size_t{y} * row_bytes + x * 8 + c * 2], &half, 2);
        }
      }
    }
  }
  return pictures;
}

// The files `settings` make from `pictures` (one per face, or the panorama)
// handed to the writers band by band, as the job hands them, bands of `rows`.
Result<Exported, std::string> fed_band_by_band(const ExportSettings& settings,
                                               const std::vector<std::vector<std::byte>>& pictures,
                                               std::uint32_t rows) {
  const std::uint32_t row_bytes =
      gpu::padded_row(exporting::pictures(settings.layout, settings.size).width);
  LayoutWriter writer(settings);
  for (const Band& band : plan_bands(settings.layout, settings.size, rows)) {
    std::vector<std::byte> image(std::size_t{row_bytes} * band.image_rows);
    for (const gpu::RowRun& run : band.runs) {
      std::memcpy(image.data() + std::size_t{run.at} * row_bytes,
                  pictures[run.face].data() + std::size_t{run.first} * row_bytes,
                  std::size_t{run.rows} * row_bytes);
    }
    writer.lay_band(band, image, row_bytes);
  }
  return writer.finish("sky.png");
}

TEST(ExportLayout, WritersFedBandByBandMakeTheWholeStripsBytes) {
  const std::uint32_t n = 256, rows = 24;
  const std::uint32_t row_bytes = gpu::padded_row(n);
  const auto faces = texel_pictures(6, n, n);
  for (std::uint8_t format = 0; format < 4; ++format) {
    strip::Strip s = strip::Strip::make(n, format, true).value();
    for (std::uint32_t f = 0; f < 6; ++f) s.put_texels(f, faces[f], row_bytes);
    for (Layout layout : {Layout::strip, Layout::faces, Layout::cross}) {
      for (bool mirror : {false, true}) {
        if (mirror && layout != Layout::faces) continue;
        SCOPED_TRACE("format " + std::to_string(format) + " layout " +
                     std::to_string(int(layout)) + (mirror ? " mirrored" : ""));
        const ExportSettings settings{.size = n, .format = format, .dither = true,
                                      .layout = layout, .mirror_x = mirror};
        auto streamed = fed_band_by_band(settings, faces, rows);
        ASSERT_TRUE(streamed.ok()) << streamed.error();
        auto whole = encode_layout(s, settings, "sky.png");
        ASSERT_TRUE(whole.ok()) << whole.error();
        ASSERT_EQ(streamed->files.size(), whole->files.size());
        for (std::size_t i = 0; i < whole->files.size(); ++i) {
          EXPECT_EQ(streamed->files[i].name, whole->files[i].name);
          EXPECT_TRUE(streamed->files[i].bytes == whole->files[i].bytes) << "file " << i;
        }
      }
    }
  }
}

// The panorama is one picture 2N wide, its rows straight into the file's rows
// with the dither at each pixel's own position: fed band by band it makes the
// bytes of the whole image's writer, in every format.
TEST(ExportLayout, APanoramaFedBandByBandMakesTheWholeImagesBytes) {
  const std::uint32_t n = 128, rows = 24, width = 2 * n;
  const std::uint32_t row_bytes = gpu::padded_row(width);
  const auto panorama = texel_pictures(1, width, n);
  for (std::uint8_t format = 0; format < 4; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const std::uint32_t ch = strip::channels(format);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> halves;
    const strip::TexelConversion conversion(format, true, strip::Tone{});
    for (std::uint32_t y = 0; y < n; ++y) {
      const std::byte* row = panorama[0].data() + std::size_t{y} * row_bytes;
      if (format >= strip::kHdr) {
        halves.resize(halves.size() + std::size_t{width} * 3);
        conversion.row(row, width, halves.data() + halves.size() - std::size_t{width} * 3);
      } else {
        bytes.resize(bytes.size() + std::size_t{width} * ch);
        conversion.row(row, width, 0, y,
                         bytes.data() + bytes.size() - std::size_t{width} * ch);
      }
    }
    const ExportSettings settings{.size = n, .format = format, .dither = true,
                                  .layout = Layout::equirect};
    auto streamed = fed_band_by_band(settings, panorama, rows);
    ASSERT_TRUE(streamed.ok()) << streamed.error();
    ASSERT_EQ(streamed->files.size(), 1u);
    EXPECT_EQ(streamed->files[0].name, "sky.png");
    EXPECT_TRUE(streamed->files[0].bytes == encode_pixels(format, width, n, bytes, halves).value());
    const Decoded d = decode(format, streamed->files[0].bytes);
    EXPECT_EQ(d.width, int(width));
    EXPECT_EQ(d.height, int(n));
  }
}

TEST(ExportLayout, FormatsRefuseWhatTheyCannotWrite) {
  EXPECT_EQ(refusal(ExportSettings{}), std::nullopt);
  EXPECT_EQ(refusal(ExportSettings{.layout = Layout::cross}), std::nullopt);
  EXPECT_EQ(refusal(ExportSettings{.layout = Layout::strip, .mirror_x = true}),
            "mirroring in X is for the faces and equirect layouts only");
  EXPECT_EQ(refusal(ExportSettings{.layout = Layout::equirect, .mirror_x = true}), std::nullopt);
  EXPECT_EQ(refusal(ExportSettings{.format = strip::kKtx2, .layout = Layout::equirect}),
            std::string(kKtx2OneLayout));
  EXPECT_EQ(layout_of_word("equirect"), Layout::equirect);
  EXPECT_EQ(layout_of_word("faces"), Layout::faces);
  EXPECT_EQ(layout_of_word("cube"), std::nullopt);
  const auto names = face_file_names("a.b/sky");
  EXPECT_EQ(names[0], "a.b/sky-px");
  EXPECT_EQ(names[5], "a.b/sky-nz");
}

}  // namespace
}  // namespace nimbrell::exporting
