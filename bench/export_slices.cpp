// The editor's export budget on this machine: an export stepped as a window's
// frames step it (a step, then a 16 ms frame), and the time each slice spent on
// the queue, from its submission to the step that saw it done and to the last
// step that saw it running. Prints the slices' count and the median, 90th
// percentile and largest of each, per preset: what an interface frame may wait
// behind on a single-queue device.
//
//   export_slices [PRESET ...]   (default: softbox-studio archipelago)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "export/job.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "kesp/reader.h"
#include "presets/presets.h"

using namespace nimbrell;

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.emplace_back(argv[i]);
  if (names.empty()) names = {"softbox-studio", "archipelago"};
  auto device = gpu::Device::create_default();
  if (!device) return std::fprintf(stderr, "%s\n", device.error().message.c_str()), 1;
  auto renderer = gpu::Renderer::create(device.value());
  if (!renderer) return std::fprintf(stderr, "%s\n", renderer.error().message.c_str()), 1;
  std::printf("%-16s %7s %9s %9s %9s %8s\n", "preset", "slices", "median ms", "p90 ms", "max ms",
              "total s");
  for (const std::string& name : names) {
    const presets::Entry* entry = presets::find(name + ".kesp");
    if (!entry) return std::fprintf(stderr, "no built-in %s\n", name.c_str()), 1;
    const kesp::Preset preset = kesp::parse(entry->text).value();
    auto job = exporting::ExportJob::start(renderer.value(), preset, exporting::ExportSettings{});
    if (!job) return std::fprintf(stderr, "%s\n", job.error().c_str()), 1;
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    std::size_t seen = 0;
    Clock::time_point submitted{};
    const auto start = Clock::now();
    while (job->progress().state == exporting::Progress::State::rendering) {
      const std::size_t before = job->slices();
      job->step();
      const auto now = Clock::now();
      // A slice submitted this step means the one before came back this step.
      if (job->slices() > before || job->progress().state != exporting::Progress::State::rendering) {
        if (seen > 0) times.push_back(std::chrono::duration<double, std::milli>(now - submitted).count());
        submitted = now;
        ++seen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times.empty() ? 0.0 : times[std::size_t(q * (times.size() - 1))]; };
    std::printf("%-16s %7zu %9.1f %9.1f %9.1f %8.1f\n", name.c_str(), times.size(), at(0.5), at(0.9),
                times.empty() ? 0.0 : times.back(), total);
  }
  return 0;
}
