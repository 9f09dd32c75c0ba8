#include "kesp/writer.h"

namespace nimbrell::kesp {

std::string write(const Preset&) { return {}; }
std::string num(float) { return {}; }
std::string color_text(std::array<std::uint8_t, 3>, float) { return {}; }

}  // namespace nimbrell::kesp
