// nimbrell-cli render: a preset exported as a strip, six faces, a cross or a
// panorama by the export job the editor drives, in a loop instead of once a
// frame, with the job's progress messages on standard error. Nothing waits for
// a window here, so the slices hold the work that suits the device and the loop
// waits on each one.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/timing.h"
#include "commands.h"
#include "export/job.h"
#include "export/settings.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "ibl.h"
#include "output_name.h"
#include "ktx/ktx2.h"
#include "light.h"
#include "numbers.h"
#include "open_renderer.h"
#include "preset_arg.h"
#include "progress.h"
#include "seeds.h"

namespace nimbrell::cli {
namespace {

constexpr const char* kUsage =
    "usage: nimbrell-cli render PRESET [-o FILE] [--size N] [--samples N] [--march N] "
    "[--format png|rgbm|hdr|exr|ktx2] [--zstd LEVEL] [--layout strip|faces|cross|equirect] "
    "[--mirror-x] [--no-dither] [--exposure EV] [--tonemap none|filmic] "
    "[--seeds A..B|A,B,...] [--lighting FILE] [--ibl]";

using exporting::kFormats;

struct Options {
  std::string_view preset;
  std::optional<std::string> output;
  exporting::ExportSettings settings;  // the editor's defaults
  std::optional<std::vector<std::uint32_t>> seeds;  // a batch: one export a seed
  std::optional<std::string> lighting;  // the sky's lighting JSON beside the export
  bool ibl = false;  // the image-based lighting's files beside the export (cli/ibl.h)
};

void complain(std::string_view what) { std::cerr << "nimbrell-cli render: " << what << '\n'; }

std::optional<Options> parse_options(Args args) {
  Options o;
  bool have_preset = false;
  std::optional<std::uint8_t> asked_format;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg, value;
    bool inline_value = false;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      inline_value = true;
    }
    auto take_value = [&]() -> bool {
      if (inline_value) return true;
      if (i + 1 >= args.size()) {
        complain(std::string(name) + " needs a value");
        return false;
      }
      value = args[++i];
      return true;
    };
    auto number = [&](std::uint32_t& into, std::uint32_t low, std::uint32_t high) -> bool {
      if (!take_value()) return false;
      auto n = whole_number(value, low, high);
      if (!n) {
        complain(std::string(name) + " takes a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not `" + std::string(value) + "`");
        return false;
      }
      into = *n;
      return true;
    };
    if (name == "-o" || name == "--output") {
      if (!take_value()) return std::nullopt;
      if (value.empty()) {
        complain("-o needs a file name");
        return std::nullopt;
      }
      o.output = std::string(value);
    } else if (name == "--size") {
      if (!number(o.settings.size, 1, exporting::kLargestFace)) return std::nullopt;
    } else if (name == "--samples") {
      if (!number(o.settings.samples, 1, 4)) return std::nullopt;
    } else if (name == "--march") {
      if (!number(o.settings.march, 1, 64)) return std::nullopt;
    } else if (name == "--format") {
      if (!take_value()) return std::nullopt;
      auto code = exporting::format_of_word(value);
      if (!code) {
        complain("--format takes png, rgbm, hdr, exr or ktx2, not `" + std::string(value) + "`");
        return std::nullopt;
      }
      asked_format = *code;
    } else if (name == "--zstd") {
      std::uint32_t level = 0;
      if (!number(level, 1, ktx::kMostZstdLevel)) return std::nullopt;
      o.settings.zstd = static_cast<std::uint8_t>(level);
    } else if (name == "--seeds") {
      if (!take_value()) return std::nullopt;
      o.seeds = parse_seeds(value);
      if (!o.seeds) {
        complain("--seeds takes A..B or a comma list of whole numbers (at most " +
                 std::to_string(kMostSeeds) + " seeds), not `" + std::string(value) + "`");
        return std::nullopt;
      }
    } else if (name == "--lighting") {
      if (!take_value()) return std::nullopt;
      if (value.empty()) {
        complain("--lighting needs a file name");
        return std::nullopt;
      }
      o.lighting = std::string(value);
    } else if (name == "--layout") {
      if (!take_value()) return std::nullopt;
      auto layout = exporting::layout_of_word(value);
      if (!layout) {
        complain("--layout takes strip, faces, cross or equirect, not `" + std::string(value) +
                 "`");
        return std::nullopt;
      }
      o.settings.layout = *layout;
    } else if (name == "--exposure") {
      if (!take_value()) return std::nullopt;
      auto ev = decimal_number(value, strip::kLeastExposure, strip::kMostExposure);
      if (!ev) {
        complain("--exposure takes a number of EV from -20 to 20, not `" + std::string(value) + "`");
        return std::nullopt;
      }
      o.settings.exposure = *ev;
    } else if (name == "--tonemap") {
      if (!take_value()) return std::nullopt;
      auto curve = exporting::tonemap_of_word(value);
      if (!curve) {
        complain("--tonemap takes none or filmic, not `" + std::string(value) + "`");
        return std::nullopt;
      }
      o.settings.tonemap = *curve;
    } else if (arg == "--ibl") {
      o.ibl = true;
    } else if (arg == "--mirror-x") {
      o.settings.mirror_x = true;
    } else if (arg == "--no-dither") {
      o.settings.dither = false;
    } else if (arg.size() > 1 && arg.front() == '-') {
      complain("`" + std::string(arg) + "` is not an option; " + kUsage);
      return std::nullopt;
    } else if (have_preset) {
      complain("takes one preset; " + std::string(kUsage));
      return std::nullopt;
    } else {
      o.preset = arg;
      have_preset = true;
    }
  }
  if (!have_preset) {
    complain(std::string("name a preset file or a built-in preset; ") + kUsage);
    return std::nullopt;
  }
  // The format follows the output's extension unless --format names one.
  auto chosen = output_format(o.output.value_or(""), asked_format);
  if (!chosen) {
    complain(chosen.error());
    return std::nullopt;
  }
  o.settings.format = chosen.value();
  if (o.settings.zstd != 0 && o.settings.format != strip::kKtx2) {
    complain("--zstd applies to --format ktx2 only");
    return std::nullopt;
  }
  if (auto refused = exporting::refusal(o.settings)) {
    complain(*refused);
    return std::nullopt;
  }
  return o;
}

