#include "export/layout_writer.h"

#include <algorithm>
#include <variant>

#include "base/fail.h"
#include "base/parallel.h"
#include "encode/png.h"
#include "export/layout.h"
#include "export/strip_file.h"
#include "hdr/exr.h"
#include "hdr/rgbe.h"
#include "strip/strip.h"

namespace nimbrell::exporting {
namespace {

// A KTX2 cube map is one level, supercompressed as a whole: its rows are kept
// until the last band, and the file is written from all of them.
class CubeCollector {
 public:
  CubeCollector(std::uint32_t width, std::uint32_t height, int zstd_level)
      : width_(width), height_(height), zstd_level_(zstd_level) {
    halves_.reserve(std::size_t{width} * height * strip::channels(strip::kKtx2));
  }
  void push(std::span<const std::uint16_t> rows) { halves_.insert(halves_.end(), rows.begin(), rows.end()); }
  Encoded finish() {
    return encode_pixels(strip::kKtx2, width_, height_, {}, halves_, zstd_level_);
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  int zstd_level_;
  std::vector<std::uint16_t> halves_;
};

using Writer = std::variant<encode::PngStream, hdr::RgbeStream, hdr::ExrStream, CubeCollector>;

Writer writer_for(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                  int zstd_level) {
  switch (format) {
    case strip::kPngRgb:
      return encode::PngStream(width, height, 3);
    case strip::kPngRgbm:
      return encode::PngStream(width, height, 4);
    case strip::kHdr:
      return hdr::RgbeStream(width, height);
    case strip::kKtx2:
      return CubeCollector(width, height, zstd_level);
    default:
      return hdr::ExrStream(width, height);
  }
}

}  // namespace

// One writer a file, and the rows of the band being converted for each.
struct LayoutWriter::Files {
  std::vector<Writer> writers;
  std::uint32_t width = 0;  // of each file, in pixels
  std::vector<std::uint8_t> bytes;     // a band of one file's rows (PNG formats)
  std::vector<std::uint16_t> halves;   // likewise (HDR, EXR)
};

LayoutWriter::LayoutWriter(const ExportSettings& settings)
    : settings_(settings),
      conversion_(settings.format, settings.dither, settings.tone()),
      files_(std::make_unique<Files>()) {
  const std::uint32_t n = settings.size;
  switch (settings.layout) {
    case Layout::strip:
      files_->width = 6 * n;
      files_->writers.push_back(writer_for(settings.format, 6 * n, n, settings.zstd));
      break;
    case Layout::faces:
      files_->width = n;
      for (int f = 0; f < 6; ++f) files_->writers.push_back(writer_for(settings.format, n, n, settings.zstd));
      break;
    case Layout::cross:
      files_->width = 4 * n;
      files_->writers.push_back(writer_for(settings.format, 4 * n, 3 * n, settings.zstd));
      break;
    case Layout::equirect:
      files_->width = 2 * n;
      files_->writers.push_back(writer_for(settings.format, 2 * n, n, settings.zstd));
      break;
  }
}

LayoutWriter::LayoutWriter(LayoutWriter&&) noexcept = default;
LayoutWriter& LayoutWriter::operator=(LayoutWriter&&) noexcept = default;
LayoutWriter::~LayoutWriter() = default;

void LayoutWriter::lay_band(const Band& band, std::span<const std::byte> texels,
                            std::uint32_t row_bytes) {
  if (band.runs.empty()) return;
  const std::uint32_t n = settings_.size;
  const std::uint8_t format = settings_.format;
  const std::uint32_t ch = strip::channels(format);
  const bool halves = format >= strip::kHdr;
  const std::uint32_t rows = band.runs.front().rows;
  const std::uint32_t first = band.runs.front().first;
  // Texels a run's row holds: a face's N, or the panorama's 2N.
  const std::uint32_t across = pictures(settings_.layout, n).width;
  Files& f = *files_;

  // Where face `face`'s rows go: the file, and the column of its first pixel.
  struct Place {
    std::size_t file;
    std::uint32_t x;
  };
  auto place_of = [&](std::uint32_t face) -> Place {
    switch (settings_.layout) {
      case Layout::strip:
        return {0, face * n};
      case Layout::faces:
        // Mirrored, each file holds its mirror's face; kMirroredFace is its own inverse.
        return {settings_.mirror_x ? kMirroredFace[face] : face, 0};
      case Layout::equirect:
        return {0, 0};  // the panorama's one picture, mirrored (if asked) as it renders
      default:
        return {0, kCrossCells[face][0] * n};
    }
  };

  // Converts the band's rows of the runs going to `file` into one buffer of that
  // file's rows and hands it to the file's writer.
  auto write_file = [&](std::size_t file) {
    const std::size_t row_elements = std::size_t{f.width} * ch;
    if (halves) {
      f.halves.assign(row_elements * rows, 0);
    } else {
      f.bytes.assign(row_elements * rows, 0);
    }
    std::vector<const gpu::RowRun*> runs;
    for (const gpu::RowRun& run : band.runs) {
      if (run.rows != rows || run.first != first) fail("a band's runs over the same rows");
      if (place_of(run.face).file == file) runs.push_back(&run);
    }
    if (runs.empty()) return;
    const bool mirror = settings_.layout == Layout::faces && settings_.mirror_x;
    detail::parallel_for(runs.size() * rows, [&](std::size_t i) {
      const gpu::RowRun& run = *runs[i / rows];
      const std::uint32_t r = static_cast<std::uint32_t>(i % rows);
      const std::byte* src = texels.data() + (std::size_t{run.at} + r) * row_bytes;
      const Place place = place_of(run.face);
      const std::size_t at = r * row_elements + std::size_t{place.x} * ch;
      if (halves) {
        std::uint16_t* dst = f.halves.data() + at;
        conversion_.row(src, across, dst);
        if (mirror) {
          for (std::uint32_t x = 0; x < n / 2; ++x) {
            std::swap_ranges(dst + x * 3, dst + x * 3 + 3, dst + (n - 1 - x) * 3);
          }
        }
      } else {
        std::uint8_t* dst = f.bytes.data() + at;
        // The dither's position is the pixel's in the strip, so every layout
        // of faces holds the strip's very bytes (the panorama's: its own).
        conversion_.row(src, across, run.face * n, run.first + r, dst);
        if (mirror) {
          for (std::uint32_t x = 0; x < n / 2; ++x) {
            std::swap_ranges(dst + x * ch, dst + x * ch + ch, dst + (n - 1 - x) * ch);
          }
        }
      }
    });
    std::visit(
        [&](auto& writer) {
          using W = std::decay_t<decltype(writer)>;
          if constexpr (std::is_same_v<W, encode::PngStream>) {
            writer.push(f.bytes);
          } else {
            writer.push(f.halves);
          }
        },
        f.writers[file]);
  };

  // The cross's rows above and below the middle are black but for +Y or -Y:
  // those bands hold a single run and fill the file's rows as they are.
  for (std::size_t file = 0; file < f.writers.size(); ++file) write_file(file);
}

Result<Exported, std::string> LayoutWriter::finish(std::string_view name) {
  Exported out;
  std::vector<std::string> names;
  if (settings_.layout == Layout::faces) {
    const auto six = face_file_names(name);
    names.assign(six.begin(), six.end());
  } else {
    names.emplace_back(name);
  }
  for (std::size_t i = 0; i < files_->writers.size(); ++i) {
    Encoded encoded = std::visit([](auto& writer) { return writer.finish(); }, files_->writers[i]);
    if (!encoded) return encoded.error();
    out.files.push_back({std::move(encoded).value(), names[i]});
  }
  files_.reset();
  return out;
}

}  // namespace nimbrell::exporting
