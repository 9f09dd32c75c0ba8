// nimbrell-cli render: a preset exported as a strip file, by the very path the
// editor's export job takes (start_face, poll, Strip::put, the strip's encoder),
// with the job's progress messages on standard error.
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
#include "encode/strip_file.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "kesp/slug.h"
#include "preset_arg.h"
#include "strip/strip.h"

namespace nimbrell::cli {
namespace {

constexpr const char* kUsage =
    "usage: nimbrell-cli render PRESET [-o FILE] [--size N] [--samples N] [--march N] "
    "[--format png|rgbm|hdr|exr] [--no-dither]";

struct Format {
  std::string_view word;
  std::uint8_t code;
  std::string_view suffix;
  std::string_view extension;
};
constexpr Format kFormats[] = {
    {"png", strip::kPngRgb, "", "png"},
    {"rgbm", strip::kPngRgbm, "-rgbm", "png"},
    {"hdr", strip::kHdr, "", "hdr"},
    {"exr", strip::kExr, "", "exr"},
};

struct Options {
  std::string_view preset;
  std::optional<std::string> output;
  std::uint32_t size = 1024;
  std::uint32_t samples = 2;
  std::uint32_t march = 4;
  const Format* format = &kFormats[0];
  bool dither = true;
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
      if (!number(o.size, 1, 4096)) return std::nullopt;
    } else if (name == "--samples") {
      if (!number(o.samples, 1, 4)) return std::nullopt;
    } else if (name == "--march") {
      if (!number(o.march, 1, 64)) return std::nullopt;
    } else if (name == "--format") {
      if (!take_value()) return std::nullopt;
      o.format = nullptr;
      for (const Format& f : kFormats) {
        if (f.word == value) o.format = &f;
      }
      if (!o.format) {
        complain("--format takes png, rgbm, hdr or exr, not `" + std::string(value) + "`");
        return std::nullopt;
      }
    } else if (arg == "--no-dither") {
      o.dither = false;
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
  return o;
}

// Progress on standard error: one line a message, or a bar redrawn in place when
// standard error is a terminal.
class Progress {
 public:
  Progress() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() { end(); }

  void show(std::string_view message, std::uint32_t faces_done) {
    if (!terminal_) {
      std::cerr << message << '\n';
      return;
    }
    constexpr int kWidth = 24;
    int filled = static_cast<int>(faces_done * kWidth / 6);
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
  const std::string path =
      o.output ? *o.output
               : kesp::slug(preset->name) + std::string(o.format->suffix) + "." +
                     std::string(o.format->extension);

  // A file that could never be written is refused before the minutes of rendering.
  if (auto writable = check_writable(path); !writable) {
    std::cerr << path << ": " << writable.error().message << '\n';
    return 1;
  }

  auto made = strip::Strip::make(o.size, o.format->code, o.dither);
  if (!made) {
    complain(made.error());
    return 1;
  }
  strip::Strip& strip = made.value();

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

  {
    Progress progress;
    progress.show("Rendering a " + std::to_string(strip.width()) + "×" +
                      std::to_string(strip.height()) + " strip…",
                  0);
    for (std::uint32_t face = 0; face < 6; ++face) {
      auto readback = renderer.value()->start_face(*preset, face, o.size, o.samples, o.march);
      if (!readback) {
        progress.end();
        complain(readback.error().message);
        return 1;
      }
      gpu::FaceReadback::Outcome outcome;
      for (;;) {
        outcome = readback->poll();
        if (outcome.state != gpu::FaceReadback::State::pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (outcome.state == gpu::FaceReadback::State::failed) {
        progress.end();
        complain(outcome.error);
        return 1;
      }
      strip.put(face, outcome.pixels);
      if (face < 5) {
        progress.show("Rendering face " + std::to_string(face + 2) + " of 6 (" +
                          strip::kFaceNames[face + 1] + ")…",
                      face + 1);
      } else {
        progress.show("Encoding the strip…", 6);
      }
    }
  }

  auto encoded = encode::encode_strip(strip);
  if (!encoded) {
    complain(encoded.error());
    return 1;
  }
  const encode::Bytes& bytes = encoded.value();
  auto written = write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) {
    std::cerr << path << ": " << written.error().message << '\n';
    return 1;
  }
  std::printf("Exported %s: %u×%u, %.1f MB.\n", path.c_str(), strip.width(), strip.height(),
              static_cast<double>(bytes.size()) / 1048576.0);
  return 0;
}

}  // namespace nimbrell::cli
