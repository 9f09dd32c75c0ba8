// The panorama against the strip: both exported end to end (render, read-back,
// conversion, PNG) by the job as the command line drives it, faces of N pixels
// at the same samples and march, interleaved strip, panorama, strip, panorama so
// that the machine's load moves both alike. Prints each run's seconds and
// samples a second (pixels × samples² / s: 6N² pixels for the strip, 2N² for the
// panorama), the same for the GPU's part alone (the scene and one dispatch a
// face, or one for the panorama, waited for: no read-back, conversion or
// encoding) and, per preset, the panorama's rate over the strip's: the median
// of each run's ratio, a panorama over the strip just before it, so that a load
// that drifts between runs moves both sides of a ratio alike.
//
//   equirect [--size N] [--samples N] [--runs K] [PRESET ...]
//   (defaults: 1024, 2, 3; softbox-studio calibration archipelago)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/job.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "kesp/reader.h"
#include "presets/presets.h"

using namespace nimbrell;

namespace {

// Seconds for one export of `preset` in `settings`, or a negative number when it
// failed.
double export_seconds(const std::shared_ptr<gpu::Renderer>& renderer, const kesp::Preset& preset,
                      const exporting::ExportSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  auto job = exporting::ExportJob::start(
      renderer, preset, settings, exporting::SliceBudget::fixed(renderer->device_band_budget()));
  if (!job) return std::fprintf(stderr, "%s\n", job.error().c_str()), -1;
  for (;;) {
    const exporting::Progress step = job->step();
    if (step.state == exporting::Progress::State::failed) {
      return std::fprintf(stderr, "%s\n", step.error.c_str()), -1;
    }
    if (step.state == exporting::Progress::State::rendered) break;
    job->wait();
  }
  auto files = job->finish(preset.name);
  if (!files) return std::fprintf(stderr, "%s\n", files.error().c_str()), -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds the GPU takes to render every picture of `settings` whole, one run
// each, waited for; negative when it failed.
double render_seconds(gpu::Renderer& renderer, const kesp::Preset& preset,
                      const exporting::ExportSettings& settings) {
  const bool panorama = settings.layout == exporting::Layout::equirect;
  const exporting::Pictures shape = exporting::pictures(settings.layout, settings.size);
  auto image = renderer.device().storage_image("face", shape.width, shape.height);
  if (!image) return -1;
  const auto start = std::chrono::steady_clock::now();
  auto scene = renderer.export_scene(
      preset, settings.size, settings.samples, settings.march,
      panorama ? gpu::ExportPicture::equirect : gpu::ExportPicture::faces);
  if (!scene) return -1;
  std::uint64_t last = 0;
  for (std::uint32_t f = 0; f < shape.count; ++f) {
    const gpu::RowRun run{f, 0, settings.size, 0};
    auto submitted = renderer.render_slice(scene.value(), std::span(&run, 1), image.value(),
                                           nullptr, 0);
    if (!submitted) return -1;
    last = submitted.value();
  }
  if (!renderer.device().wait(last)) return -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  renderer.device().retire(std::move(image.value()));
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  exporting::ExportSettings settings;  // 1024, samples 2, march 4, PNG
  int runs = 3;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      settings.size = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (arg == "--samples" && i + 1 < argc) {
      settings.samples = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.empty()) names = {"softbox-studio", "calibration", "archipelago"};
  auto device = gpu::Device::create_default();
  if (!device) return std::fprintf(stderr, "%s\n", device.error().message.c_str()), 1;
  auto renderer = gpu::Renderer::create(device.value());
  if (!renderer) return std::fprintf(stderr, "%s\n", renderer.error().message.c_str()), 1;

  const double n = settings.size;
  const double ss = double(settings.samples) * settings.samples;
  std::printf("face %u, samples %u, march %u, PNG\n", settings.size, settings.samples,
              settings.march);
  std::printf("%-16s %-9s %4s %9s %14s\n", "preset", "layout", "run", "seconds", "Msamples/s");
  for (const std::string& name : names) {
    const presets::Entry* entry = presets::find(name + ".kesp");
    if (!entry) return std::fprintf(stderr, "no built-in %s\n", name.c_str()), 1;
    const kesp::Preset preset = kesp::parse(entry->text).value();
    // [gpu only][panorama]: each run's samples a second.
    std::vector<double> rates[2][2];
    for (int run = 0; run < runs; ++run) {
      for (const bool gpu_only : {false, true}) {
        for (exporting::Layout layout : {exporting::Layout::strip, exporting::Layout::equirect}) {
          exporting::ExportSettings s = settings;
          s.layout = layout;
          const bool panorama = layout == exporting::Layout::equirect;
          const double seconds = gpu_only ? render_seconds(*renderer.value(), preset, s)
                                          : export_seconds(renderer.value(), preset, s);
          if (seconds < 0) return 1;
          const double rate = (panorama ? 2 : 6) * n * n * ss / seconds;
          rates[gpu_only][panorama].push_back(rate);
          std::printf("%-16s %-9s %4d %9.2f %14.2f%s\n", name.c_str(),
                      panorama ? "equirect" : "strip", run + 1, seconds, rate / 1e6,
                      gpu_only ? "  (GPU only)" : "");
          std::fflush(stdout);
        }
      }
    }
    auto ratio = [&](bool gpu_only) {
      std::vector<double> ratios;
      for (int run = 0; run < runs; ++run) {
        ratios.push_back(rates[gpu_only][1][run] / rates[gpu_only][0][run]);
      }
      return median(ratios);
    };
    std::printf("%-16s panorama / strip samples a second (median of the runs' ratios): %.3f end "
                "to end, %.3f on the GPU alone\n",
                name.c_str(), ratio(false), ratio(true));
  }
  return 0;
}
