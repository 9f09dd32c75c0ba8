// nimbrell-cli ibl: the sky's prefiltered image-based lighting (light/ibl.h) as
// two KTX2 cube maps and the lighting JSON; the same files for render --ibl.
#include "ibl.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include "base/file.h"
#include "base/version.h"
#include "commands.h"
#include "ktx/ktx2.h"
#include "light.h"
#include "numbers.h"
#include "open_renderer.h"
#include "preset_arg.h"
#include "progress.h"

namespace nimbrell::cli {
namespace {

// Bakes a preset's sky into a specular chain and an irradiance map, computes its lighting, and
// writes the three results beside each other under one stem. ibl_command turns the arguments into
// settings and refuses what it can before it opens a renderer; write_ibl then drives the bake step
// by step, encodes both maps and only after that writes the files. The sample and march counts are
// shared by the maps and the lighting. Failures are reported where they occur, and callers just
// pass on exit status 1.
constexpr const char* kUsage =
    "usage: nimbrell-cli ibl PRESET -o STEM [--size N] [--samples N] [--march N] [--zstd LEVEL]";

void complain(std::string_view what) { std::cerr << "nimbrell-cli ibl: " << what << '\n'; }

// The levels as one KTX2 cube map, level 0 first.
Result<Bytes, std::string> cube_file(std::span<const light::CubeHalves> levels, int zstd) {
  // The order of `levels` is the order in the file, so callers must pass the largest first. A
  // single map is simply a chain of one.
  std::vector<ktx::CubeLevel> chain;
  for (const light::CubeHalves& level : levels) chain.push_back({level.size, level.halves});
  auto encoded = ktx::cube_ktx2(chain, {zstd, kNameAndVersion});
  if (!encoded) return encoded.error();
  return std::move(encoded.value());
}

bool write(const std::string& path, const Bytes& bytes) {
  // The length is passed along with the pointer, so zero bytes in the binary data don't cut the
  // file short.
  auto written = write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) std::cerr << path << ": " << written.error().message << '\n';
  return written.ok();
}

}  // namespace

// write_ibl picks the paths by position: 0 specular, 1 irradiance, 2 lighting. A change of order
// here must be made there too.
std::array<std::string, 3> ibl_paths(std::string_view stem) {
  const std::string s(stem);
  return {s + "-specular.ktx2", s + "-irradiance.ktx2", s + "-lighting.json"};
}

std::string stem_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // `name` is where the last path component starts. A dot counts only after that component's first
  // character: in "out.d/sky" the slash is at 5, so name is 6 and the dot at 3 belongs to the
  // directory; in "out/.hidden" name and dot are both 4. Both paths come back whole, while
  // "sky.tar.gz" loses only ".gz".
  const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || dot <= name) return std::string(path);
  return std::string(path.substr(0, dot));
}

int write_ibl(const std::shared_ptr<gpu::Renderer>& renderer, const kesp::Preset& preset,
              const light::IblSettings& settings, const light::LightingSettings& lighting,
              std::string_view stem, int zstd, std::string_view command, std::string_view label) {
  auto bake = light::IblBake::start(renderer, preset, settings);
  if (!bake) {
    std::cerr << "nimbrell-cli " << command << ": " << bake.error().message << '\n';
    return 1;
  }
  {
    Progress progress;
    gpu::Device& d = renderer->device();
    std::string shown;
    float fraction = 0;
    while (!bake->done()) {
      // Progress is shown only when the status text changes, with the fraction the previous step
      // returned, or 0 at the start.
      if (bake->status() != shown) {
        shown = bake->status();
        progress.show(std::string(label) + shown, fraction);
      }
      auto stepped = bake->step();
      // Each step's submitted work is waited for before the next step starts. After a failed step
      // or the last one there is no wait, and a plain success stands in, so the message below
      // takes the step's own error first.
      auto waited =
          stepped && !bake->done() ? d.wait(d.last_serial()) : gpu::GpuResult<Done>(Done{});
      if (!stepped || !waited) {
        progress.end();
        std::cerr << "nimbrell-cli " << command << ": "
                  << (!stepped ? stepped.error().message : waited.error().message) << '\n';
        return 1;
      }
      fraction = stepped.value();
    }
  }
  const light::IblMaps maps = bake->take();
  // The lighting is computed before any file is written, so its failure leaves no partial set.
  // lighting_text has already printed the error under the name in `command`.
  auto json = lighting_text(*renderer, preset, lighting, command);
  if (!json) return 1;

  const auto paths = ibl_paths(stem);
  auto specular = cube_file(maps.specular, zstd);
  auto irradiance = cube_file({&maps.irradiance, 1}, zstd);
  // Both encodings are checked before the first write, for the same reason.
  for (auto* encoded : {&specular, &irradiance}) {
    if (!*encoded) {
      std::cerr << "nimbrell-cli " << command << ": " << encoded->error() << '\n';
      return 1;
    }
  }
  // The || chain stops at the first write that fails; files written before it stay.
  if (!write(paths[0], specular.value()) || !write(paths[1], irradiance.value()) ||
      !write(paths[2], Bytes(json->begin(), json->end()))) {
    return 1;
  }
  std::printf("Wrote %s (%zu levels, %u to %u pixels), %s (%u pixels) and %s.\n", paths[0].c_str(),
              maps.specular.size(), maps.specular.front().size, maps.specular.back().size,
              paths[1].c_str(), maps.irradiance.size, paths[2].c_str());
  // Standard output is fully buffered when it is a pipe or a file; the flush sends the line on at
  // once.
  std::fflush(stdout);
  return 0;
}

