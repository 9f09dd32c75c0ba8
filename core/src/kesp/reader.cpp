#include "kesp/reader.h"

namespace nimbrell::kesp {

std::string Error::display() const { return "line " + std::to_string(line) + ": " + message; }

Result<Preset, Error> parse(std::string_view) { return Error{1, "not yet"}; }

}  // namespace nimbrell::kesp
