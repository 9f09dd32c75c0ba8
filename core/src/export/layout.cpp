/*
 * Turns a finished strip into the encoded files of a layout. encode_layout picks the layout: a
 * strip goes to its encoder directly, while faces and the cross are first assembled in a zeroed
 * Picture by blank, filled by place through copy_face, and then encoded by encode_picture. No
 * state outlives a call, and the first encoding error ends it, dropping files already made.
 */
#include "export/layout.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/fail.h"
#include "export/strip_file.h"

namespace nimbrell::exporting {
namespace {

// An image in the strip's storage form: bytes for the PNG formats, halves for
// the others, `channels` elements a pixel.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> halves;
};

// Copies face `face` of the strip into `to` with its top-left pixel at (x0, y0),
// mirrored left to right when asked.
template <typename T>
void copy_face(const std::vector<T>& from, std::uint32_t n, std::uint32_t ch, std::uint32_t face,
               std::vector<T>& to, std::uint32_t to_width, std::uint32_t x0, std::uint32_t y0,
               bool mirror) {
  // Counted in elements, not bytes: with n = 4 and 3 channels a strip row is 72 elements, and face
  // 2 starts 24 into it.
  const std::size_t strip_row = std::size_t{6} * n * ch;
  for (std::uint32_t y = 0; y < n; ++y) {
    const T* src = from.data() + y * strip_row + std::size_t{face} * n * ch;
    T* dst = to.data() + (std::size_t{y0} + y) * to_width * ch + std::size_t{x0} * ch;
    if (!mirror) {
      std::memcpy(dst, src, std::size_t{n} * ch * sizeof(T));
      continue;
    }
    for (std::uint32_t x = 0; x < n; ++x) {
      // Whole pixels move, so the channels keep their order: with n = 4, pixel 0 lands at 3 and
      // pixel 1 at 2.
      std::memcpy(dst + std::size_t{n - 1 - x} * ch, src + std::size_t{x} * ch, ch * sizeof(T));
    }
  }
}

void place(const strip::Strip& s, std::uint32_t face, Picture& to, std::uint32_t x0,
           std::uint32_t y0, bool mirror) {
  const std::uint32_t ch = strip::channels(s.format);
  // This must be the same test as in blank, which sizes only one of the two vectors; the other
  // stays empty and cannot be copied into.
  if (s.format >= strip::kHdr) {
    copy_face(s.halves, s.size, ch, face, to.halves, to.width, x0, y0, mirror);
  } else {
    copy_face(s.bytes, s.size, ch, face, to.bytes, to.width, x0, y0, mirror);
  }
}

Picture blank(const strip::Strip& s, std::uint32_t width, std::uint32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  const std::size_t count = std::size_t{width} * height * strip::channels(s.format);
  if (s.format >= strip::kHdr) {
    p.halves.assign(count, 0);
  } else {
    p.bytes.assign(count, 0);
  }
  return p;
}

Encoded encode_picture(const strip::Strip& s, const Picture& p) {
  return encode_pixels(s.format, p.width, p.height, p.bytes, p.halves);
}

}  // namespace

Result<Exported, std::string> encode_layout(const strip::Strip& s, const ExportSettings& settings,
                                            std::string_view name) {
  try {
    Exported out;
    const std::uint32_t n = s.size;
    switch (settings.layout) {
      case Layout::strip: {
        auto encoded = encode_strip(s);
        if (!encoded) return encoded.error();
        out.files.push_back({std::move(encoded).value(), std::string(name)});
        break;
      }
      case Layout::faces: {
        const auto names = face_file_names(name);
        for (std::uint32_t f = 0; f < 6; ++f) {
          // A fresh picture for each face keeps just one face's raw pixels in memory beside the
          // encoded files.
          Picture face = blank(s, n, n);
          // Mirrored, file 0 takes face 1 and file 1 takes face 0, while the name still follows f.
          place(s, settings.mirror_x ? kMirroredFace[f] : f, face, 0, 0, settings.mirror_x);
          auto encoded = encode_picture(s, face);
          if (!encoded) return encoded.error();
          out.files.push_back({std::move(encoded).value(), names[f]});
        }
        break;
      }
      case Layout::cross: {
        Picture cross = blank(s, 4 * n, 3 * n);
        for (std::uint32_t f = 0; f < 6; ++f) {
          // For n = 256, face 5 has cell (3, 1), so its top-left pixel goes to (768, 256).
          place(s, f, cross, kCrossCells[f][0] * n, kCrossCells[f][1] * n, false);
        }
        auto encoded = encode_picture(s, cross);
        if (!encoded) return encoded.error();
        out.files.push_back({std::move(encoded).value(), std::string(name)});
        break;
      }
      case Layout::equirect:
        // Every pixel of a panorama is rendered toward its own direction, never
        // resampled from faces.
        fail("a panorama from its own render, not from a strip");
    }
    return out;
  } catch (const std::bad_alloc&) {
    // An allocation that fails becomes an ordinary error result.
    return std::string(kNoMemory);
  } catch (const std::length_error&) {
    // A vector throws this instead when asked for more elements than it can ever hold.
    return std::string(kNoMemory);
  }
}

}  // namespace nimbrell::exporting
