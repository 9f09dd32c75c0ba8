/*
 * Draws a rendered picture into a render pass with a fixed pipeline, sampling it through a
 * descriptor set. Blit::create builds the set layout, pipeline and sampler once for a target
 * format and render pass. Each image then needs its own descriptor set, from prepare for a preview
 * target or from set_for directly, before draw can record anything for it. The tone is not stored
 * in the Blit but pushed with each draw, so targets with different exposures share one pipeline.
 */
#include "gpu/blit.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace nimbrell::gpu {
namespace blit_vert {
#include "blit_vert/spirv/blit.h"
}
namespace blit_frag {
#include "blit_frag/spirv/blit.h"
}

namespace {

// Wraps SPIR-V words in an owned shader module. Vulkan wants codeSize in bytes though pCode points
// at 32-bit words, hence size_bytes() and not size().
ShaderModule module(VkDevice device, std::span<const std::uint32_t> words) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = words.size_bytes();
  info.pCode = words.data();
  return make_owned<ShaderModule>(device, vkCreateShaderModule, info, "vkCreateShaderModule");
}

}  // namespace

// Tells whether the format is one of the sRGB formats listed, for which Vulkan encodes linear
// colour when a shader writes to it. A format missing from the list counts as not sRGB, and create
// then gives the shader the other mode.
bool is_srgb(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_SRGB:
    case VK_FORMAT_R8G8_SRGB:
    case VK_FORMAT_R8G8B8_SRGB:
    case VK_FORMAT_B8G8R8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK:
    case VK_FORMAT_BC7_SRGB_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK:
    case VK_FORMAT_ASTC_4x4_SRGB_BLOCK:
    case VK_FORMAT_ASTC_8x8_SRGB_BLOCK:
      return true;
    default:
      return false;
  }
}

