// Whole-file reads and atomic whole-file writes, for the command-line tool and the
// desktop host. Failures come back as one short text that the caller puts after
// the path ("{path}: {message}"): the system's error text, or one of ours.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbrell {

// Why a file operation failed: the system's error text ("No such file or
// directory") or one of the texts below.
struct FileError {
  std::string message;
};

// The most a preset may hold: no built-in is over 4 KiB, so a larger input is not
// a preset, and reading it (a device, a runaway pipe) would never end.
inline constexpr std::size_t kPresetBytes = std::size_t{16} << 20;

inline constexpr const char* kTooLarge = "larger than 16 MiB: not a preset";
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kIsDirectory = "is a directory";
inline constexpr const char* kReadOnly = "read-only";

// The whole contents of the file, or the system's error text. More than `limit`
// bytes are refused with kTooLarge, a regular file's before any of it is read.
Result<std::string, FileError> read_file(const std::filesystem::path& path,
                                         std::size_t limit = kPresetBytes);

// The same for an open descriptor (standard input); it is not closed.
Result<std::string, FileError> read_all(int fd, std::size_t limit = kPresetBytes);

// Whether write_file_atomic could replace or create `path`, checked without
// writing anything, so that a caller refuses a bad path before long work: a
// symbolic link is followed to its final target (which may be absent); that target
// must be absent or a regular file (kIsDirectory, kNotRegular otherwise) that the
// user may write (kReadOnly for a file without write permission, and for root one
// without any write bit), in an existing directory where a file can be made (the
// system's text otherwise).
Result<Done, FileError> check_writable(const std::filesystem::path& path);

// Checks the path as check_writable does, writes the bytes to a new temporary file
// beside the final target and renames it over the target, so that a failed write
// never harms the file that was there and a symbolic link stays a link to the new
// file. The new file takes the old one's mode and, where the process may, its owner
// and group; a hard link to the old file keeps the old contents. On failure, and on
// SIGINT, SIGTERM or SIGHUP while it writes, the temporary file is removed.
Result<Done, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace nimbrell