int ibl_command(Args args) {
  light::IblSettings settings;
  light::LightingSettings lighting;
  std::optional<std::string_view> preset_arg, stem;
  // 0 means no compression. The option's range starts at 1, so leaving --zstd out is the way to
  // get it.
  std::uint32_t zstd = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    // "--size=8" as well as "--size 8".
    std::optional<std::string_view> value;
    // Only names with two dashes are split: `--output=sky` gives the stem "sky", but `-o=sky` ends
    // up as an unknown option.
    if (name.starts_with("--") && name.find('=') != std::string_view::npos) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
    }
    struct Number {
      std::string_view name;
      std::uint32_t* into;
      std::uint32_t low, high;
    };
    const Number numbers[] = {{"--size", &settings.size, 1, light::kMostIblSize},
                              {"--samples", &settings.samples, 1, 4},
                              {"--march", &settings.march, 1, 64},
                              {"--zstd", &zstd, 1, ktx::kMostZstdLevel}};
    const Number* number = nullptr;
    // The loop runs on after a match, which does no harm as long as the names in the table differ.
    for (const Number& n : numbers) number = n.name == name ? &n : number;
    if (number || name == "-o" || name == "--output") {
      // The next argument is taken whatever it looks like, so `-o -sky` gives the stem "-sky". A
      // value given after `=` is kept, even an empty one.
      if (!value && i + 1 < args.size()) value = args[++i];
      if (!value) {
        complain(std::string(name) + " needs a value");
        return 1;
      }
    }
    if (number) {
      auto n = whole_number(*value, number->low, number->high);
      if (!n) {
        complain(std::string(name) + " takes a whole number from " + std::to_string(number->low) +
                 " to " + std::to_string(number->high) + ", not `" + std::string(*value) + "`");
        return 1;
      }
      *number->into = *n;
    } else if (name == "-o" || name == "--output") {
      if (value->empty()) {
        complain("-o needs a stem for the file names");
        return 1;
      }
      stem = value;
    } else if (name.size() > 1 && name.front() == '-') {
      complain("`" + std::string(name) + "` is not an option; " + kUsage);
      return 1;
    } else if (preset_arg) {
      complain(std::string("takes one preset; ") + kUsage);
      return 1;
    } else {
      preset_arg = name;
    }
  }
  if (!preset_arg) {
    complain(std::string("name a preset file or a built-in preset; ") + kUsage);
    return 1;
  }
  if (!stem) {
    complain(std::string("name the files' stem with -o STEM; ") + kUsage);
    return 1;
  }
  // The table bounds each number by itself; this judges the settings as a whole, before a preset
  // is loaded or a renderer opened.
  if (auto refused = light::ibl_refusal(settings)) {
    complain(*refused);
    return 1;
  }
  // The size is not copied: --size shapes the maps, and the lighting keeps its own default.
  lighting.samples = settings.samples;
  lighting.march = settings.march;
  auto preset = load_preset(*preset_arg);
  if (!preset) return 1;
  // All three targets are tested before the bake, so a path that can't be written is reported
  // before the long work rather than after it.
  for (const std::string& path : ibl_paths(*stem)) {
    if (auto writable = check_writable(path); !writable) {
      std::cerr << path << ": " << writable.error().message << '\n';
      return 1;
    }
  }
  auto renderer = open_renderer("ibl");
  if (!renderer) return 1;
  return write_ibl(renderer, *preset, settings, lighting, *stem, static_cast<int>(zstd), "ibl", "");
}

}  // namespace nimbrell::cli
