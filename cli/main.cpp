// nimbrell-cli: Nimbrell's core without a window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/timing.h"
#include "base/version.h"
#include "commands.h"

namespace {

// Picks the command named by the first argument, runs it on the arguments after that name and
// turns its result into the process's exit status. One table drives both the dispatch and the
// help, so the two list the same commands. Help and version requests are answered here, before a
// command sees its arguments. Whatever goes to standard output passes through finish_output last,
// which can turn a success into a failure when the text did not get out; the usage errors found
// here go to standard error and return 1 directly.
struct Command {
  std::string_view name;
  // Gets the arguments without the command's own name. It has to return its status rather than
  // exit, or the check of the output in finish_output would be skipped.
  int (*run)(nimbrell::cli::Args);
  std::string_view usage;  // its lines of the help, which `COMMAND --help` prints
};

// Each usage text must start with exactly two spaces and end with a newline: the full help prints
// it as it stands, and `COMMAND --help` cuts off the first two characters. A new row is enough for
// main to run a command and list it, in the table's order.
constexpr Command kCommands[] = {
    {"fmt", nimbrell::cli::fmt_command,
     "  fmt [--check | --write] FILE...   print each preset's canonical text (- reads\n"
     "                                    standard input); --check lists the files not\n"
     "                                    in canonical form, --write rewrites them\n"},
    {"presets", nimbrell::cli::presets_command,
     "  presets [NAME]                    list the built-in presets, or print one\n"},
    {"render", nimbrell::cli::render_command,
     "  render PRESET [-o FILE] [--size N] [--samples N] [--march N]\n"
     "         [--format png|rgbm|hdr|exr|ktx2] [--zstd LEVEL] [--no-dither]\n"
     "         [--layout strip|faces|cross|equirect] [--mirror-x]\n"
     "         [--exposure EV] [--tonemap none|filmic]\n"
     "         [--seeds A..B|A,B,...] [--lighting FILE] [--ibl]\n"
     "                                    export the preset's six faces as one strip,\n"
     "                                    6N × N for faces of --size N pixels (1024,\n"
     "                                    up to 8192); --layout faces writes six files\n"
     "                                    FILE's stem-px ... -nz, cross one 4N × 3N\n"
     "                                    image, equirect one 2N × N panorama (+X in\n"
     "                                    the middle, +Z three quarters across, +Y on\n"
     "                                    top); --mirror-x mirrors the six faces for\n"
     "                                    viewers that read cube maps mirrored in X,\n"
     "                                    or the panorama left to right;\n"
     "                                    --samples along each side of a pixel, 1 to 4\n"
     "                                    (1, 4, 9 or 16 a pixel; 2); --march 1 to 64\n"
     "                                    (4); the format follows FILE's extension\n"
     "                                    (.png, .hdr, .exr, .ktx2; any other is png)\n"
     "                                    unless --format names it; rgbm needs --format\n"
     "                                    rgbm; --zstd 1 to 22 supercompresses ktx2;\n"
     "                                    --exposure multiplies the light by 2^EV\n"
     "                                    (-20 to 20; 0) in every format; --tonemap\n"
     "                                    filmic maps it through the fitted ACES curve\n"
     "                                    (png and rgbm only; none);\n"
     "                                    --seeds exports once a seed, as FILE's\n"
     "                                    stem-{seed}; --lighting writes the sky's\n"
     "                                    lighting JSON (see light) to FILE; --ibl\n"
     "                                    writes the image-based lighting (see ibl)\n"
     "                                    beside it, named after FILE's stem\n"},
    {"probe", nimbrell::cli::probe_command,
     "  probe PRESET                      read lines \"x y z\" from standard input and\n"
     "                                    print the sky's linear \"r g b\" toward each\n"},
    {"light", nimbrell::cli::light_command,
     "  light PRESET [--size N] [--samples N] [--march N]\n"
     "                                    print the sky's lighting as JSON: the sun,\n"
     "                                    the irradiance's spherical harmonics and\n"
     "                                    the mean colour (by default the cube doubles\n"
     "                                    from 32 px until it settles; 1 sample)\n"},
    {"ibl", nimbrell::cli::ibl_command,
     "  ibl PRESET -o STEM [--size N] [--samples N] [--march N] [--zstd LEVEL]\n"
     "                                    write the sky's image-based lighting:\n"
     "                                    STEM-specular.ktx2, the radiance prefiltered\n"
     "                                    with GGX, roughness level / (levels - 1),\n"
     "                                    from faces of --size N (a power of two up\n"
     "                                    to 1024; 256) down to 8; STEM-\n"
     "                                    irradiance.ktx2, 32 px; STEM-lighting.json\n"
     "                                    (see light); --samples 1 to 4 (1), --march\n"
     "                                    1 to 64 (4), --zstd 1 to 22 as render's\n"},
};

std::string help() {
  std::string text =
      "Usage: nimbrell-cli COMMAND [ARGUMENTS]\n"
      "\n"
      "Nimbrell's preset tools, without a window.\n"
      "\n"
      "Commands:\n";
  for (const Command& command : kCommands) text += command.usage;
  text +=
      "\n"
      "Options:\n"
      "  --help     show this help (after a command: that command's)\n"
      "  --version  show the version\n";
  return text;
}

// Whether the command asks for its help: --help or -h before any "--".
bool asks_help(nimbrell::cli::Args args) {
  for (std::string_view arg : args) {
    // What follows `--` belongs to the command, so `fmt -- --help` formats a file named "--help".
    // Before that the scan knows nothing of options that take values: `ibl -o --help` prints the
    // help and does not take "--help" as the stem.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Everything printed must have reached standard output: a full disk or a closed
// pipe is an error, not a result.
int finish_output(int status) {
  // The commands print through both std::cout and stdio. The C++ stream is flushed first because,
  // by default, it passes its text on to stdout, which the fflush below then empties.
  std::cout.flush();
  // Holds the first error found, as an errno value; 0 means that everything was written.
  int code = 0;
  // fflush reports only what fails now. A write that failed earlier, while a long output was being
  // printed, is remembered in the stream's error flag or in cout's state. By then errno may no
  // longer hold a reason, so EIO stands in when it is 0.
  if (std::fflush(stdout) != 0) code = errno;
  else if (std::ferror(stdout) || std::cout.fail()) code = errno != 0 ? errno : EIO;
  // Some file systems report a failed write only on closing. The close comes first in the
  // condition so that it always happens, while the code of an earlier error is kept. Nothing may
  // print to stdout after this.
  if (std::fclose(stdout) != 0 && code == 0) code = errno;
  // When the output is complete the command's own status passes through unchanged, including a
  // failure. When it is not, the result is 1 even if the command succeeded.
  if (code == 0) return status;
  std::fprintf(stderr, "nimbrell-cli: cannot write the output: %s\n", std::strerror(code));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  nimbrell::timing_mark("start");
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // A missing command is an error, so the help goes to standard error with status 1; help that was
  // asked for goes to standard output with status 0.
  if (args.empty()) {
    std::fputs(help().c_str(), stderr);
    return 1;
  }
  // Only the first argument is looked at here, so `--help fmt` still prints the whole help; `fmt
  // --help` is handled in the loop below.
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(help().c_str(), stdout);
    return finish_output(0);
  }
  if (args[0] == "--version") {
    // A string_view need not end in a null character, so its length is given as the precision,
    // which printf expects as an int.
    std::printf("nimbrell-cli %.*s\n", static_cast<int>(nimbrell::kVersion.size()), nimbrell::kVersion.data());
    return finish_output(0);
  }
  for (const Command& command : kCommands) {
    if (command.name != args[0]) continue;
    // `args` is known not to be empty here, so dropping one element is valid; with nothing after
    // the name, the command gets an empty span.
    auto rest = nimbrell::cli::Args(args).subspan(1);
    if (asks_help(rest)) {
      // Skipping the two spaces of indentation joins the text to the program's name: "  presets
      // [NAME] ..." becomes "Usage: nimbrell-cli presets [NAME] ...". The lines after the first
      // keep their indentation, and the last newline comes from the text itself.
      std::printf("Usage: nimbrell-cli %.*s", static_cast<int>(command.usage.size() - 2),
                  command.usage.data() + 2);
      return finish_output(0);
    }
    // Since each command's status goes through finish_output, the commands need not check their
    // own writes to standard output.
    return finish_output(command.run(rest));
  }
  // Reached only when no name in the table matched. Names are compared whole, so "pre" does not
  // select "presets".
  std::fprintf(stderr, "nimbrell-cli: `%.*s` is not a command; see nimbrell-cli --help\n",
               static_cast<int>(args[0].size()), args[0].data());
  return 1;
}
