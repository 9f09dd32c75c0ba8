// nimbrell-cli probe: the sky's linear colour toward directions read from
// standard input, evaluated on the GPU by the sky shader's probe_main.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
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
#include "open_renderer.h"
#include "preset_arg.h"

namespace nimbrell::cli {
namespace {

// Directions go to the GPU in batches of this many lines, one dispatch each.
constexpr std::size_t kBatch = 65'536;

void complain(std::string_view what) { std::cerr << "nimbrell-cli probe: " << what << '\n'; }

// The longest line taken; a longer one is refused without being held.
constexpr std::size_t kLongestLine = 4096;

// "x y z": three finite numbers separated by spaces or tabs, not all zero, as the
// unit direction. Read and normalised in double precision, so that a tiny or a huge
// vector (1e-30 0 0, 2e19 0 0) whose squared length a float cannot hold still gives
// its direction.
std::optional<std::array<float, 3>> direction(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::array<double, 3> d{};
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
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin || !std::isfinite(value)) return std::nullopt;
    if (stop != end && *stop != ' ' && *stop != '\t') return std::nullopt;
    d[i] = value;
    at = static_cast<std::size_t>(stop - line.data());
  }
  // Scaled by the largest component first, the squared length can neither
  // overflow nor vanish.
  double m = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
  if (m == 0) return std::nullopt;
  double x = d[0] / m, y = d[1] / m, z = d[2] / m;
  double len = std::sqrt(x * x + y * y + z * z);
  return std::array<float, 3>{static_cast<float>(x / len), static_cast<float>(y / len),
                              static_cast<float>(z / len)};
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
  // line at a time and read each answer. A malformed line is reported on standard
  // error and skipped; the good lines round it are still answered, and the run
  // ends with status 1.
  std::shared_ptr<gpu::Renderer> renderer;
  std::vector<std::array<float, 3>> batch;
  auto answer = [&]() -> bool {
    if (batch.empty()) return true;
    if (!renderer) {
      renderer = open_renderer("probe");
      if (!renderer) return false;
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

  bool bad = false;
  std::size_t number = 0;
  auto take = [&](std::string_view line, bool too_long) -> bool {
    ++number;
    if (too_long) {
      complain("line " + std::to_string(number) + ": longer than " +
               std::to_string(kLongestLine) + " bytes");
      bad = true;
      return true;
    }
    auto d = direction(line);
    if (!d) {
      complain("line " + std::to_string(number) +
               ": expected a direction \"x y z\", three numbers not all 0");
      bad = true;
      return true;
    }
    batch.push_back(*d);
    return batch.size() < kBatch || answer();
  };

  // The line being read. Each byte is looked at once: a read's bytes are searched
  // for line feeds from where the last search stopped, and a line past the limit is
  // dropped as it arrives, only its end awaited.
  std::string line;
  bool overlong = false;
  bool end = false;
  char chunk[65536];
  while (!end) {
    // Answer what there is when nothing more is waiting to be read.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (!batch.empty() && ::poll(&input, 1, 0) == 0 && !answer()) return 1;
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      complain(std::string("could not read standard input: ") + std::strerror(errno));
      return 1;
    }
    if (got == 0) {
      end = true;
      if ((line.empty() && !overlong) || !take(line, overlong)) break;
      continue;
    }
    std::string_view bytes(chunk, static_cast<std::size_t>(got));
    while (!bytes.empty()) {
      std::size_t feed = bytes.find('\n');
      std::string_view piece = bytes.substr(0, feed);
      if (!overlong) {
        if (line.size() + piece.size() > kLongestLine + 1) {  // + 1: a CR before the LF
          overlong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      if (feed == std::string_view::npos) break;
      if (!take(line, overlong)) return 1;
      line.clear();
      overlong = false;
      bytes.remove_prefix(feed + 1);
    }
  }
  if (!answer()) return 1;
  return bad ? 1 : 0;
}

}  // namespace nimbrell::cli
