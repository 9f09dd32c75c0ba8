// nimbrell-cli light: the sky's lighting as JSON on standard output: the first
// visible sun, the irradiance's nine spherical-harmonic coefficients and the
// mean colour (light/lighting.h; the fields are documented in the README).
#include "light.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "commands.h"
#include "gpu/vk.h"
#include "numbers.h"
#include "open_renderer.h"
#include "preset_arg.h"

namespace nimbrell::cli {
namespace {

// Computes a preset's lighting on the GPU and prints it as JSON. light_command reads the options
// into the settings, loads the preset, opens the renderer and hands all three to lighting_text,
// which does the computing and reports its own errors. Options not given keep the defaults of
// LightingSettings.
constexpr const char* kUsage = "usage: nimbrell-cli light PRESET [--size N] [--samples N] [--march N]";

void complain(std::string_view what) { std::cerr << "nimbrell-cli light: " << what << '\n'; }

}  // namespace

std::optional<std::string> lighting_text(gpu::Renderer& renderer, const kesp::Preset& preset,
                                         const light::LightingSettings& settings,
                                         std::string_view command) {
  auto lighting = light::sky_lighting(renderer, preset, settings);
  // The message carries the caller's command name, so a caller that gets nothing back only has to
  // return its failure status.
  if (!lighting) {
    std::cerr << "nimbrell-cli " << command << ": " << lighting.error().message << '\n';
    return std::nullopt;
  }
  return light::lighting_json(lighting.value());
}

int light_command(Args args) {
  light::LightingSettings settings;
  std::optional<std::string_view> preset_arg;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // "--size=8" as well as "--size 8".
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      inline_value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    // A null `into` means that the argument is not one of the number options, and the branches
    // below then treat it as an unknown option or the preset.
    std::uint32_t* into = arg == "--size" ? &settings.size
                          : arg == "--samples" ? &settings.samples
                          : arg == "--march" ? &settings.march
                                             : nullptr;
    // The 64 is --march's limit. Other arguments get it too, but `high` is read only when `into`
    // is set.
    const std::uint32_t high = arg == "--size" ? 1024 : arg == "--samples" ? 4 : 64;
    if (into) {
      // An option at the end of the line with no value passes empty text to whole_number, so there
      // is no separate case for it.
      const std::string_view text = inline_value ? *inline_value
                                    : i + 1 < args.size() ? args[i + 1]
                                                          : std::string_view();
      auto value = whole_number(text, 1, high);
      if (!value) {
        complain(std::string(arg) + " takes a whole number from 1 to " + std::to_string(high) +
                 ", not `" + std::string(text) + "`");
        return 1;
      }
      *into = *value;
      // Only a value taken from the next argument is skipped: for `--size 8 sky`, i goes from 0 to
      // 1 here and the loop moves it on to "sky" at 2.
      if (!inline_value) ++i;
    } else if (arg.size() > 1 && arg.front() == '-') {
      complain("`" + std::string(arg) + "` is not an option; " + kUsage);
      return 1;
    } else if (preset_arg) {
      complain(std::string("takes one preset; ") + kUsage);
      return 1;
    } else {
      preset_arg = arg;
    }
  }
  if (!preset_arg) {
    complain(std::string("name a preset file or a built-in preset; ") + kUsage);
    return 1;
  }
  // The preset comes before the renderer, so a mistyped name fails without opening a device.
  auto preset = load_preset(*preset_arg);
  if (!preset) return 1;
  auto renderer = open_renderer("light");
  if (!renderer) return 1;
  auto text = lighting_text(*renderer, *preset, settings, "light");
  if (!text) return 1;
  // The result of the write is not looked at here: a failure sets the stream's error flag, which
  // finish_output in main.cpp tests before the process ends.
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

}  // namespace nimbrell::cli
