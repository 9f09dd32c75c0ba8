// The export job on the machine's driver (lavapipe in CI), driven as the editor
// and the command line drive it: its progress, its texts, the strip it lays and
// the file it hands over, the panorama toward every pixel's own direction; and
// the format table both front ends read.
#include "export/job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "decoded.h"
#include "export/layout.h"
#include "export/settings.h"
#include "export/strip_file.h"
#include "gpu_fixture.h"
#include "kesp/reader.h"
#include "presets/presets.h"

namespace nimbrell::exporting {
namespace {

using gpu::test::GpuShader;

kesp::Preset built_in(std::string_view file_name) {
  const presets::Entry* entry = presets::find(file_name);
  if (!entry) {
    ADD_FAILURE() << "no built-in " << file_name;
    return {};
  }
  return kesp::parse(entry->text).value();
}

struct Driven {
  std::vector<std::string> statuses;  // every status shown, in order, each once
  std::vector<float> fractions;       // the fraction after each step
  Progress::State end = Progress::State::rendering;
};

// Steps the job until it is rendered or failed, with a short sleep between steps
// as the command line does.
Driven drive(ExportJob& job) {
  Driven run;
  run.statuses.push_back(job.progress().status);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    const Progress p = job.step();
    run.fractions.push_back(p.fraction);
    if (p.status != run.statuses.back()) run.statuses.push_back(p.status);
    run.end = p.state;
    if (p.state != Progress::State::rendering) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return run;
}

class ExportJobTest : public GpuShader {};

// Every format, and both band budgets, against the faces rendered one by one and
// laid in as floats: the overlap of faces, the shared image and buffers and the
// direct conversion change no byte.
TEST_F(ExportJobTest, LaysTheFacesAsTheyRenderOneByOne) {
  const kesp::Preset preset = built_in("archipelago.kesp");
  const std::uint32_t n = 24;
  std::vector<std::vector<float>> faces;
  for (std::uint32_t f = 0; f < 6; ++f) faces.push_back(face(preset, f, n, 2));
  for (std::uint8_t format = 0; format < 4; ++format) {
    strip::Strip want = strip::Strip::make(n, format, true).value();
    for (std::uint32_t f = 0; f < 6; ++f) want.put(f, faces[f]);
    for (std::uint64_t budget : {gpu::kFrameBandBudget, std::uint64_t{96}, gpu::kCpuBandBudget}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", budget " + std::to_string(budget));
      ExportSettings settings{.size = n, .samples = 2, .march = 1, .format = format};
      ExportJob job =
          ExportJob::start(renderer_, preset, settings, SliceBudget::fixed(budget)).value();
      Driven run = drive(job);
      ASSERT_EQ(run.end, Progress::State::rendered);
      // The file the writers made while it rendered is the whole strip's file.
      auto exported = job.finish("sky");
      ASSERT_TRUE(exported.ok()) << exported.error();
      EXPECT_EQ(exported->files.at(0).bytes, encode_strip(want).value());
    }
  }
}

// The faces and the cross come out of the job as the whole strip's layouts
// would: the same bytes, file for file, two slices in flight or one.
TEST_F(ExportJobTest, LayoutsComeOutAsTheStripsLayouts) {
  const kesp::Preset preset = built_in("archipelago.kesp");
  const std::uint32_t n = 16;
  strip::Strip s = strip::Strip::make(n, strip::kPngRgb, true).value();
  for (std::uint32_t f = 0; f < 6; ++f) s.put(f, face(preset, f, n, 1));
  for (Layout layout : {Layout::faces, Layout::cross}) {
    for (SliceBudget budget : {SliceBudget::fixed(gpu::kCpuBandBudget), SliceBudget::timed()}) {
      const ExportSettings settings{.size = n, .samples = 1, .march = 1, .layout = layout,
                                    .mirror_x = layout == Layout::faces};
      ExportJob job = ExportJob::start(renderer_, preset, settings, budget).value();
      ASSERT_EQ(drive(job).end, Progress::State::rendered);
      auto files = job.finish("Sky");
      ASSERT_TRUE(files.ok()) << files.error();
      auto want = encode_layout(s, settings, "sky.png").value();
      ASSERT_EQ(files->files.size(), want.files.size());
      for (std::size_t i = 0; i < want.files.size(); ++i) {
        EXPECT_EQ(files->files[i].name, want.files[i].name);
        EXPECT_TRUE(files->files[i].bytes == want.files[i].bytes) << "file " << i;
      }
    }
  }
}

TEST_F(ExportJobTest, ProgressRisesFaceByFaceToOne) {
  ExportSettings settings{.size = 16, .samples = 1, .march = 1, .format = strip::kPngRgbm};
  ExportJob job = ExportJob::start(renderer_, built_in("calibration.kesp"), settings).value();
  EXPECT_EQ(job.progress().fraction, 0.0f);
  Driven run = drive(job);
  ASSERT_EQ(run.end, Progress::State::rendered);
  const std::vector<std::string> expected = {
      "Rendering a 96×16 strip…",    "Rendering face 2 of 6 (-X)…", "Rendering face 3 of 6 (+Y)…",
      "Rendering face 4 of 6 (-Y)…", "Rendering face 5 of 6 (+Z)…", "Rendering face 6 of 6 (-Z)…",
      "Encoding the strip…"};
  EXPECT_EQ(run.statuses, expected);
  for (std::size_t i = 1; i < run.fractions.size(); ++i) {
    EXPECT_GE(run.fractions[i], run.fractions[i - 1]);
  }
  EXPECT_EQ(run.fractions.back(), 1.0f);
  // Stepping a rendered job changes nothing.
  EXPECT_EQ(job.step().status, "Encoding the strip…");
  std::vector<std::vector<float>> faces;
  for (std::uint32_t f = 0; f < 6; ++f) faces.push_back(face(built_in("calibration.kesp"), f, 16, 1));
  strip::Strip want = strip::Strip::make(16, strip::kPngRgbm, true).value();
  for (std::uint32_t f = 0; f < 6; ++f) want.put(f, faces[f]);

  // The name follows the preset's name as it is when the job finishes.
  auto exported = job.finish("Red Canyon");
  ASSERT_TRUE(exported.ok()) << exported.error();
  ASSERT_EQ(exported->files.size(), 1u);
  EXPECT_EQ(exported->files[0].name, "red-canyon-rgbm.png");
  EXPECT_EQ(exported->files[0].bytes, encode_strip(want).value());
}

TEST_F(ExportJobTest, FailuresReportAsTheEditorShowsThem) {
  ExportSettings settings{.size = 16, .samples = 1, .march = 1};
  ExportJob without_gpu = ExportJob::start(nullptr, built_in("calibration.kesp"), settings).value();
  Progress p = without_gpu.step();
  EXPECT_EQ(p.state, Progress::State::failed);
  EXPECT_EQ(p.error, "no GPU");
  EXPECT_EQ(p.status, "The export failed: no GPU");
  EXPECT_EQ(p.fraction, 0.0f);
  EXPECT_EQ(without_gpu.step().status, "The export failed: no GPU");

  settings.size = 0xFFFFFFFFu;
  settings.format = strip::kExr;
  auto too_big = ExportJob::start(renderer_, built_in("calibration.kesp"), settings);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "a face of 1 to 8192 pixels");
  EXPECT_EQ(failed_message(too_big.error()), "The export failed: a face of 1 to 8192 pixels");
  settings.size = 8193;
  EXPECT_FALSE(ExportJob::start(renderer_, built_in("calibration.kesp"), settings).ok());
}

