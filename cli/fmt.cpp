// nimbrell-cli fmt: canonical text of presets, checked or rewritten in place.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/file.h"
#include "commands.h"
#include "preset_arg.h"
#include "kesp/writer.h"

namespace nimbrell::cli {
namespace {

// Parses each named input as a preset, writes it out again in canonical form and compares that
// text with the bytes it read. The command settles the mode and checks the whole argument list
// first, so a bad option stops it before a file is opened. Then the files go one at a time through
// the same reading, parsing and writing out, and only the last step depends on the mode. A failure
// on one file doesn't keep the later ones from being handled.
enum class Mode { print, check, write };

void complain(std::string_view file, std::string_view what) {
  std::cerr << file << ": " << what << '\n';
}

Result<std::string, FileError> read_input(std::string_view file) {
  if (file == "-") return read_all(STDIN_FILENO);
  return read_file(std::string(file));
}

// Formats one file; false when it could not be read or written.
bool format(std::string_view file, Mode mode, bool& differs) {
  if (mode == Mode::write) {
    // A target the rewrite could not replace is refused before it is read (a FIFO
    // would wait for a writer that never comes).
    if (auto writable = check_writable(std::string(file)); !writable) {
      complain(file, writable.error().message);
      return false;
    }
  }
  // `-` gets this far only when printing or checking; fmt_command refuses it with --write.
  auto bytes = read_input(file);
  if (!bytes) {
    complain(file, bytes.error().message);
    return false;
  }
  auto preset = parse_preset(file, bytes.value());
  if (!preset) return false;
  std::string text = kesp::write(*preset);
  switch (mode) {
    case Mode::print:
      std::cout << text;
      break;
    case Mode::check:
      // The comparison is byte for byte, so a difference in white space alone counts. It is
      // reported through `differs`, not as a failure: the return value stays true.
      if (text != bytes.value()) {
        std::cout << file << '\n';
        differs = true;
      }
      break;
    case Mode::write:
      // A file already in canonical form is not written again.
      if (text != bytes.value()) {
        auto written = write_file_atomic(std::string(file), text);
        if (!written) {
          complain(file, written.error().message);
          return false;
        }
      }
      break;
  }
  return true;
}

}  // namespace

int fmt_command(Args args) {
  Mode mode = Mode::print;
  std::vector<std::string_view> files;
  bool options_end = false;
  for (std::string_view arg : args) {
    if (!options_end && (arg == "--check" || arg == "--write")) {
      Mode asked = arg == "--check" ? Mode::check : Mode::write;
      if (mode != Mode::print && mode != asked) {
        std::cerr << "nimbrell-cli fmt: --check and --write go one at a time\n";
        return 1;
      }
      mode = asked;
    } else if (!options_end && arg == "--") {
      // After the first `--` every argument is a file, even a second `--` or a name that starts
      // with a dash.
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg.front() == '-') {
      std::cerr << "nimbrell-cli fmt: `" << arg << "` is not an option; it takes --check or --write\n";
      return 1;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "nimbrell-cli fmt: name at least one preset file, or - for standard input\n";
    return 1;
  }
  // The whole list is searched before any file is formatted, so `--write a -` leaves `a` as it
  // was.
  if (mode == Mode::write) {
    for (std::string_view file : files) {
      if (file == "-") {
        std::cerr << "nimbrell-cli fmt: --write rewrites files; standard input has none\n";
        return 1;
      }
    }
  }
  bool ok = true;
  bool differs = false;
  // format stands to the left of && so that it runs even when an earlier file has failed.
  for (std::string_view file : files) ok = format(file, mode, differs) && ok;
  std::cout.flush();
  return ok && !differs ? 0 : 1;
}

}  // namespace nimbrell::cli
