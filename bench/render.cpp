// The renderer on this machine's Vulkan driver: how long creating it takes (the
// heightmap's pipelines), and apart the heightmap's three pipelines and the sky's
// render pipeline specialised to every kind or to one preset's kinds; one
// terrain heightmap generated; and one export face of 1024 pixels at 2 samples a
// side, march 4, for every built-in preset (named by type: abstract, landscape,
// space), in samples a second. No library does this work, so the figures stand
// alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "gpu/ground.h"
#include "gpu/pack.h"
#include "gpu/preview_target.h"
#include "gpu/renderer.h"
#include "gpu/shaders.h"
#include "gpu/vk.h"
#include "kesp/model.h"
#include "presets/presets.h"

namespace {

using namespace nimbrell;

std::shared_ptr<gpu::Device> device() {
  static std::shared_ptr<gpu::Device> shared = [] {
    auto made = gpu::Device::create_default();
    if (!made) {
      std::fprintf(stderr, "render bench: %s\n", made.error().message.c_str());
      std::exit(1);
    }
    return made.value();
  }();
  return shared;
}

void renderer_creation(benchmark::State& state) {
  for (auto _ : state) {
    auto renderer = gpu::Renderer::create(device());
    if (!renderer) state.SkipWithError(renderer.error().message.c_str());
    benchmark::DoNotOptimize(renderer);
  }
}

// The heightmap's three pipelines, as the renderer's creation builds them.
void heightmap_pipelines(benchmark::State& state) {
  const gpu::EntryModule* passes[] = {&gpu::height_main_module(), &gpu::range_main_module(),
                                      &gpu::shape_main_module()};
  for (auto _ : state) {
    for (const gpu::EntryModule* m : passes) {
      auto pipeline = device()->compute_pipeline(m->name, m->spirv, m->bindings);
      if (!pipeline) state.SkipWithError(pipeline.error().message.c_str());
      benchmark::DoNotOptimize(pipeline);
    }
  }
}

// render_main's pipeline drawing the kinds in `kinds`, as the renderer makes it the
// first time a preset draws that set of kinds.
void sky_pipeline(benchmark::State& state, std::uint32_t kinds) {
  const gpu::EntryModule& m = gpu::render_main_module();
  const VkSpecializationMapEntry constant{SPEC_KINDS_PRESENT, 0, sizeof kinds};
  const VkSpecializationInfo info{1, &constant, sizeof kinds, &kinds};
  for (auto _ : state) {
    auto pipeline = device()->compute_pipeline(m.name, m.spirv, m.bindings, &info);
    if (!pipeline) state.SkipWithError(pipeline.error().message.c_str());
    benchmark::DoNotOptimize(pipeline);
  }
}

// One 2048² map from record to finished, a new seed each time so that the cache
// never spares the work.
void heightmap_generation(benchmark::State& state) {
  auto ground = gpu::Ground::create(device());
  if (!ground) {
    state.SkipWithError(ground.error().message.c_str());
    return;
  }
  kesp::Terrain terrain;
  terrain.craters = 0.3f;
  terrain.dunes_spacing = 300;
  terrain.dunes_height = 0.4f;
  kesp::Preset preset;
  preset.layers.push_back(kesp::Layer::of(kesp::Body{terrain}));
  gpu::Gen gen = gpu::scene(preset).gen;
  for (auto _ : state) {
    ++gen.info.z;
    auto commands = device()->begin();
    if (!commands) {
      state.SkipWithError(commands.error().message.c_str());
      return;
    }
    auto recorded = ground.value()->prepare(commands.value(), gen);
    auto submitted = device()->submit(std::move(commands.value()));
    if (!recorded || !submitted || !device()->wait(submitted.value())) {
      state.SkipWithError("the generation failed");
      return;
    }
  }
  state.counters["texels/s"] = benchmark::Counter(
      static_cast<double>(HEIGHTMAP_SIDE) * HEIGHTMAP_SIDE * state.iterations(),
      benchmark::Counter::kIsRate);
}

void face(benchmark::State& state, const kesp::Preset& preset) {
  constexpr std::uint32_t kSize = 1024, kSamples = 2, kMarch = 4;
  auto renderer = gpu::Renderer::create(device());
  if (!renderer) {
    state.SkipWithError(renderer.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto readback = renderer.value()->start_face(preset, 4, kSize, kSamples, kMarch);
    if (!readback) {
      state.SkipWithError(readback.error().message.c_str());
      return;
    }
    gpu::FaceReadback::Outcome outcome;
    // As the command line does: poll, and leave the cores to the driver meanwhile.
    while ((outcome = readback->poll()).state == gpu::FaceReadback::State::pending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (outcome.state != gpu::FaceReadback::State::ready) {
      state.SkipWithError(outcome.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(outcome.pixels.data());
  }
  state.counters["samples/s"] = benchmark::Counter(
      static_cast<double>(kSize) * kSize * kSamples * kSamples * state.iterations(),
      benchmark::Counter::kIsRate);
}

// One preview picture of the default window's view (1440 × 880 points less the
// side panels: about 890 × 800 pixels), rendered and waited for, at rest (full
// resolution, 2 samples a side, the preview's march 2) or while dragging (half
// resolution, 1 sample, march 1). The view turns a little each time so that the
// target never keeps its picture.
void preview(benchmark::State& state, const kesp::Preset& preset, bool dragging) {
  auto renderer = gpu::Renderer::create(device());
  auto target = gpu::PreviewTarget::create(*device());
  if (!renderer || !target) {
    state.SkipWithError("no renderer");
    return;
  }
  gpu::PreviewView view;
  view.width = dragging ? 445 : 890;
  view.height = dragging ? 400 : 800;
  view.samples = dragging ? 1 : 2;
  view.march = dragging ? 1 : 2;
  auto render = [&] {
    view.yaw += 0.5f;
    auto commands = device()->begin();
    if (!commands) return false;
    auto rendered = renderer.value()->render_preview(commands.value(), target.value(), preset, view);
    auto submitted = device()->submit(std::move(commands.value()));
    return rendered && submitted && device()->wait(submitted.value());
  };
  // The first picture also makes the heightmap, which a drag never does again.
  if (!render()) state.SkipWithError("the preview failed");
  for (auto _ : state) {
    if (!render()) {
      state.SkipWithError("the preview failed");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("renderer_creation", renderer_creation)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("heightmap_pipelines", heightmap_pipelines)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("heightmap_generation", heightmap_generation)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(1.0);
  static const std::vector<kesp::Preset> presets = presets::built_in();
  benchmark::RegisterBenchmark("sky_pipeline/every_kind",
                               [](benchmark::State& s) { sky_pipeline(s, 0xffff); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const std::uint32_t kinds = gpu::kinds_present(gpu::pack(presets[i]));
    std::string name = "sky_pipeline/" + std::string(presets::kTable[i].file_name);
    benchmark::RegisterBenchmark(name.c_str(), [kinds](benchmark::State& s) { sky_pipeline(s, kinds); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  for (std::size_t i = 0; i < presets.size(); ++i) {
    std::string name = "face_1024_2x2/" + std::string(kesp::word(presets[i].kind)) + "/" +
                       std::string(presets::kTable[i].file_name);
    const kesp::Preset& preset = presets[i];
    benchmark::RegisterBenchmark(name.c_str(), [&preset](benchmark::State& s) { face(s, preset); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].kind == kesp::Kind::abstract) continue;
    const kesp::Preset& preset = presets[i];
    for (bool dragging : {false, true}) {
      std::string name = std::string(dragging ? "preview_drag/" : "preview_rest/") +
                         std::string(presets::kTable[i].file_name);
      benchmark::RegisterBenchmark(name.c_str(), [&preset, dragging](benchmark::State& s) {
        preview(s, preset, dragging);
      })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.5);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