// A window's job: stepped once a "frame", it never has more than one slice in
// flight, each no larger than the budget allowed when it went out, and its
// fraction moves within every face, not only between faces. The strip is the
// one a single-slice export lays.
TEST_F(ExportJobTest, AFrameBudgetSlicesEachFaceAndTheStripStaysTheSame) {
  const kesp::Preset preset = built_in("archipelago.kesp");
  ExportSettings settings{.size = 64, .samples = 1, .march = 1};
  ExportJob whole = ExportJob::start(renderer_, preset, settings,
                                     SliceBudget::fixed(gpu::kCpuBandBudget)).value();
  ASSERT_EQ(drive(whole).end, Progress::State::rendered);

  // A first slice of 8 rows and a target of 2 ms: several slices a face.
  ExportJob job = ExportJob::start(renderer_, preset, settings,
                                   SliceBudget::timed(std::chrono::milliseconds(2), 8 * 64)).value();
  std::vector<float> fractions{0};
  std::size_t slices_seen = 0;
  for (int frame = 0; frame < 5000 && job.progress().state == Progress::State::rendering; ++frame) {
    const std::uint64_t allowed = job.budget().allowance();
    const std::size_t before = job.slices();
    job.step();
    if (job.slices() > before) {
      EXPECT_EQ(job.slices(), before + 1) << "one slice a step";
      // Whole groups of 8 rows, as many as the allowance pays for (at least 8).
      EXPECT_LE(job.queued_cost(), std::max<std::uint64_t>(allowed / 64 / 8 * 8, 8) * 64);
      ++slices_seen;
    }
    if (job.progress().fraction != fractions.back()) fractions.push_back(job.progress().fraction);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(job.progress().state, Progress::State::rendered);
  EXPECT_GT(slices_seen, 12u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_GT(fractions.size(), 8u) << "the fraction moves within faces";
  EXPECT_EQ(fractions.back(), 1.0f);
  EXPECT_EQ(job.finish("sky")->files.at(0).bytes, whole.finish("sky")->files.at(0).bytes);
}

// On a slow device a budget below 8 whole rows takes parts of 8 rows, column
// span after column span; the pixels are those of a single-slice export.
TEST_F(ExportJobTest, ABudgetBelowEightRowsSlicesTheRowsAndThePixelsStayTheSame) {
  const kesp::Preset preset = built_in("softbox-studio.kesp");
  ExportSettings settings{.size = 200, .samples = 1, .march = 1, .format = strip::kExr};
  ExportJob whole = ExportJob::start(renderer_, preset, settings,
                                     SliceBudget::fixed(gpu::kCpuBandBudget)).value();
  ASSERT_EQ(drive(whole).end, Progress::State::rendered);
  // The first slice pays for 2 rows of 200: parts of 8 rows, 128 columns and 72.
  ExportJob job = ExportJob::start(renderer_, preset, settings,
                                   SliceBudget::timed(std::chrono::microseconds(1), 400)).value();
  std::size_t slices_seen = 0;
  for (int frame = 0; frame < 20000 && job.progress().state == Progress::State::rendering; ++frame) {
    const std::size_t before = job.slices();
    job.step();
    if (job.slices() > before) {
      EXPECT_LE(job.queued_cost(), std::uint64_t{8} * 128) << "at most 8 rows of 128 columns";
      ++slices_seen;
    }
    job.wait();
  }
  ASSERT_EQ(job.progress().state, Progress::State::rendered);
  EXPECT_EQ(slices_seen, 6u * 25 * 2) << "two parts of each 8 rows of each face";
  EXPECT_EQ(job.finish("sky")->files.at(0).bytes, whole.finish("sky")->files.at(0).bytes);
}

// Cancel waits for what is queued, drops it and leaves the renderer clean: an
// export right after gives what a fresh one gives.
TEST_F(ExportJobTest, CancelStopsAtOnceAndTheNextExportIsWhole) {
  const kesp::Preset preset = built_in("archipelago.kesp");
  ExportSettings settings{.size = 32, .samples = 1, .march = 1, .format = strip::kExr};
  ExportJob fresh = ExportJob::start(renderer_, preset, settings).value();
  ASSERT_EQ(drive(fresh).end, Progress::State::rendered);

  ExportJob job = ExportJob::start(renderer_, preset, settings,
                                   SliceBudget::timed(std::chrono::milliseconds(1), 8 * 32)).value();
  job.step();
  job.step();
  ASSERT_EQ(job.progress().state, Progress::State::rendering);
  job.cancel();
  EXPECT_EQ(job.progress().state, Progress::State::cancelled);
  EXPECT_EQ(job.progress().status, "Export cancelled.");
  EXPECT_EQ(job.queued_cost(), 0u);
  const std::size_t slices = job.slices();
  EXPECT_EQ(job.step().state, Progress::State::cancelled);
  EXPECT_EQ(job.slices(), slices) << "a cancelled job submits nothing";

  ExportJob again = ExportJob::start(renderer_, preset, settings).value();
  ASSERT_EQ(drive(again).end, Progress::State::rendered);
  EXPECT_EQ(again.finish("sky")->files[0].bytes, fresh.finish("sky")->files[0].bytes);
}

// The panorama's direction through (u, v) of the picture, from its top left:
// longitude 2π (u - 0.5) from +X toward +Z (mirrored: toward -Z), polar angle π v
// from +Y. In single precision, as the GPU works it out: the march toward terrain
// turns a change in the direction's last bit into another step and a colour
// some percent away.
gpu::test::Dir3 panorama_dir(double u, double v, bool mirrored) {
  const float lon = (float(u) - 0.5f) * (2.0f * 3.14159265f) * (mirrored ? -1.0f : 1.0f);
  const float polar = float(v) * 3.14159265f;
  return {std::sin(polar) * std::cos(lon), std::cos(polar), std::sin(polar) * std::sin(lon)};
}

// A 2N x N panorama exported as EXR by the job and decoded by OpenEXR.
decoding::Decoded panorama(const std::shared_ptr<gpu::Renderer>& renderer,
                           const kesp::Preset& preset, std::uint32_t n, std::uint32_t samples,
                           bool mirrored) {
  const ExportSettings settings{.size = n, .samples = samples, .march = 2,
                                .format = strip::kExr, .layout = Layout::equirect,
                                .mirror_x = mirrored};
  ExportJob job = ExportJob::start(renderer, preset, settings).value();
  EXPECT_EQ(drive(job).end, Progress::State::rendered);
  auto exported = job.finish("sky");
  EXPECT_TRUE(exported.ok());
  if (!exported.ok()) return {};
  return decoding::decode(strip::kExr, exported->files.at(0).bytes);
}

// Each pixel is the sky toward its own longitude and latitude, as probe gives
// it (probe's march is 2): the pixel's middle with one sample, the mean of the
// four points of the 2 x 2 grid inside it with two. A gradient, a sun over a
// gradient and terrain with water, the convention and its mirror.
TEST_F(ExportJobTest, EachPanoramaPixelIsTheSkyTowardItsOwnDirection) {
  kesp::Gradient gradient;
  gradient.stops = {{0, kesp::paint(0x102030)}, {0.6f, kesp::paint(0x80a0f0)},
                    {1, kesp::paint(0xf0c080, 2)}};
  gradient.toward = {40, 30};
  kesp::Preset sunny = gpu::test::preset_of({gpu::test::layer(gradient)});
  kesp::Sun sun;
  sun.toward = {120, 10};
  sunny.layers.push_back(gpu::test::layer(sun));
  struct Case {
    const char* what;
    kesp::Preset preset;
    std::uint32_t samples;
    bool mirrored;
  };
  const Case cases[] = {
      {"gradient", gpu::test::preset_of({gpu::test::layer(gradient)}), 1, false},
      {"gradient, 2 x 2 samples, mirrored", gpu::test::preset_of({gpu::test::layer(gradient)}), 2,
       true},
      {"sun", sunny, 1, false},
      {"sun, mirrored", sunny, 1, true},
      {"archipelago", built_in("archipelago.kesp"), 1, false},
  };
  const std::uint32_t n = 16, w = 2 * n;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const decoding::Decoded got = panorama(renderer_, c.preset, n, c.samples, c.mirrored);
    ASSERT_EQ(got.width, int(w));
    ASSERT_EQ(got.height, int(n));
    std::vector<gpu::test::Dir3> dirs;
    for (std::uint32_t y = 0; y < n; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        for (std::uint32_t sy = 0; sy < c.samples; ++sy) {
          for (std::uint32_t sx = 0; sx < c.samples; ++sx) {
            dirs.push_back(panorama_dir((x + (sx + 0.5) / c.samples) / w,
                                        (y + (sy + 0.5) / c.samples) / n, c.mirrored));
          }
        }
      }
    }
    const std::vector<gpu::test::Rgb> probed = probe(c.preset, dirs);
    const std::size_t per_pixel = std::size_t{c.samples} * c.samples;
    int wrong = 0;
    for (std::uint32_t y = 0; y < n; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t pixel = std::size_t{y} * w + x;
        for (int k = 0; k < 3; ++k) {
          double want = 0;
          for (std::size_t i = 0; i < per_pixel; ++i) want += probed[pixel * per_pixel + i][k];
          want /= double(per_pixel);
          // Half floats keep 11 bits.
          if (std::abs(got.at(int(x), int(y))[k] - want) > std::abs(want) / 1000 + 1e-4) {
            if (++wrong <= 5) {
              ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << ": "
                            << got.at(int(x), int(y))[k] << " for " << want;
            }
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A smooth sky meets itself across the seam (the first and last columns are
// neighbours, one pixel's longitude apart) and closes round each pole: the top
// row's pixels all lie half a pixel from +Y and agree with its colour as
// closely as neighbouring rows do.
TEST_F(ExportJobTest, ASmoothPanoramaHasNoSeamAndClosesRoundThePoles) {
  kesp::Gradient gradient;
  gradient.stops = {{0, kesp::paint(0x000000)}, {1, kesp::paint(0xffffff)}};
  gradient.toward = {200, 25};  // not about any axis, so the seam and poles are not flat
  const kesp::Preset preset = gpu::test::preset_of({gpu::test::layer(gradient)});
  const std::uint32_t n = 32, w = 2 * n;
  const decoding::Decoded got = panorama(renderer_, preset, n, 1, false);
  ASSERT_EQ(got.width, int(w));
  auto lum = [&](std::uint32_t x, std::uint32_t y) {
    const float* p = got.at(int(x), int(y));
    return double(p[0]) + p[1] + p[2];
  };
  for (std::uint32_t y = 0; y < n; ++y) {
    double within = 0;
    for (std::uint32_t x = 1; x < w; ++x) {
      within = std::max(within, std::abs(lum(x, y) - lum(x - 1, y)));
    }
    EXPECT_LE(std::abs(lum(0, y) - lum(w - 1, y)), within * 1.05 + 1e-3) << "row " << y;
  }
  const gpu::test::Rgb up = probe1(preset, {0, 1, 0}), down = probe1(preset, {0, -1, 0});
  for (const auto& [row, next, pole] : {std::tuple{0u, 1u, up}, std::tuple{n - 1, n - 2, down}}) {
    double step = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      step = std::max(step, std::abs(lum(x, row) - lum(x, next)));
    }
    const double at_pole = double(pole[0]) + pole[1] + pole[2];
    for (std::uint32_t x = 0; x < w; ++x) {
      EXPECT_LE(std::abs(lum(x, row) - at_pole), step) << "row " << row << ", column " << x;
    }
  }
}

// The panorama through the job's slices: one fixed slice, and a window's timed
// slices of parts of 8 rows at the panorama's width (128 columns and then 32 of
// 160), give the same bytes; the texts name the panorama and the fraction
// counts its rows to 1.
TEST_F(ExportJobTest, APanoramaSlicedAcrossItsWidthIsThePanoramaInOneSlice) {
  const kesp::Preset preset = gpu::test::ramp();
  const ExportSettings settings{.size = 80, .samples = 1, .march = 1, .layout = Layout::equirect};
  ExportJob whole = ExportJob::start(renderer_, preset, settings,
                                     SliceBudget::fixed(gpu::kCpuBandBudget)).value();
  const Driven run = drive(whole);
  ASSERT_EQ(run.end, Progress::State::rendered);
  EXPECT_EQ(run.statuses, (std::vector<std::string>{"Rendering a 160×80 panorama…",
                                                     "Encoding the panorama…"}));
  EXPECT_EQ(run.fractions.back(), 1.0f);
  EXPECT_EQ(whole.slices(), 1u);

  ExportJob job = ExportJob::start(renderer_, preset, settings,
                                   SliceBudget::timed(std::chrono::microseconds(1), 400)).value();
  std::vector<float> fractions;
  for (int frame = 0; frame < 20000 && job.progress().state == Progress::State::rendering; ++frame) {
    const std::size_t before = job.slices();
    job.step();
    if (job.slices() > before) {
      EXPECT_LE(job.queued_cost(), std::uint64_t{8} * 128) << "at most 8 rows of 128 columns";
    }
    fractions.push_back(job.progress().fraction);
    job.wait();
  }
  ASSERT_EQ(job.progress().state, Progress::State::rendered);
  EXPECT_EQ(job.slices(), 10u * 2) << "two parts of each 8 rows";
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  auto sliced = job.finish("Sky");
  ASSERT_TRUE(sliced.ok()) << sliced.error();
  EXPECT_EQ(sliced->files.at(0).name, "sky.png");
  EXPECT_TRUE(sliced->files.at(0).bytes == whole.finish("sky")->files.at(0).bytes);
  EXPECT_EQ(exported_message("/out/sky.png", settings, 3 * 1048576),
            "Exported /out/sky.png: a 160×80 panorama, 3.0 MB.");
}

// The budget's learning, as a table of slices that came back: (cost, at least,
// at most) in seconds, and the allowance after each.
TEST(SliceBudgetTest, GrowsOnProofAndShrinksOnProof) {
  struct Case {
    std::uint64_t cost;
    double at_least, at_most;
    std::uint64_t then;
  };
  // Target 50 ms, first slice 1,000.
  const Case cases[] = {
      {1000, 0, 0.010, 2000},      // done in 10 ms: could take 5×, grows 2× at most
      {2000, 0, 0.020, 4000},      // again
      {4000, 0, 0.080, 4000},      // done within 80 ms: straddles 50, proves nothing
      {4000, 0.200, 0.210, 1000},  // still running after 200 ms: 4× too much
      {1000, 0.030, 0.040, 1250},  // 40 ms: 1,250 fits
      {1250, 0.0, 0.500, 1250},    // a slow frame saw it done late: nothing proven
  };
  SliceBudget budget = SliceBudget::timed(std::chrono::milliseconds(50), 1000);
  EXPECT_EQ(budget.allowance(), 1000u);
  for (const Case& c : cases) {
    budget.observe(c.cost, c.at_least, c.at_most);
    EXPECT_NEAR(double(budget.allowance()), double(c.then), 1.0) << c.cost << " " << c.at_most;
  }
  SliceBudget fixed = SliceBudget::fixed(1 << 20);
  fixed.observe(1 << 20, 5, 6);
  EXPECT_EQ(fixed.allowance(), 1u << 20);
}

// Bands cover every row of every face once, in the order the layout's files
// need them, inside an image of whole slots; slices of a band never cross a
// face and stay in groups of 8 rows.
// Parts of rows, as a table of allowances: each part is 8 rows (or the run's
// rest) of whole groups of 8 columns (or the row's rest), at least 128, and the
// parts cover every pixel of the run once, in order.
TEST(ExportPlan, AllowancesBelowEightRowsTakePartsOfRowsInOrder) {
  const std::uint32_t size = 300;
  Band band;
  band.runs = {{.face = 2, .first = 0, .rows = 20, .at = 0}, {.face = 3, .first = 0, .rows = 20, .at = 20}};
  band.image_rows = 40;
  struct Case {
    std::uint64_t allowance;
    std::uint32_t first_columns;  // of the first part
  };
  const Case cases[] = {{1, 128}, {8 * 130, 128}, {8 * 200, 200}, {8 * 299, 296}, {8 * 300, 300},
                        {8 * 300 * 2, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowance);
    BandCursor cursor;
    std::vector<int> covered(2 * 20 * size, 0);
    bool first = true;
    while (cursor.run < band.runs.size()) {
      const gpu::RowRun part = take_slice(band, cursor, c.allowance, size, size);
      const std::uint32_t columns = part.columns == 0 ? size : part.columns;
      if (first) {
        EXPECT_EQ(columns, c.first_columns);
      }
      first = false;
      EXPECT_TRUE(part.rows % 8 == 0 || part.first + part.rows == 20) << part.rows;
      EXPECT_TRUE(columns % 8 == 0 || part.column + columns == size) << columns;
      for (std::uint32_t r = 0; r < part.rows; ++r) {
        for (std::uint32_t x = part.column; x < part.column + columns; ++x) {
          ++covered[((part.face - 2) * 20 + part.first + r) * size + x];
        }
      }
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), std::ptrdiff_t(covered.size()));
  }
}

TEST(ExportPlan, BandsCoverEveryRowOnceInTheLayoutsOrder) {
  struct Case {
    Layout layout;
    std::uint32_t size, rows;
    std::vector<std::uint32_t> first_faces;  // the face of each band's first run
  };
  const Case cases[] = {
      {Layout::strip, 20, 8, {0, 0, 0}},
      {Layout::cross, 16, 8, {2, 2, 1, 1, 3, 3}},
      {Layout::faces, 5, 8, {0}},
      {Layout::equirect, 20, 8, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size));
    const std::vector<Band> bands = plan_bands(c.layout, c.size, c.rows);
    std::vector<std::uint32_t> first_faces;
    std::vector<int> covered(pictures(c.layout, c.size).rows(), 0);
    for (const Band& band : bands) {
      first_faces.push_back(band.runs.front().face);
      for (const gpu::RowRun& run : band.runs) {
        EXPECT_LE(run.at + run.rows, band.image_rows);
        for (std::uint32_t r = run.first; r < run.first + run.rows; ++r) ++covered[run.face * c.size + r];
      }
      // Sliced 8 rows at a time: the runs again, in parts of 8.
      BandCursor cursor;
      std::uint32_t rows = 0;
      while (cursor.run < band.runs.size()) {
        const std::size_t run = cursor.run;
        const gpu::RowRun part = take_slice(band, cursor, 8 * 10, 10);
        EXPECT_EQ(part.face, band.runs[run].face);
        EXPECT_TRUE(part.rows == 8 || part.first + part.rows == c.size) << part.rows;
        rows += part.rows;
      }
      std::uint32_t want = 0;
      for (const gpu::RowRun& run : band.runs) want += run.rows;
      EXPECT_EQ(rows, want);
    }
    EXPECT_EQ(first_faces, c.first_faces);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), std::ptrdiff_t(covered.size()));
  }
  // Bands stay within 24 MiB of image, spread evenly over the face.
  EXPECT_EQ(band_height(1024), 512u);
  EXPECT_EQ(band_height(4096), 128u);
  EXPECT_EQ(band_height(1000), 504u);
  EXPECT_LE(6ull * 8192 * 8 * band_height(8192), 24ull << 20);
  EXPECT_EQ(band_height(1), 8u);
  // A panorama's band is one picture 2N wide, as many texels as a face's part
  // of the strip's band.
  EXPECT_EQ(band_height(1024, Layout::equirect), 256u);
  EXPECT_EQ(band_height(4096, Layout::equirect), 64u);
  EXPECT_EQ(band_height(1000, Layout::equirect), 256u);
}

TEST(ExportFormats, OneTableForBothFrontEnds) {
  struct Case {
    std::string_view word;
    std::uint8_t code;
    std::string name;
    std::uint32_t max_size;
  };
  const Case cases[] = {{"png", 0, "red-canyon.png", 4096},
                        {"rgbm", 1, "red-canyon-rgbm.png", 4096},
                        {"hdr", 2, "red-canyon.hdr", 2048},
                        {"exr", 3, "red-canyon.exr", 2048}};
  for (const Case& c : cases) {
    EXPECT_EQ(format_of_word(c.word), c.code);
    EXPECT_EQ(file_name("Red Canyon", c.code), c.name);
    EXPECT_EQ(kFormats[c.code].max_size, c.max_size);
  }
  EXPECT_EQ(format_of_word("tiff"), std::nullopt);
  EXPECT_EQ(file_name("", 0), "nimbrell.png");
  EXPECT_EQ(strip_dimensions(1024), "6144×1024");
  EXPECT_EQ(exported_message("/out/a.png", 1024, 3 * 1048576 + 104858),
            "Exported /out/a.png: 6144×1024, 3.1 MB.");
  const ExportSettings defaults;
  EXPECT_EQ(defaults.size, 1024u);
  EXPECT_EQ(defaults.samples, 2u);
  EXPECT_EQ(defaults.march, 4u);
  EXPECT_EQ(defaults.format, 0);
  EXPECT_TRUE(defaults.dither);
}

}  // namespace
}  // namespace nimbrell::exporting
