// Whole-file reads and atomic whole-file writes, for the command-line tool and the
// desktop host. Failures come back as the system's error text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbrell {

struct Done {};

// The system's error text for a failed file operation.
struct FileError {
  std::string message;
};

// The whole contents of the file, or the system's error text ("No such file or
// directory").
Result<std::string, FileError> read_file(const std::filesystem::path& path);

// Writes the bytes to a new temporary file in the target's directory, then renames
// it over the target, so that a failed write never harms the file that was there.
// An existing target keeps its permission bits. On failure the temporary file is
// removed and the system's error text returned.
Result<Done, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace nimbrell
