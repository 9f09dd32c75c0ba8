// The sky and heightmap shaders' entry modules as SPIR-V compiled at build time, each with the
// descriptor set 0 layout our pipelines give it. The bindings are the ones the
// module's code uses, with the numbers of blocks.h; a test checks them against
// the SPIR-V itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gpu/vk.h"

namespace nimbrell::gpu {

struct EntryModule {
  std::string_view name;                // "render_main"
  std::span<const std::uint32_t> spirv;  // SPIR-V words; the entry point is "main"
  std::span<const Binding> bindings;     // set 0, in binding order
};

// One export face's band, the preview or the strip view: params, layers, out_tex,
// heights, palette.
const EntryModule& render_main_module();
// Directions in, colours out: params, layers, probe_in, probe_out, heights.
const EntryModule& probe_main_module();

// The heightmap's passes (gpu/ground): height_main writes the raw heights
// (heights_out, gen); range_main and shape_main also use the range.
const EntryModule& height_main_module();
const EntryModule& range_main_module();
const EntryModule& shape_main_module();

// Every entry module, for the tests that look into them.
std::span<const EntryModule* const> entry_modules();

}  // namespace nimbrell::gpu
