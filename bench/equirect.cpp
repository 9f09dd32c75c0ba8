// The panorama against the strip: both exported end to end (render, read-back,
// conversion, PNG) by the job as the command line drives it, faces of N pixels
// at the same samples and march, interleaved strip, panorama, strip, panorama so
// that the machine's load moves both alike. Prints each run's seconds and
// samples a second (pixels × samples² / s: 6N² pixels for the strip, 2N² for the
// panorama) and, per preset, the panorama's rate over the strip's (median of
// the runs).
//
//   equirect [--size N] [--samples N] [--runs K] [PRESET ...]
//   (defaults: 1024, 2, 3; softbox-studio calibration archipelago)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
    std::vector<double> strip_rates, panorama_rates;
    for (int run = 0; run < runs; ++run) {
      for (exporting::Layout layout : {exporting::Layout::strip, exporting::Layout::equirect}) {
        exporting::ExportSettings s = settings;
        s.layout = layout;
        const bool panorama = layout == exporting::Layout::equirect;
        const double seconds = export_seconds(renderer.value(), preset, s);
        if (seconds < 0) return 1;
        const double rate = (panorama ? 2 : 6) * n * n * ss / seconds;
        (panorama ? panorama_rates : strip_rates).push_back(rate);
        std::printf("%-16s %-9s %4d %9.2f %14.2f\n", name.c_str(), panorama ? "equirect" : "strip",
                    run + 1, seconds, rate / 1e6);
        std::fflush(stdout);
      }
    }
    std::printf("%-16s panorama / strip samples a second (medians): %.3f\n", name.c_str(),
                median(panorama_rates) / median(strip_rates));
  }
  return 0;
}
