// The files of an export written while it renders: each band of face rows (or
// panorama rows) that comes back is converted straight into the rows of the
// layout's files (the strip's storage form, dither at the pixel's position in
// the strip, or in the panorama) and handed to the files' writers, which
// compress them on the cores while the GPU renders the next band. Memory holds a
// band of rows and the compressed files, never the whole strip. The bytes are
// exactly those the whole strip's (or whole panorama's) writers give.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "export/exported.h"
#include "export/settings.h"
#include "export/slices.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

class LayoutWriter {
 public:
  // The writers for `settings` (format, layout, dither, mirroring, size, exposure
  // and tone curve).
  explicit LayoutWriter(const ExportSettings& settings);
  LayoutWriter(LayoutWriter&&) noexcept;
  LayoutWriter& operator=(LayoutWriter&&) noexcept;
  ~LayoutWriter();

  // Lays in one band of the plan (plan_bands for the settings' layout), in the
  // plan's order: `texels` holds the band's image rows `row_bytes` apart, each
  // run's rows from image row run.at. A band out of order is a caller's error.
  void lay_band(const Band& band, std::span<const std::byte> texels, std::uint32_t row_bytes);

  // The files, once every band is in, named for `name` as encode_layout names
  // them; the error is a writer's.
  Result<Exported, std::string> finish(std::string_view name);

 private:
  struct Files;
  ExportSettings settings_;
  strip::TexelConversion conversion_;  // the format's, under the settings' tone
  std::unique_ptr<Files> files_;
};

}  // namespace nimbrell::exporting