GpuResult<std::unique_ptr<Blit>> Blit::create(std::shared_ptr<Device> device, VkFormat format,
                                              VkRenderPass render_pass) {
  std::unique_ptr<Blit> blit(new Blit());
  blit->device_ = device;
  // Fixed for the Blit's life, since the pipeline is made for one render pass: 0 for an sRGB
  // target, 1 for any other. Each draw pushes it as the first of its four floats.
  blit->mode_ = is_srgb(format) ? 0.0f : 1.0f;
  VkDevice d = device->handle();

  // Image and sampler are separate bindings, 0 and 1, both read by the fragment stage only. The
  // numbers and types must agree with the fragment shader and with the writes in set_for, which
  // uses its loop index as the binding.
  VkDescriptorSetLayoutBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
  };
  VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set_info.bindingCount = 2;
  set_info.pBindings = bindings;
  blit->set_layout_ = make_owned<DescriptorSetLayout>(d, vkCreateDescriptorSetLayout, set_info,
                                                "vkCreateDescriptorSetLayout");
  VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = blit->set_layout_.address();
  // The mode is pushed with each draw: one blit serves every target, each with
  // its own exposure, and no buffer is written while a frame may still read it.
  const VkPushConstantRange mode_range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(float) * 4};
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &mode_range;
  blit->layout_ =
      make_owned<PipelineLayout>(d, vkCreatePipelineLayout, layout_info, "vkCreatePipelineLayout");

  // The modules are needed only while the pipeline is made.
  ShaderModule vs = module(d, blit_vert::blit_spv);
  ShaderModule fs = module(d, blit_frag::blit_spv);
  VkPipelineShaderStageCreateInfo stages[2] = {
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs.handle();
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fs.handle();
  stages[1].pName = "main";
  // Left empty: no vertex buffer is bound, so the vertex shader has to make its three positions
  // without vertex attributes.
  VkPipelineVertexInputStateCreateInfo vertex{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are still required although the rectangles themselves are dynamic. Whoever records
  // the draw must set a viewport and a scissor first, as draw sets neither.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // With no culling, the winding of the triangle the vertex shader makes does not matter.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment{};
  // The picture replaces what the target held, alpha included, since blending is off and all four
  // channels are written.
  attachment.blendEnable = VK_FALSE;
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                              VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = 1;
  blend.pAttachments = &attachment;
  VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = blit->layout_.handle();
  // The pipeline can only be used in subpass 0 of this render pass or of one compatible with it,
  // so a target with another attachment format needs another Blit.
  info.renderPass = render_pass;
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult made = vkCreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (made != VK_SUCCESS) return error_of(made, "the blit pipeline");
  // The raw handle gets its owner only after the result is checked; an early return before this
  // leaves no pipeline to destroy.
  blit->pipeline_ = Pipeline(d, pipeline);
  device->name_object(VK_OBJECT_TYPE_PIPELINE, pipeline, "blit");

  VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Clamping keeps linear filtering at the border from blending in texels of the opposite edge.
  sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.minLod = 0;
  sampler.maxLod = 32;
  sampler.maxAnisotropy = 1;
  blit->sampler_ = make_owned<Sampler>(d, vkCreateSampler, sampler, "vkCreateSampler");
  return blit;
}

// Gives the target a descriptor set the first time it has an image. A target that already has a
// set is left alone, so one whose image is replaced must have its blit_set cleared before this is
// called again. A target without an image succeeds too, but stays without a set, and draw then
// returns false for it.
GpuResult<Done> Blit::prepare(PreviewTarget& target) const {
  if (target.blit_set || !target.image) return Done{};
  auto set = set_for(target.image);
  if (!set) return set.error();
  target.blit_set = std::move(set.value());
  return Done{};
}

// Makes a descriptor set for one image in a pool of its own, sized for exactly that set: one
// sampled image and one sampler. A set can therefore be released with its pool without touching
// those of other images. The set refers to the image's view and to this Blit's sampler, so both
// must outlive its use by the GPU.
GpuResult<DescriptorSet> Blit::set_for(const Image& image) const {
  VkDevice d = device_->handle();
  VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1},
                                  {VK_DESCRIPTOR_TYPE_SAMPLER, 1}};
  VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 2;
  pool_info.pPoolSizes = sizes;
  VkDescriptorPool made_pool = VK_NULL_HANDLE;
  VkResult made = vkCreateDescriptorPool(d, &pool_info, nullptr, &made_pool);
  if (made != VK_SUCCESS) return error_of(made, "the blit's descriptor pool");
  // Owned from here on, so a failed allocation below destroys the pool on return.
  DescriptorPool pool(d, made_pool);
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = pool.handle();
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = set_layout_.address();
  VkDescriptorSet set = VK_NULL_HANDLE;
  made = vkAllocateDescriptorSets(d, &allocate, &set);
  if (made != VK_SUCCESS) return error_of(made, "the blit's descriptor set");
  device_->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET, set, "blit");

  // The picture stays in the general layout the sky shader wrote it in.
  VkDescriptorImageInfo picture{VK_NULL_HANDLE, image.view(), VK_IMAGE_LAYOUT_GENERAL};
  // A sampler descriptor uses only the sampler handle; its view and layout are ignored.
  VkDescriptorImageInfo samp{sampler_.handle(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  VkWriteDescriptorSet writes[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                    {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    writes[i].dstSet = set;
    writes[i].dstBinding = i;
    writes[i].descriptorCount = 1;
    // The index is both the binding and the choice of type, matching create's layout: 0 is the
    // image, 1 the sampler.
    writes[i].descriptorType = i == 0 ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLER;
  }
  writes[0].pImageInfo = &picture;
  writes[1].pImageInfo = &samp;
  // The set is written before it is handed out, so no recorded command can be using it yet.
  vkUpdateDescriptorSets(d, 2, writes, 0, nullptr);
  // release() gives up the pool, so the returned DescriptorSet receives it along with the set and
  // the local owner no longer destroys it.
  return DescriptorSet(d, pool.release(), set);
}

bool Blit::draw(VkCommandBuffer commands, const PreviewTarget& target, const BlitTone& tone) const {
  return draw(commands, target.blit_set, tone);
}

// Records one blit into `commands`, which must be inside a compatible render pass. Without a set
// it records nothing and returns false, so the caller can tell that no picture was drawn.
bool Blit::draw(VkCommandBuffer commands, const DescriptorSet& drawn, const BlitTone& tone) const {
  if (!drawn) return false;
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_.handle());
  VkDescriptorSet set = drawn.handle();
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_.handle(), 0, 1,
                          &set, 0, nullptr);
  // EV 0 is a factor of exactly 1, which the shader skips.
  const std::array<float, 4> mode = {mode_, tone.exposure == 0 ? 1.0f : std::exp2(tone.exposure),
                                     tone.filmic ? 1.0f : 0.0f, 0};
  vkCmdPushConstants(commands, layout_.handle(), VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(mode),
                     mode.data());
  // Three vertices, one triangle, one instance: the count the vertex shader's generated positions
  // depend on.
  vkCmdDraw(commands, 3, 1, 0, 0);
  return true;
}

}  // namespace nimbrell::gpu
