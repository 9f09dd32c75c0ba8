// DejaVu Sans and DejaVu Sans Mono, embedded at build time.
#pragma once

#include <cstddef>

namespace nimbrell::app {

extern const unsigned char dejavu_sans_data[];
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_mono_data[];
extern const std::size_t dejavu_sans_mono_size;

}  // namespace nimbrell::app
