// How an export's GPU work is cut up: the bands of rows a layout renders, in the
// order its files need them, and the slices that go to the queue one at a time,
// each holding as much work as its budget allows.
//
// Costs are row-samples weighted by the march, as the renderer's bands count
// them: a run of r rows of a picture W pixels wide (a face's N, a panorama's 2N)
// costs r × W × samples² × march.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "export/settings.h"
#include "gpu/renderer.h"

namespace nimbrell::exporting {

// The work one slice may hold. Fixed: a cost, where nothing waits between slices
// (the command line, with the renderer's device_band_budget()). Timed: slices
// sized to take about `target` on the device, learnt from the slices that came
// back, so that a window's frame on a single-queue device never waits behind
// more than about one target of export work.
class SliceBudget {
 public:
  static SliceBudget fixed(std::uint64_t cost);
  // The first slice holds `first` (a sixteenth of the renderer's frame band
  // budget: a part of 8 rows of a heavy preset, which a slow CPU device renders
  // within a frame); each later one follows the measured rate, which at most
  // doubles a slice.
  static SliceBudget timed(std::chrono::duration<double> target = std::chrono::milliseconds(50),
                           std::uint64_t first = gpu::kFrameBandBudget / 16);

  // The cost the next slice may hold, at least 1.
  std::uint64_t allowance() const;
  bool is_timed() const { return timed_; }
  double target_seconds() const { return target_; }

  // A slice of `cost` came back. It ran at least `at_least` seconds (from its
  // submission to the last step that still saw it pending, 0 when none did) and
  // at most `at_most` (to the step that saw it done). Only what the two bounds
  // prove moves the rate: a slice done within the target raises it (at most
  // doubling it), one still running past the target lowers it to what that
  // proves; a slice whose bounds straddle the target says nothing. So slow
  // frames, which only widen the bounds, never shrink the slices.
  void observe(std::uint64_t cost, double at_least, double at_most);

 private:
  bool timed_ = false;
  double target_ = 0;  // seconds
  double rate_ = 0;    // cost a second (timed)
  std::uint64_t cost_ = 0;  // fixed
};

// One band of an export: runs of whole rows of some faces, rendered into one
// image (slot after slot, `image_rows` tall) and read back together.
struct Band {
  std::vector<gpu::RowRun> runs;
  std::uint32_t image_rows = 0;
};

// Rows of a band: a multiple of 8 such that each picture's rows in the band's
// image stay within 4 MiB, so six faces of N texels a row within 24 MiB (a face
// of 1024 is two bands, of 4096 32), spread evenly over the picture; at least 8.
// The image and its two read-back buffers are most of what an export holds
// besides its compressed files. A panorama, one picture 2N wide, takes bands
// half as tall (a face of 1024 is four, of 4096 64): each is as much work as one
// face's part of the strip's band, so the writers convert and compress a band
// while the GPU renders the next, as they do the strip's.
std::uint32_t band_height(std::uint32_t size, Layout layout = Layout::strip);

// The bands of a layout for faces of `size`, bands of `rows` (a multiple of 8):
// strip and faces take band b of every face, +X to -Z, before band b + 1; the
// cross takes +Y whole first, then its middle row -X, +Z, +X, -Z band by band,
// then -Y, the order its image's rows need them in; equirect takes the
// panorama's (picture 0's) bands from the top.
std::vector<Band> plan_bands(Layout layout, std::uint32_t size, std::uint32_t rows);

// The cost of one row of a picture `width` pixels wide: width × samples² ×
// march, as gpu::band_rows.
std::uint64_t row_cost(std::uint32_t width, std::uint32_t samples, std::uint32_t march);

// Where the next slice of a band starts; advanced by take_slice.
struct BandCursor {
  std::size_t run = 0;       // index in the band's runs
  std::uint32_t done = 0;    // rows of that run already taken
  std::uint32_t column = 0;  // columns of the next 8 rows already taken
};

// The next slice of `band` from `cursor`: rows of the cursor's run (one face,
// so that each face's completion is seen on its own), as many as `allowance`
// pays for at `per_row` in multiples of 8, never past the run's end. When the
// allowance pays for fewer than 8 rows of a picture `size` pixels wide (0:
// never split rows), the slice is 8 rows (or what is left of the run) of as many
// columns as it pays for, in multiples of 8 and at least kLeastColumns (or the
// rest of the row), so every slice makes progress and keeps a CPU device's
// threads busy. The band must have a run left.
gpu::RowRun take_slice(const Band& band, BandCursor& cursor, std::uint64_t allowance,
                       std::uint64_t per_row, std::uint32_t size = 0);

// The narrowest part of a row a slice takes: a span narrower leaves most of a
// CPU device's threads idle, one workgroup each.
inline constexpr std::uint32_t kLeastColumns = 128;

}  // namespace nimbrell::exporting
