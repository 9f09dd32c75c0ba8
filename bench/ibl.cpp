// The image-based lighting bake on this machine's Vulkan driver, a timed
// command: for each preset (by default Softbox Studio, Archipelago and Blue
// Giant), a plain export of the same faces (size, one sample, march 4, through
// the export job), then the bake with its time split into the base render (six
// faces and their copy into the source), the prefilter (the source's mips and
// the specular levels) and the irradiance, each the median of three runs.
//
//   ibl_bench [--size N] [--smallest N] [--lobe N] [PRESET...]
#include "light/ibl.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "export/job.h"
#include "export/settings.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "kesp/reader.h"
#include "presets/presets.h"

namespace {

using namespace nimbrell;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of a strip export of `preset` at the bake's base settings.
double plain_export(const std::shared_ptr<gpu::Renderer>& renderer, const kesp::Preset& preset,
                    const light::IblSettings& ibl) {
  exporting::ExportSettings settings;
  settings.size = ibl.size;
  settings.samples = ibl.samples;
  settings.march = ibl.march;
  settings.format = strip::kExr;
  const auto start = Clock::now();
  auto job = exporting::ExportJob::start(
      renderer, preset, settings, exporting::SliceBudget::fixed(renderer->device_band_budget()));
  if (!job) std::fprintf(stderr, "%s\n", job.error().c_str()), std::exit(1);
  for (;;) {
    const auto step = job->step();
    if (step.state == exporting::Progress::State::failed)
      std::fprintf(stderr, "%s\n", step.error.c_str()), std::exit(1);
    if (step.state == exporting::Progress::State::rendered) break;
    job->wait();
  }
  if (!job->finish(preset.name)) std::exit(1);
  return seconds_since(start);
}

// Seconds of the bake's base, prefilter and irradiance, stepped with the
// device's wait between steps.
std::array<double, 3> bake(const std::shared_ptr<gpu::Renderer>& renderer,
                           const kesp::Preset& preset, const light::IblSettings& settings) {
  using Stage = light::IblBake::Stage;
  std::array<double, 3> split{};
  auto made = light::IblBake::start(renderer, preset, settings);
  if (!made) std::fprintf(stderr, "%s\n", made.error().message.c_str()), std::exit(1);
  light::IblBake& b = made.value();
  gpu::Device& d = renderer->device();
  auto at = Clock::now();
  while (!b.done()) {
    // A step that moves to the next stage has taken the last piece of the one
    // before (and recorded the first of the next, counted with the next).
    const Stage stage = b.stage();
    const auto before = Clock::now();
    if (!b.step()) std::exit(1);
    if (b.stage() != stage) {
      split[stage == Stage::faces        ? 0
            : stage == Stage::irradiance ? 2
                                         : 1] += std::chrono::duration<double>(before - at).count();
      at = before;
    }
    if (!b.done() && !d.wait(d.last_serial())) std::exit(1);
  }
  return split;
}

}  // namespace

int main(int argc, char** argv) {
  light::IblSettings settings;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--size" || arg == "--lobe" || arg == "--smallest") && i + 1 < argc) {
      (arg == "--size"   ? settings.size
       : arg == "--lobe" ? settings.lobe
                         : settings.smallest) = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.empty()) names = {"softbox-studio", "archipelago", "blue-giant"};
  auto device = gpu::Device::create_default();
  if (!device) return std::fprintf(stderr, "%s\n", device.error().message.c_str()), 1;
  auto renderer = gpu::Renderer::create(device.value());
  if (!renderer) return std::fprintf(stderr, "%s\n", renderer.error().message.c_str()), 1;
  std::printf("size %u, lobe %u samples, base samples %u, march %u (median of 3, seconds)\n",
              settings.size, settings.lobe, settings.samples, settings.march);
  std::printf("%-16s %8s %8s %10s %10s %12s\n", "preset", "export", "base", "prefilter",
              "irradiance", "prefilter/base");
  for (const std::string& name : names) {
    const presets::Entry* entry = presets::find(name + ".kesp");
    if (!entry) return std::fprintf(stderr, "no built-in %s\n", name.c_str()), 1;
    const kesp::Preset preset = kesp::parse(entry->text).value();
    bake(renderer.value(), preset, settings);  // the pipelines and the heightmap, once
    std::vector<double> exports, base, prefilter, irradiance;
    for (int run = 0; run < 3; ++run) {
      exports.push_back(plain_export(renderer.value(), preset, settings));
      const auto split = bake(renderer.value(), preset, settings);
      base.push_back(split[0]);
      prefilter.push_back(split[1]);
      irradiance.push_back(split[2]);
    }
    std::printf("%-16s %8.3f %8.3f %10.3f %10.3f %12.2f\n", name.c_str(), median(exports),
                median(base), median(prefilter), median(irradiance),
                median(prefilter) / median(base));
    std::fflush(stdout);
  }
  return 0;
}
