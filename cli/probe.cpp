// nimbrell-cli probe: the sky's linear colour toward directions read from
// standard input, evaluated on the GPU by the sky shader's probe_main.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "preset_arg.h"

namespace nimbrell::cli {
namespace {

// Directions go to the GPU in batches of this many lines, one dispatch each.
constexpr std::size_t kBatch = 65'536;

void complain(std::string_view what) { std::cerr << "nimbrell-cli probe: " << what << '\n'; }

// "x y z": three finite numbers separated by spaces or tabs, not all zero.
std::optional<std::array<float, 3>> direction(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::array<float, 3> d{};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (i == 3) {
      if (at != line.size()) return std::nullopt;
      break;
    }
    const char* begin = line.data() + at;
    const char* end = line.data() + line.size();
    if (begin < end && *begin == '+') ++begin;  // from_chars takes no plus sign
    float value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin || !std::isfinite(value)) return std::nullopt;
    if (stop != end && *stop != ' ' && *stop != '\t') return std::nullopt;
    d[i] = value;
    at = static_cast<std::size_t>(stop - line.data());
  }
  if (d[0] == 0 && d[1] == 0 && d[2] == 0) return std::nullopt;
  return d;
}

}  // namespace

int probe_command(Args args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0].front() == '-')) {
    complain("usage: nimbrell-cli probe PRESET, with lines \"x y z\" on standard input");
    return 1;
  }
  auto preset = load_preset(args[0]);
  if (!preset) return 1;

  // Every line is checked before the GPU is asked anything, so a malformed one
  // leaves no partial output.
  std::vector<std::array<float, 3>> directions;
  std::string line;
  for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
    auto d = direction(line);
    if (!d) {
      complain("line " + std::to_string(number) +
               ": expected a direction \"x y z\", three numbers not all 0");
      return 1;
    }
    directions.push_back(*d);
  }
  if (std::cin.bad()) {
    complain("could not read standard input");
    return 1;
  }
  if (directions.empty()) return 0;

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
  std::string out;
  for (std::size_t first = 0; first < directions.size(); first += kBatch) {
    std::size_t count = std::min(kBatch, directions.size() - first);
    auto colours = renderer.value()->probe(
        *preset, std::span(directions).subspan(first, count));
    if (!colours) {
      complain(colours.error().message);
      return 1;
    }
    char text[64];
    for (const auto& c : colours.value()) {
      int n = std::snprintf(text, sizeof text, "%.9g %.9g %.9g\n", c[0], c[1], c[2]);
      out.append(text, static_cast<std::size_t>(n));
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace nimbrell::cli
