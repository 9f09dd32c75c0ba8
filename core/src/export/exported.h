// What an export hands over: its files' bytes and proposed names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/encoded.h"

namespace nimbrell::exporting {

// One file of an export: its bytes and the name proposed for it.
struct ExportedFile {
  Bytes bytes;
  std::string name;
};

// One file, or six for the faces layout (+X to -Z).
struct Exported {
  std::vector<ExportedFile> files;
  std::size_t total_bytes() const {
    std::size_t total = 0;
    for (const ExportedFile& file : files) total += file.bytes.size();
    return total;
  }
};

}  // namespace nimbrell::exporting
