// The export job on the machine's driver (lavapipe in CI), driven as the editor
// and the command line drive it: its progress, its texts, the strip it lays and
// the file it hands over; and the format table both front ends read.
#include "export/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
      ExportJob job = ExportJob::start(renderer_, preset, settings, budget).value();
      Driven run = drive(job);
      ASSERT_EQ(run.end, Progress::State::rendered);
      EXPECT_EQ(job.strip().bytes, want.bytes);
      EXPECT_EQ(job.strip().halves, want.halves);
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

  // The name follows the preset's name as it is when the job finishes.
  auto exported = job.finish("Red Canyon");
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(exported->name, "red-canyon-rgbm.png");
  EXPECT_EQ(exported->bytes, encode_strip(job.strip()).value());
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
  EXPECT_EQ(too_big.error(), "not enough memory");
  EXPECT_EQ(failed_message(too_big.error()), "The export failed: not enough memory");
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
