#include "gpu/shaders.h"

#include <array>
#include <cstdint>

#include "gpu/blocks.h"
#include "spirv/probe_main.h"
#include "spirv/render_main.h"

namespace nimbrell::gpu {

namespace {

constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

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

const EntryModule kRender{"render_main", render_main_spv, kRenderBindings};
const EntryModule kProbe{"probe_main", probe_main_spv, kProbeBindings};
const std::array<const EntryModule*, 2> kAll{&kRender, &kProbe};

}  // namespace

const EntryModule& render_main_module() { return kRender; }
const EntryModule& probe_main_module() { return kProbe; }
std::span<const EntryModule* const> entry_modules() { return kAll; }

}  // namespace nimbrell::gpu
