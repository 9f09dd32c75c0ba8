// nimbrell-cli: Nimbrell's core without a window.
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "commands.h"

namespace {


constexpr std::string_view kHelp =
    "Usage: nimbrell-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Nimbrell's preset tools, without a window.\n"
    "\n"
    "Commands:\n"
    "  fmt [--check | --write] FILE...   print each preset's canonical text (- reads\n"
    "                                    standard input); --check lists the files not\n"
    "                                    in canonical form, --write rewrites them\n"
    "  presets [NAME]                    list the built-in presets, or print one\n"
    "  render PRESET [-o FILE] [--size N] [--samples N] [--march N]\n"
    "         [--format png|rgbm|hdr|exr] [--no-dither]\n"
    "                                    export the preset's six faces as one strip\n"
    "                                    (defaults: 1024 px, 2 samples, march 4, png)\n"
    "  probe PRESET                      read lines \"x y z\" from standard input and\n"
    "                                    print the sky's linear \"r g b\" toward each\n"
    "\n"
    "Options:\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

struct Command {
  std::string_view name;
  int (*run)(nimbrell::cli::Args);
};

constexpr Command kCommands[] = {
    {"fmt", nimbrell::cli::fmt_command},
    {"presets", nimbrell::cli::presets_command},
    {"render", nimbrell::cli::render_command},
    {"probe", nimbrell::cli::probe_command},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kHelp.data(), stderr);
    return 1;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp.data(), stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("nimbrell-cli %.*s\n", static_cast<int>(nimbrell::kVersion.size()), nimbrell::kVersion.data());
    return 0;
  }
  for (const Command& command : kCommands) {
    if (command.name == args[0]) return command.run(nimbrell::cli::Args(args).subspan(1));
  }
  std::fprintf(stderr, "nimbrell-cli: `%.*s` is not a command; see nimbrell-cli --help\n",
               static_cast<int>(args[0].size()), args[0].data());
  return 1;
}
