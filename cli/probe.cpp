// nimbrell-cli probe: the sky's linear colour toward directions read from
// standard input, evaluated on the GPU by the sky shader's probe_main.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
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

  // Lines are answered in batches: whatever has arrived when the input pauses (or
  // kBatch lines) goes to the GPU in one dispatch, so a caller may also feed one
  // line at a time and read each answer. A malformed line ends the run, and the
  // batch it belongs to is not answered.
  std::shared_ptr<gpu::Renderer> renderer;
  std::vector<std::array<float, 3>> batch;
  auto answer = [&]() -> bool {
    if (batch.empty()) return true;
    if (!renderer) {
      auto device = gpu::Device::create_default();
      if (!device) {
        complain(device.error().message);
        return false;
      }
      auto made = gpu::Renderer::create(device.value());
      if (!made) {
        complain(made.error().message);
        return false;
      }
      renderer = made.value();
    }
    auto colours = renderer->probe(*preset, batch);
    if (!colours) {
      complain(colours.error().message);
      return false;
    }
    std::string out;
    char text[64];
    for (const auto& c : colours.value()) {
      int n = std::snprintf(text, sizeof text, "%.9g %.9g %.9g\n", c[0], c[1], c[2]);
      out.append(text, static_cast<std::size_t>(n));
    }
    batch.clear();
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  };

  std::string pending;  // bytes read but not yet taken as lines
  std::size_t number = 0;
  bool end = false;
  for (;;) {
    // Take every whole line read so far (and the last one without its line feed).
    std::size_t at = 0;
    for (;;) {
      std::size_t feed = pending.find('\n', at);
      if (feed == std::string::npos && !(end && at < pending.size())) break;
      if (feed == std::string::npos) feed = pending.size();
      std::string_view line(pending.data() + at, feed - at);
      at = std::min(feed + 1, pending.size());
      ++number;
      auto d = direction(line);
      if (!d) {
        complain("line " + std::to_string(number) +
                 ": expected a direction \"x y z\", three numbers not all 0");
        return 1;
      }
      batch.push_back(*d);
      if (batch.size() == kBatch && !answer()) return 1;
    }
    pending.erase(0, at);
    if (end) break;
    // Answer what there is when nothing more is waiting to be read.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (!batch.empty() && ::poll(&input, 1, 0) == 0 && !answer()) return 1;
    char chunk[65536];
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      complain(std::string("could not read standard input: ") + std::strerror(errno));
      return 1;
    }
    if (got == 0) end = true;
    pending.append(chunk, static_cast<std::size_t>(got));
  }
  return answer() ? 0 : 1;
}

}  // namespace nimbrell::cli
