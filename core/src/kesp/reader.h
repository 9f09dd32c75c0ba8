// The preset text reader. A .kesp text is line oriented: "kesp 1", header lines,
// then `layer <kind> {` blocks of keyword lines closed by "}". The reader is
// strict and pure: the first problem ends the reading and nothing partly read is
// returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kesp/model.h"

namespace nimbrell::kesp {

// A reader error: the 1-based line it is about and a one-line message for the user.
struct Error {
  std::uint32_t line = 0;
  std::string message;

  // "line {line}: {message}"
  std::string display() const;
  bool operator==(const Error&) const = default;
};

// Reads a whole text (UTF-8) into a preset, or returns its first error.
Result<Preset, Error> parse(std::string_view text);

}  // namespace nimbrell::kesp
