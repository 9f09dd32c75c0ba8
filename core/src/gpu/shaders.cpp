/*
 * Ties each compute shader's SPIR-V to the descriptor bindings its pipeline is made with. The
 * tables, the modules and the list of modules are constants of this file, and the accessors hand
 * out references to them. A module holds only views of its words and bindings, so nothing is
 * copied and the references stay valid while the program runs.
 */
#include "gpu/shaders.h"

#include <array>
#include <cstdint>

#include "gpu/blocks.h"
#include "spirv/height_main.h"
#include "spirv/probe_main.h"
#include "spirv/range_main.h"
#include "spirv/render_main.h"
#include "spirv/shape_main.h"

namespace nimbrell::gpu {

namespace {

constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

// Device::descriptor_set wants as many resources as the table has entries, so a binding added here
// needs a resource from each caller that builds a set for this module.
constexpr std::array<Binding, 5> kRenderBindings{{
    {BINDING_PARAMS, kUniform},
    {BINDING_LAYERS, kStorage},
    {BINDING_OUT_TEX, kImage},
    {BINDING_HEIGHTS, kStorage},
    {BINDING_PALETTE, kStorage},
}};

constexpr std::array<Binding, 5> kProbeBindings{{
    {BINDING_PARAMS, kUniform},
    {BINDING_LAYERS, kStorage},
    {BINDING_PROBE_IN, kStorage},
    {BINDING_PROBE_OUT, kStorage},
    {BINDING_HEIGHTS, kStorage},
}};

// The pass that writes raw heights has no range binding, which is why it cannot share the table
// below.
constexpr std::array<Binding, 2> kHeightBindings{{
    {BINDING_HEIGHTS_OUT, kStorage},
    {BINDING_GEN, kUniform},
}};

// range_main and shape_main.
constexpr std::array<Binding, 3> kRangedBindings{{
    {BINDING_HEIGHTS_OUT, kStorage},
    {BINDING_GEN, kUniform},
    {BINDING_RANGE, kStorage},
}};

const EntryModule kRender{"render_main", render_main_spv, kRenderBindings};
const EntryModule kProbe{"probe_main", probe_main_spv, kProbeBindings};
const EntryModule kHeight{"height_main", height_main_spv, kHeightBindings};
const EntryModule kRange{"range_main", range_main_spv, kRangedBindings};
const EntryModule kShape{"shape_main", shape_main_spv, kRangedBindings};
// Points at the same objects the accessors return; a new module must be added here too for
// entry_modules() to show it.
const std::array<const EntryModule*, 5> kAll{&kRender, &kProbe, &kHeight, &kRange, &kShape};

}  // namespace

const EntryModule& render_main_module() { return kRender; }
const EntryModule& probe_main_module() { return kProbe; }
const EntryModule& height_main_module() { return kHeight; }
const EntryModule& range_main_module() { return kRange; }
const EntryModule& shape_main_module() { return kShape; }
std::span<const EntryModule* const> entry_modules() { return kAll; }

}  // namespace nimbrell::gpu