// One export of `preset` into `path` on `renderer`, its progress shown with
// `label` before each message ("" alone, "File 2 of 5 (seed 7): " in a batch) and
// the bar at `done + fraction × share`. Returns the exit status.
// The files an export to `path` writes: the one named, or for the faces layout
// six named after it.
std::vector<std::string> output_paths(const exporting::ExportSettings& settings,
                                      const std::string& path) {
  if (settings.layout != exporting::Layout::faces) return {path};
  const auto names = exporting::face_file_names(path);
  return {names.begin(), names.end()};
}

int export_one(const std::shared_ptr<gpu::Renderer>& renderer, const kesp::Preset& preset,
               const exporting::ExportSettings& settings, const std::string& path,
               const std::string& label, float done, float share) {
  const std::uint64_t budget = renderer->device_band_budget();
  auto started = exporting::ExportJob::start(renderer, preset, settings,
                                             exporting::SliceBudget::fixed(budget));
  if (!started) {
    complain(started.error());
    return 1;
  }
  exporting::ExportJob& job = started.value();

  {
    Progress progress;
    std::string shown = job.progress().status;
    progress.show(label + shown, done);
    for (;;) {
      const exporting::Progress step = job.step();
      if (step.state == exporting::Progress::State::failed) {
        progress.end();
        complain(step.error);
        return 1;
      }
      if (step.status != shown) {
        shown = step.status;
        progress.show(label + shown, done + step.fraction * share);
      }
      if (step.state == exporting::Progress::State::rendered) break;
      job.wait();
    }
  }

  auto exported = job.finish(preset.name);
  if (!exported) {
    complain(exported.error());
    return 1;
  }
  const std::vector<std::string> paths = output_paths(settings, path);
  for (std::size_t i = 0; i < exported->files.size(); ++i) {
    const Bytes& bytes = exported->files[i].bytes;
    auto written = write_file_atomic(
        paths[i], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
      std::cerr << paths[i] << ": " << written.error().message << '\n';
      return 1;
    }
  }
  timing_mark("written");
  std::printf("%s\n", exporting::exported_message(path, settings, exported->total_bytes()).c_str());
  std::fflush(stdout);
  return 0;
}

// The sky's lighting JSON, as nimbrell-cli light prints it (with the export's
// terrain march), written to `path`.
int write_lighting(gpu::Renderer& renderer, const kesp::Preset& preset,
                   const exporting::ExportSettings& settings, const std::string& path) {
  light::LightingSettings lighting;
  lighting.march = settings.march;
  auto text = lighting_text(renderer, preset, lighting, "render");
  if (!text) return 1;
  if (auto written = write_file_atomic(path, *text); !written) {
    std::cerr << path << ": " << written.error().message << '\n';
    return 1;
  }
  std::printf("Wrote the lighting to %s.\n", path.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int render_command(Args args) {
  auto options = parse_options(args);
  if (!options) return 1;
  const Options& o = *options;

  auto preset = load_preset(o.preset);
  if (!preset) return 1;
  const std::string path =
      o.output ? *o.output : fitted_file_name(preset->name, o.settings.format, name_limit("."));
  if (same_file(std::string(o.preset), path)) {
    std::cerr << path << ": is the preset being rendered; name another file with -o\n";
    return 1;
  }

  // One export, or one a seed with the preset's seed replaced, named {stem}-{seed}.
  const std::vector<RenderFile> targets = render_files(o.seeds, path, o.lighting.value_or(""));

  // A file that could never be written is refused before the minutes of rendering.
  for (const RenderFile& t : targets) {
    std::vector<std::string> files = output_paths(o.settings, t.path);
    files.push_back(t.lighting);
    if (o.ibl) {
      for (const std::string& file : ibl_paths(stem_of(t.path))) files.push_back(file);
    }
    for (const std::string& file : files) {
      if (file.empty()) continue;
      if (auto writable = check_writable(file); !writable) {
        std::cerr << file << ": " << writable.error().message << '\n';
        return 1;
      }
    }
  }

  auto renderer = open_renderer("render");
  if (!renderer) return 1;
  // One renderer for the whole batch: its pipelines and heightmap carry over.
  const float share = 1.0f / static_cast<float>(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const RenderFile& t = targets[i];
    kesp::Preset seeded = *preset;
    if (t.seed) seeded.seed = *t.seed;
    if (int status = export_one(renderer, seeded, o.settings, t.path, t.label,
                                static_cast<float>(i) * share, share);
        status != 0) {
      return status;
    }
    if (!t.lighting.empty() && write_lighting(*renderer, seeded, o.settings, t.lighting) != 0) {
      return 1;
    }
    // The image-based lighting at its own defaults with the export's march, and
    // its JSON as --lighting writes it.
    if (o.ibl) {
      light::IblSettings ibl;
      ibl.march = o.settings.march;
      light::LightingSettings lighting;
      lighting.march = o.settings.march;
      if (write_ibl(renderer, seeded, ibl, lighting, stem_of(t.path), o.settings.zstd, "render",
                    t.label) != 0) {
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace nimbrell::cli
