// nimbrell-cli render: a preset exported as a strip, six faces or a cross by the
// export job the editor drives, in a loop instead of once a frame, with the job's
// progress messages on standard error. Nothing waits for a window here, so the
// slices hold the work that suits the device and the loop waits on each one.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "base/file.h"
#include "commands.h"
#include "export/job.h"
#include "export/settings.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "preset_arg.h"

namespace nimbrell::cli {
namespace {

constexpr const char* kUsage =
    "usage: nimbrell-cli render PRESET [-o FILE] [--size N] [--samples N] [--march N] "
    "[--format png|rgbm|hdr|exr] [--layout strip|faces|cross] [--mirror-x] [--no-dither]";

using exporting::kFormats;

struct Options {
  std::string_view preset;
  std::optional<std::string> output;
  exporting::ExportSettings settings;  // the editor's defaults
};

void complain(std::string_view what) { std::cerr << "nimbrell-cli render: " << what << '\n'; }

std::optional<std::uint32_t> whole_number(std::string_view text, std::uint32_t low,
                                          std::uint32_t high) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<Options> parse_options(Args args) {
  Options o;
  bool have_preset = false;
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
        complain("--format takes png, rgbm, hdr or exr, not `" + std::string(value) + "`");
        return std::nullopt;
      }
      o.settings.format = *code;
    } else if (name == "--layout") {
      if (!take_value()) return std::nullopt;
      auto layout = exporting::layout_of_word(value);
      if (!layout) {
        complain("--layout takes strip, faces or cross, not `" + std::string(value) + "`");
        return std::nullopt;
      }
      o.settings.layout = *layout;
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
  if (auto refused = exporting::refusal(o.settings)) {
    complain(*refused);
    return std::nullopt;
  }
  return o;
}

// Progress on standard error: one line a message, or a bar redrawn in place when
// standard error is a terminal.
class Progress {
 public:
  Progress() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() { end(); }

  void show(std::string_view message, float fraction) {
    if (!terminal_) {
      std::cerr << message << '\n';
      return;
    }
    constexpr int kWidth = 24;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar = "\r\033[K[";
    for (int i = 0; i < kWidth; ++i) bar += i < filled ? "#" : "-";
    bar += "] ";
    std::cerr << bar << message << std::flush;
    drawn_ = true;
  }
  void end() {
    if (drawn_) std::cerr << '\n';
    drawn_ = false;
  }

 private:
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace

int render_command(Args args) {
  auto options = parse_options(args);
  if (!options) return 1;
  const Options& o = *options;

  auto preset = load_preset(o.preset);
  if (!preset) return 1;
  const std::string path = o.output ? *o.output : exporting::file_name(preset->name, o.settings.format);
  // The faces layout writes six files named after the one asked for.
  std::vector<std::string> paths{path};
  if (o.settings.layout == exporting::Layout::faces) {
    const auto names = exporting::face_file_names(path);
    paths.assign(names.begin(), names.end());
  }

  // A file that could never be written is refused before the minutes of rendering.
  for (const std::string& each : paths) {
    if (auto writable = check_writable(each); !writable) {
      std::cerr << each << ": " << writable.error().message << '\n';
      return 1;
    }
  }

  auto device = gpu::Device::create_default();
  if (!device) {
    complain(device.error().message);
    return 1;
  }
  auto renderer = gpu::Renderer::create(device.value());
  if (!renderer) {
    complain(renderer.error().message);
    return 1;
  }
  const std::uint64_t budget = renderer.value()->device_band_budget();
  auto started = exporting::ExportJob::start(renderer.value(), *preset, o.settings,
                                             exporting::SliceBudget::fixed(budget));
  if (!started) {
    complain(started.error());
    return 1;
  }
  exporting::ExportJob& job = started.value();

  {
    Progress progress;
    std::string shown = job.progress().status;
    progress.show(shown, 0);
    for (;;) {
      const exporting::Progress step = job.step();
      if (step.state == exporting::Progress::State::failed) {
        progress.end();
        complain(step.error);
        return 1;
      }
      if (step.status != shown) {
        shown = step.status;
        progress.show(shown, step.fraction);
      }
      if (step.state == exporting::Progress::State::rendered) break;
      job.wait();
    }
  }

  auto exported = job.finish(preset->name);
  if (!exported) {
    complain(exported.error());
    return 1;
  }
  for (std::size_t i = 0; i < exported->files.size(); ++i) {
    const Bytes& bytes = exported->files[i].bytes;
    auto written = write_file_atomic(
        paths[i], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
      std::cerr << paths[i] << ": " << written.error().message << '\n';
      return 1;
    }
  }
  std::printf("%s\n",
              exporting::exported_message(path, o.settings, exported->total_bytes()).c_str());
  return 0;
}

}  // namespace nimbrell::cli
