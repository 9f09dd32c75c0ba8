#include "export/slices.h"

#include <algorithm>

#include "base/fail.h"

namespace nimbrell::exporting {

SliceBudget SliceBudget::fixed(std::uint64_t cost) {
  SliceBudget b;
  b.cost_ = std::max<std::uint64_t>(cost, 1);
  return b;
}

SliceBudget SliceBudget::timed(std::chrono::duration<double> target, std::uint64_t first) {
  SliceBudget b;
  b.timed_ = true;
  b.target_ = std::max(target.count(), 1e-4);
  b.rate_ = static_cast<double>(std::max<std::uint64_t>(first, 1)) / b.target_;
  return b;
}

std::uint64_t SliceBudget::allowance() const {
  if (!timed_) return cost_;
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(rate_ * target_));
}

void SliceBudget::observe(std::uint64_t cost, double at_least, double at_most) {
  if (!timed_ || cost == 0) return;
  const double work = static_cast<double>(cost);
  if (at_most > 0 && at_most <= target_) {
    // It ran no longer than at_most: the device does at least work / at_most a
    // second. Grow by at most a doubling, since one quick slice may be luck.
    rate_ = std::max(rate_, std::min(2 * rate_, work / at_most));
  } else if (at_least > target_) {
    // Still running after at_least: the device does less than work / at_least.
    rate_ = std::min(rate_, work / at_least);
  }
}

std::uint32_t band_height(std::uint32_t size, Layout layout) {
  if (size == 0) fail("a face of at least one pixel");
  // One picture's rows of a band: a sixth of the 24 MiB the strip's six take.
  constexpr std::uint64_t kSlotBytes = 4ull << 20;
  const std::uint64_t row_bytes = std::uint64_t{pictures(layout, size).width} * 8;  // rgba16float
  const std::uint64_t most = std::max<std::uint64_t>(8, kSlotBytes / row_bytes / 8 * 8);
  const std::uint64_t bands = (size + most - 1) / most;
  const std::uint64_t even = (size + bands - 1) / bands;
  return static_cast<std::uint32_t>((even + 7) / 8 * 8);
}

std::vector<Band> plan_bands(Layout layout, std::uint32_t size, std::uint32_t rows) {
  if (size == 0 || rows == 0 || rows % 8 != 0) fail("bands of a multiple of 8 rows");
  std::vector<Band> bands;
  // Band by band over `faces`, each face's rows in its own slot of the image.
  auto across = [&](std::initializer_list<std::uint32_t> faces) {
    for (std::uint32_t first = 0; first < size; first += rows) {
      Band band;
      const std::uint32_t count = std::min(rows, size - first);
      std::uint32_t slot = 0;
      for (std::uint32_t face : faces) {
        band.runs.push_back({face, first, count, slot * rows});
        ++slot;
      }
      band.image_rows = (slot - 1) * rows + count;
      bands.push_back(std::move(band));
    }
  };
  if (layout == Layout::cross) {
    across({2});
    across({1, 4, 0, 5});
    across({3});
  } else if (layout == Layout::equirect) {
    across({0});
  } else {
    across({0, 1, 2, 3, 4, 5});
  }
  return bands;
}

std::uint64_t row_cost(std::uint32_t width, std::uint32_t samples, std::uint32_t march) {
  const std::uint64_t ss = std::max<std::uint32_t>(samples, 1);
  return std::uint64_t{width} * ss * ss * gpu::march_fineness(march);
}

gpu::RowRun take_slice(const Band& band, BandCursor& cursor, std::uint64_t allowance,
                       std::uint64_t per_row, std::uint32_t size) {
  if (cursor.run >= band.runs.size()) fail("a slice of a band with rows left");
  per_row = std::max<std::uint64_t>(per_row, 1);
  const std::uint64_t paid = allowance / per_row / 8 * 8;
  const gpu::RowRun& run = band.runs[cursor.run];
  const std::uint32_t left = run.rows - cursor.done;
  auto advance = [&](std::uint32_t rows) {
    cursor.done += rows;
    cursor.column = 0;
    if (cursor.done == run.rows) {
      ++cursor.run;
      cursor.done = 0;
    }
  };
  if (size > 0 && (paid < 8 || cursor.column > 0) && size > kLeastColumns) {
    // Part of 8 rows: the columns the allowance pays for at a pixel's cost.
    const std::uint32_t rows = std::min<std::uint32_t>(left, 8);
    const std::uint64_t per_column = std::max<std::uint64_t>(per_row / size, 1) * rows;
    const std::uint32_t rest = size - cursor.column;
    const std::uint64_t afford = std::max<std::uint64_t>(allowance / per_column / 8 * 8, kLeastColumns);
    const auto columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(rest, afford));
    const gpu::RowRun slice{run.face, run.first + cursor.done, rows, run.at + cursor.done,
                            cursor.column, columns};
    cursor.column += columns;
    if (cursor.column == size) advance(rows);
    return slice;
  }
  // A part of a run is whole groups of 8 rows, so its dispatch stays inside it.
  const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, std::max<std::uint64_t>(8, paid)));
  const gpu::RowRun slice{run.face, run.first + cursor.done, take, run.at + cursor.done};
  advance(take);
  return slice;
}

}  // namespace nimbrell::exporting
