#include "gpu/vk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/fail.h"
#include "base/version.h"

namespace nimbrell::gpu {

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

bool lower_contains(std::string_view haystack, std::string_view needle) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::string h(haystack), n(needle);
  std::transform(h.begin(), h.end(), h.begin(), lower);
  std::transform(n.begin(), n.end(), n.begin(), lower);
  return h.find(n) != std::string::npos;
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void*) {
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    std::fprintf(stderr, "vulkan: %s\n", data->pMessage);
  }
  return VK_FALSE;
}

// Lower is better: discrete, integrated, virtual, then the software driver.
int rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
  }
}

std::vector<VkPhysicalDevice> physical_devices(VkInstance instance) {
  std::uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkPhysicalDevice> devices(count);
  if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0) return {};
  devices.resize(count);
  return devices;
}

bool has_extensions(VkPhysicalDevice device, const std::vector<const char*>& wanted) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> all(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, all.data());
  for (const char* name : wanted) {
    bool found = std::any_of(all.begin(), all.end(), [&](const VkExtensionProperties& e) {
      return std::strcmp(e.extensionName, name) == 0;
    });
    if (!found) return false;
  }
  return true;
}

}  // namespace

std::string_view result_name(VkResult result) {
  switch (result) {
#define NIMBRELL_RESULT(name) \
  case name: return #name;
    NIMBRELL_RESULT(VK_SUCCESS)
    NIMBRELL_RESULT(VK_NOT_READY)
    NIMBRELL_RESULT(VK_TIMEOUT)
    NIMBRELL_RESULT(VK_INCOMPLETE)
    NIMBRELL_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
    NIMBRELL_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    NIMBRELL_RESULT(VK_ERROR_INITIALIZATION_FAILED)
    NIMBRELL_RESULT(VK_ERROR_DEVICE_LOST)
    NIMBRELL_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
    NIMBRELL_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
    NIMBRELL_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
    NIMBRELL_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
    NIMBRELL_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
    NIMBRELL_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
    NIMBRELL_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
    NIMBRELL_RESULT(VK_ERROR_FRAGMENTED_POOL)
    NIMBRELL_RESULT(VK_ERROR_UNKNOWN)
    NIMBRELL_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
    NIMBRELL_RESULT(VK_ERROR_INVALID_EXTERNAL_HANDLE)
    NIMBRELL_RESULT(VK_ERROR_FRAGMENTATION)
    NIMBRELL_RESULT(VK_ERROR_SURFACE_LOST_KHR)
    NIMBRELL_RESULT(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    NIMBRELL_RESULT(VK_SUBOPTIMAL_KHR)
    NIMBRELL_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
#undef NIMBRELL_RESULT
    default: return "an unknown VkResult";
  }
}

void check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return;
  std::string message = what;
  message += ": ";
  message += result_name(result);
  fail(message);
}

VkRenderPass colour_render_pass(VkDevice device, VkFormat format, VkImageLayout final_layout) {
  VkAttachmentDescription colour{};
  colour.format = format;
  colour.samples = VK_SAMPLE_COUNT_1_BIT;
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  colour.finalLayout = final_layout;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkSubpassDependency dependency{};
  if (final_layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    // The copy after the pass reads what it wrote.
    dependency.srcSubpass = 0;
    dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  } else {
    // The pass writes only once the image's acquisition has been waited for.
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  }
  VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  pass.attachmentCount = 1;
  pass.pAttachments = &colour;
  pass.subpassCount = 1;
  pass.pSubpasses = &subpass;
  pass.dependencyCount = 1;
  pass.pDependencies = &dependency;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  check(vkCreateRenderPass(device, &pass, nullptr, &render_pass), "vkCreateRenderPass");
  return render_pass;
}

Error error_of(VkResult result, std::string_view what) {
  std::string w(what);
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return {"out of memory (" + w + ")"};
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return {"out of GPU memory (" + w + ")"};
    case VK_ERROR_DEVICE_LOST: return {"the GPU device was lost (" + w + ")"};
    case VK_ERROR_INCOMPATIBLE_DRIVER: return {"no Vulkan driver was found"};
    default: return {w + " failed: " + std::string(result_name(result))};
  }
}

// --- Instance -------------------------------------------------------------------

GpuResult<std::shared_ptr<Instance>> Instance::create(std::span<const char* const> extensions) {
  std::shared_ptr<Instance> self(new Instance());

  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  auto offered = [&](const char* name) {
    return std::any_of(available.begin(), available.end(), [&](const VkExtensionProperties& e) {
      return std::strcmp(e.extensionName, name) == 0;
    });
  };

  std::vector<const char*> wanted(extensions.begin(), extensions.end());
  if (offered(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
    wanted.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    self->debug_utils_ = true;
  }

  std::vector<const char*> layers;
#ifndef NDEBUG
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layer_list(count);
  vkEnumerateInstanceLayerProperties(&count, layer_list.data());
  for (const VkLayerProperties& layer : layer_list) {
    if (std::strcmp(layer.layerName, kValidationLayer) == 0) {
      layers.push_back(kValidationLayer);
      self->validating_ = true;
    }
  }
#endif

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Nimbrell";
  app.applicationVersion = VK_MAKE_VERSION(kVersionMajor, kVersionMinor, kVersionPatch);
  app.pEngineName = "Nimbrell";
  app.apiVersion = VK_API_VERSION_1_1;

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<std::uint32_t>(wanted.size());
  info.ppEnabledExtensionNames = wanted.data();
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  VkResult result = vkCreateInstance(&info, nullptr, &self->instance_);
  if (result != VK_SUCCESS) {
    self->instance_ = VK_NULL_HANDLE;
    if (result == VK_ERROR_EXTENSION_NOT_PRESENT || result == VK_ERROR_LAYER_NOT_PRESENT ||
        result == VK_ERROR_INITIALIZATION_FAILED || result == VK_ERROR_INCOMPATIBLE_DRIVER) {
      return Error{"no Vulkan driver was found"};
    }
    return error_of(result, "creating the Vulkan instance");
  }

  if (self->validating_ && self->debug_utils_) {
    auto make = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(self->instance_, "vkCreateDebugUtilsMessengerEXT"));
    if (make) {
      VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
      m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
      m.pfnUserCallback = on_debug_message;
      check(make(self->instance_, &m, nullptr, &self->messenger_), "vkCreateDebugUtilsMessengerEXT");
    }
  }
  return self;
}

Instance::~Instance() {
  if (messenger_) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance_, messenger_, nullptr);
  }
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

std::string DeviceChoice::default_name() {
  const char* value = std::getenv("NIMBRELL_GPU");
  return value ? value : "";
}

std::vector<std::string> device_names(const Instance& instance) {
  std::vector<std::string> names;
  for (VkPhysicalDevice device : physical_devices(instance.handle())) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(device, &p);
    names.emplace_back(p.deviceName);
  }
  return names;
}

// --- Owners ---------------------------------------------------------------------

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = take(other.device_);
    buffer_ = take(other.buffer_);
    memory_ = take(other.memory_);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, nullptr);
    coherent_ = std::exchange(other.coherent_, true);
  }
  return *this;
}

void Buffer::reset() {
  if (buffer_) vkDestroyBuffer(device_, buffer_, nullptr);
  if (memory_) vkFreeMemory(device_, memory_, nullptr);  // unmaps implicitly
  buffer_ = VK_NULL_HANDLE;
  memory_ = VK_NULL_HANDLE;
  mapped_ = nullptr;
  size_ = 0;
}

void Buffer::invalidate() const {
  if (coherent_ || !mapped_) return;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = memory_;
  range.offset = 0;
  range.size = VK_WHOLE_SIZE;
  check(vkInvalidateMappedMemoryRanges(device_, 1, &range), "vkInvalidateMappedMemoryRanges");
}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = take(other.device_);
    image_ = take(other.image_);
    view_ = take(other.view_);
    memory_ = take(other.memory_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    layout = std::exchange(other.layout, VK_IMAGE_LAYOUT_UNDEFINED);
  }
  return *this;
}

void Image::reset() {
  if (view_) vkDestroyImageView(device_, view_, nullptr);
  if (image_) vkDestroyImage(device_, image_, nullptr);
  if (memory_) vkFreeMemory(device_, memory_, nullptr);
  view_ = VK_NULL_HANDLE;
  image_ = VK_NULL_HANDLE;
  memory_ = VK_NULL_HANDLE;
}

ComputePipeline& ComputePipeline::operator=(ComputePipeline&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = take(other.device_);
    pipeline_ = take(other.pipeline_);
    layout_ = take(other.layout_);
    set_layout_ = take(other.set_layout_);
    bindings_ = std::move(other.bindings_);
    other.bindings_.clear();
  }
  return *this;
}

void ComputePipeline::reset() {
  if (pipeline_) vkDestroyPipeline(device_, pipeline_, nullptr);
  if (layout_) vkDestroyPipelineLayout(device_, layout_, nullptr);
  if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
  pipeline_ = VK_NULL_HANDLE;
  layout_ = VK_NULL_HANDLE;
  set_layout_ = VK_NULL_HANDLE;
}

DescriptorSet& DescriptorSet::operator=(DescriptorSet&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = take(other.device_);
    pool_ = take(other.pool_);
    set_ = take(other.set_);
  }
  return *this;
}

void DescriptorSet::reset() {
  if (pool_) vkDestroyDescriptorPool(device_, pool_, nullptr);  // frees the set too
  pool_ = VK_NULL_HANDLE;
  set_ = VK_NULL_HANDLE;
}

CommandBuffer& CommandBuffer::operator=(CommandBuffer&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = take(other.device_);
    pool_ = take(other.pool_);
    buffer_ = take(other.buffer_);
    submitted_ = std::exchange(other.submitted_, {});
  }
  return *this;
}

void CommandBuffer::reset() {
  if (buffer_) vkFreeCommandBuffers(device_, pool_, 1, &buffer_);
  buffer_ = VK_NULL_HANDLE;
  submitted_.clear();  // never submitted: what the actions hold goes with them
}

// --- Recording ------------------------------------------------------------------

void CommandBuffer::zero(const Buffer& buffer) {
  vkCmdFillBuffer(buffer_, buffer.handle(), 0, VK_WHOLE_SIZE, 0);
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0,
                       nullptr);
}

void CommandBuffer::dispatch(const ComputePipeline& pipeline, const DescriptorSet& set,
                             std::span<Image* const> targets, std::uint32_t x, std::uint32_t y,
                             std::uint32_t z) {
  // What WebGPU orders between passes: earlier writes (compute or transfer, here
  // or in an earlier submission on this queue) before this pass reads or writes.
  VkMemoryBarrier memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  memory.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  memory.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                         VK_ACCESS_UNIFORM_READ_BIT;
  std::vector<VkImageMemoryBarrier> layouts;
  for (Image* image : targets) {
    if (image->layout == VK_IMAGE_LAYOUT_GENERAL) continue;
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    b.oldLayout = image->layout;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image->handle();
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    layouts.push_back(b);
    image->layout = VK_IMAGE_LAYOUT_GENERAL;
  }
  vkCmdPipelineBarrier(buffer_,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                           VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &memory, 0, nullptr,
                       static_cast<std::uint32_t>(layouts.size()), layouts.data());
  vkCmdBindPipeline(buffer_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.handle());
  VkDescriptorSet handle = set.handle();
  vkCmdBindDescriptorSets(buffer_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout(), 0, 1,
                          &handle, 0, nullptr);
  vkCmdDispatch(buffer_, x, y, z);
}

void CommandBuffer::copy_to_buffer(Image& image, const Buffer& buffer, std::uint32_t row_bytes) {
  VkImageMemoryBarrier before{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  before.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  before.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  before.oldLayout = image.layout;
  before.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  before.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  before.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  before.image = image.handle();
  before.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &before);
  image.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  region.bufferRowLength = row_bytes / 8;  // texels; 8 bytes an rgba16float texel
  region.bufferImageHeight = image.height();
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {0, 0, 0};
  region.imageExtent = {image.width(), image.height(), 1};
  vkCmdCopyImageToBuffer(buffer_, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         buffer.handle(), 1, &region);

  VkBufferMemoryBarrier after{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  after.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  after.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  after.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  after.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  after.buffer = buffer.handle();
  after.offset = 0;
  after.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                       nullptr, 1, &after, 0, nullptr);
}

void CommandBuffer::compute_to_host() {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                       0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void CommandBuffer::copy_buffer_to_host(const Buffer& from, const Buffer& to) {
  VkMemoryBarrier before{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  before.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  before.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &before, 0, nullptr, 0, nullptr);
  VkBufferCopy region{0, 0, from.size()};
  vkCmdCopyBuffer(buffer_, from.handle(), to.handle(), 1, &region);
  VkMemoryBarrier after{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  after.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  after.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                       &after, 0, nullptr, 0, nullptr);
}

// --- Device ---------------------------------------------------------------------

GpuResult<std::shared_ptr<Device>> Device::create_default() {
  auto instance = Instance::create();
  if (!instance) return instance.error();
  return create(std::move(instance.value()));
}

GpuResult<std::shared_ptr<Device>> Device::create(std::shared_ptr<Instance> instance,
                                                  const DeviceChoice& choice) {
  std::shared_ptr<Device> self(new Device(std::move(instance)));
  VkInstance vk_instance = self->instance_->handle();

  // The best device whose name matches, with a family that computes and serves
  // the caller; ties keep Vulkan's order.
  std::vector<VkPhysicalDevice> all = physical_devices(vk_instance);
  if (all.empty()) return Error{"no Vulkan device was found"};
  int best_rank = std::numeric_limits<int>::max();
  bool any_named = false;
  for (VkPhysicalDevice candidate : all) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(candidate, &p);
    if (!choice.name.empty() && !lower_contains(p.deviceName, choice.name)) continue;
    any_named = true;
    if (p.apiVersion < VK_API_VERSION_1_1) continue;
    if (!has_extensions(candidate, choice.extensions)) continue;
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &count, families.data());
    for (std::uint32_t f = 0; f < count; ++f) {
      if (!(families[f].queueFlags & VK_QUEUE_COMPUTE_BIT)) continue;
      if (choice.usable && !choice.usable(candidate, f)) continue;
      if (rank(p.deviceType) < best_rank) {
        best_rank = rank(p.deviceType);
        self->physical_ = candidate;
        self->properties_ = p;
        self->family_ = f;
      }
      break;
    }
  }
  if (!choice.name.empty() && !any_named) {
    return Error{"no Vulkan device's name contains \"" + choice.name + "\" (NIMBRELL_GPU)"};
  }
  if (!self->physical_) return Error{"no Vulkan device can run Nimbrell's shaders"};
  vkGetPhysicalDeviceMemoryProperties(self->physical_, &self->memory_);

  float priority = 1;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = self->family_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<std::uint32_t>(choice.extensions.size());
  info.ppEnabledExtensionNames = choice.extensions.data();
  VkResult result = vkCreateDevice(self->physical_, &info, nullptr, &self->device_);
  if (result != VK_SUCCESS) {
    self->device_ = VK_NULL_HANDLE;
    return error_of(result, "creating the Vulkan device");
  }
  vkGetDeviceQueue(self->device_, self->family_, 0, &self->queue_);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT |
               VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool.queueFamilyIndex = self->family_;
  result = vkCreateCommandPool(self->device_, &pool, nullptr, &self->pool_);
  if (result != VK_SUCCESS) return error_of(result, "creating the command pool");

  if (self->instance_->has_debug_utils()) {
    self->set_name_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetDeviceProcAddr(self->device_, "vkSetDebugUtilsObjectNameEXT"));
  }
  return self;
}

Device::~Device() {
  if (device_) {
    vkDeviceWaitIdle(device_);  // a lost device returns at once; nothing to report here
    for (InFlight& f : in_flight_) vkDestroyFence(device_, f.fence, nullptr);
    in_flight_.clear();
    retired_.clear();
    for (VkFence fence : spare_fences_) vkDestroyFence(device_, fence, nullptr);
  }
  if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
  if (device_) vkDestroyDevice(device_, nullptr);
}

void Device::name_raw(VkObjectType type, std::uint64_t handle, std::string_view label) const {
  if (!set_name_ || label.empty()) return;
  std::string name(label);
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name.c_str();
  set_name_(device_, &info);
}

Error Device::lose(VkResult result, std::string_view what) {
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return error_of(result, what);
}

GpuResult<VkDeviceMemory> Device::allocate(const VkMemoryRequirements& needs, Memory memory,
                                           std::string_view label, bool* host_visible,
                                           bool* coherent) {
  // Preferences by use, best first; the first type the resource allows wins.
  using F = VkMemoryPropertyFlags;
  const F local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  const F visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  const F coherent_bit = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  const F cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  std::vector<F> wanted;
  switch (memory) {
    case Memory::device: wanted = {local, 0}; break;
    case Memory::upload: wanted = {local | visible | coherent_bit, visible | coherent_bit, visible}; break;
    case Memory::readback: wanted = {visible | cached, visible}; break;
  }
  for (F flags : wanted) {
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
      if (!(needs.memoryTypeBits & (1u << i))) continue;
      F have = memory_.memoryTypes[i].propertyFlags;
      if ((have & flags) != flags) continue;
      if (needs.size > memory_.memoryHeaps[memory_.memoryTypes[i].heapIndex].size) {
        return Error{"out of GPU memory (" + std::string(label) + ")"};
      }
      VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
      info.allocationSize = needs.size;
      info.memoryTypeIndex = i;
      VkDeviceMemory handle = VK_NULL_HANDLE;
      VkResult result = vkAllocateMemory(device_, &info, nullptr, &handle);
      if (result != VK_SUCCESS) return lose(result, label);
      *host_visible = (have & visible) != 0;
      *coherent = (have & coherent_bit) != 0;
      return handle;
    }
  }
  return Error{"no GPU memory suits " + std::string(label)};
}

GpuResult<Buffer> Device::buffer(std::string_view label, VkDeviceSize size,
                                 VkBufferUsageFlags usage, Memory memory,
                                 std::span<const std::byte> contents) {
  if (lost_) return Error{"the GPU device was lost"};
  Buffer out;
  out.device_ = device_;
  out.size_ = size;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult result = vkCreateBuffer(device_, &info, nullptr, &out.buffer_);
  if (result != VK_SUCCESS) {
    out.buffer_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  name_object(VK_OBJECT_TYPE_BUFFER, out.buffer_, label);
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device_, out.buffer_, &needs);
  bool host_visible = false;
  auto allocated = allocate(needs, memory, label, &host_visible, &out.coherent_);
  if (!allocated) return allocated.error();
  out.memory_ = allocated.value();
  check(vkBindBufferMemory(device_, out.buffer_, out.memory_, 0), "vkBindBufferMemory");
  if (host_visible) {
    void* pointer = nullptr;
    result = vkMapMemory(device_, out.memory_, 0, VK_WHOLE_SIZE, 0, &pointer);
    if (result != VK_SUCCESS) return lose(result, label);
    out.mapped_ = static_cast<std::byte*>(pointer);
    std::size_t n = std::min<std::size_t>(contents.size(), size);
    if (n) std::memcpy(out.mapped_, contents.data(), n);
    if (memory != Memory::readback) std::memset(out.mapped_ + n, 0, size - n);
    if (!out.coherent_) {
      VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
      range.memory = out.memory_;
      range.size = VK_WHOLE_SIZE;
      check(vkFlushMappedMemoryRanges(device_, 1, &range), "vkFlushMappedMemoryRanges");
    }
  } else if (!contents.empty()) {
    fail("contents for a buffer the host cannot see");
  }
  return out;
}

GpuResult<Image> Device::storage_image(std::string_view label, std::uint32_t width,
                                       std::uint32_t height) {
  if (lost_) return Error{"the GPU device was lost"};
  Image out;
  out.device_ = device_;
  out.width_ = width;
  out.height_ = height;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = Image::kFormat;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
               VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult result = vkCreateImage(device_, &info, nullptr, &out.image_);
  if (result != VK_SUCCESS) {
    out.image_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  name_object(VK_OBJECT_TYPE_IMAGE, out.image_, label);
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(device_, out.image_, &needs);
  bool host_visible = false, coherent = false;
  auto allocated = allocate(needs, Memory::device, label, &host_visible, &coherent);
  if (!allocated) return allocated.error();
  out.memory_ = allocated.value();
  check(vkBindImageMemory(device_, out.image_, out.memory_, 0), "vkBindImageMemory");

  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = out.image_;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = Image::kFormat;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  result = vkCreateImageView(device_, &view, nullptr, &out.view_);
  if (result != VK_SUCCESS) {
    out.view_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  return out;
}

GpuResult<ComputePipeline> Device::compute_pipeline(std::string_view label,
                                                    std::span<const std::uint32_t> spirv,
                                                    std::span<const Binding> bindings,
                                                    const VkSpecializationInfo* specialization) {
  if (lost_) return Error{"the GPU device was lost"};
  ComputePipeline out;
  out.device_ = device_;
  out.bindings_.assign(bindings.begin(), bindings.end());

  std::vector<VkDescriptorSetLayoutBinding> entries;
  for (const Binding& b : bindings) {
    VkDescriptorSetLayoutBinding e{};
    e.binding = b.binding;
    e.descriptorType = b.type;
    e.descriptorCount = 1;
    e.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    entries.push_back(e);
  }
  VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set.bindingCount = static_cast<std::uint32_t>(entries.size());
  set.pBindings = entries.data();
  VkResult result = vkCreateDescriptorSetLayout(device_, &set, nullptr, &out.set_layout_);
  if (result != VK_SUCCESS) {
    out.set_layout_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &out.set_layout_;
  result = vkCreatePipelineLayout(device_, &layout, nullptr, &out.layout_);
  if (result != VK_SUCCESS) {
    out.layout_ = VK_NULL_HANDLE;
    return lose(result, label);
  }

  VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  module_info.codeSize = spirv.size_bytes();
  module_info.pCode = spirv.data();
  VkShaderModule module = VK_NULL_HANDLE;
  result = vkCreateShaderModule(device_, &module_info, nullptr, &module);
  if (result != VK_SUCCESS) return lose(result, label);

  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.stage.pSpecializationInfo = specialization;
  info.layout = out.layout_;
  result = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &out.pipeline_);
  vkDestroyShaderModule(device_, module, nullptr);  // the pipeline no longer needs it
  if (result != VK_SUCCESS) {
    out.pipeline_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  name_object(VK_OBJECT_TYPE_PIPELINE, out.pipeline_, label);
  return out;
}

GpuResult<DescriptorSet> Device::descriptor_set(std::string_view label,
                                                const ComputePipeline& pipeline,
                                                std::span<const Resource> resources) {
  if (lost_) return Error{"the GPU device was lost"};
  if (resources.size() != pipeline.bindings().size()) fail("a resource for every binding");
  DescriptorSet out;
  out.device_ = device_;

  std::vector<VkDescriptorPoolSize> sizes;
  for (const Binding& b : pipeline.bindings()) {
    auto same = std::find_if(sizes.begin(), sizes.end(),
                             [&](const VkDescriptorPoolSize& s) { return s.type == b.type; });
    if (same == sizes.end()) {
      sizes.push_back({b.type, 1});
    } else {
      ++same->descriptorCount;
    }
  }
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = 1;
  pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  pool.pPoolSizes = sizes.data();
  VkResult result = vkCreateDescriptorPool(device_, &pool, nullptr, &out.pool_);
  if (result != VK_SUCCESS) {
    out.pool_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = out.pool_;
  alloc.descriptorSetCount = 1;
  VkDescriptorSetLayout set_layout = pipeline.set_layout();
  alloc.pSetLayouts = &set_layout;
  result = vkAllocateDescriptorSets(device_, &alloc, &out.set_);
  if (result != VK_SUCCESS) return lose(result, label);
  name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET, out.set_, label);

  std::vector<VkDescriptorBufferInfo> buffers(resources.size());
  std::vector<VkDescriptorImageInfo> images(resources.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    auto binding = std::find_if(pipeline.bindings().begin(), pipeline.bindings().end(),
                                [&](const Binding& b) { return b.binding == r.binding; });
    if (binding == pipeline.bindings().end()) fail("a resource for a binding the pipeline lacks");
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = out.set_;
    w.dstBinding = r.binding;
    w.descriptorCount = 1;
    w.descriptorType = binding->type;
    if (auto* buffer = std::get_if<const Buffer*>(&r.what)) {
      buffers[i] = {(*buffer)->handle(), r.offset, r.range};
      w.pBufferInfo = &buffers[i];
    } else {
      images[i] = {VK_NULL_HANDLE, std::get<const Image*>(r.what)->view(),
                   VK_IMAGE_LAYOUT_GENERAL};
      w.pImageInfo = &images[i];
    }
    writes.push_back(w);
  }
  vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0,
                         nullptr);
  return out;
}

GpuResult<CommandBuffer> Device::begin() {
  if (lost_) return Error{"the GPU device was lost"};
  CommandBuffer out;
  out.device_ = device_;
  out.pool_ = pool_;
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkResult result = vkAllocateCommandBuffers(device_, &alloc, &out.buffer_);
  if (result != VK_SUCCESS) {
    out.buffer_ = VK_NULL_HANDLE;
    return lose(result, "allocating a command buffer");
  }
  VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  result = vkBeginCommandBuffer(out.buffer_, &info);
  if (result != VK_SUCCESS) return lose(result, "beginning a command buffer");
  return out;
}

GpuResult<std::uint64_t> Device::submit(CommandBuffer commands) {
  if (lost_) return Error{"the GPU device was lost"};
  VkResult result = vkEndCommandBuffer(commands.handle());
  if (result != VK_SUCCESS) return lose(result, "recording commands");

  VkFence fence = VK_NULL_HANDLE;
  if (!spare_fences_.empty()) {
    fence = spare_fences_.back();
    spare_fences_.pop_back();
    check(vkResetFences(device_, 1, &fence), "vkResetFences");
  } else {
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    result = vkCreateFence(device_, &info, nullptr, &fence);
    if (result != VK_SUCCESS) return lose(result, "creating a fence");
  }
  VkCommandBuffer handle = commands.handle();
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &handle;
  result = vkQueueSubmit(queue_, 1, &submit, fence);
  if (result != VK_SUCCESS) {
    vkDestroyFence(device_, fence, nullptr);
    return lose(result, "submitting GPU work");
  }
  std::uint64_t serial = next_serial_++;
  auto actions = std::exchange(commands.submitted_, {});
  in_flight_.push_back({serial, fence, std::move(commands)});
  for (auto& action : actions) action();
  return serial;
}

void Device::retire_erased(std::shared_ptr<void> holder) {
  if (in_flight_.empty()) return;  // nothing uses it: freed as `holder` goes
  retired_.push_back({last_serial(), std::move(holder)});
}

GpuResult<Done> Device::collect() {
  while (!in_flight_.empty()) {
    InFlight& front = in_flight_.front();
    VkResult result = vkGetFenceStatus(device_, front.fence);
    if (result == VK_NOT_READY) break;
    if (result != VK_SUCCESS) return lose(result, "waiting for the GPU");
    done_serial_ = front.serial;
    spare_fences_.push_back(front.fence);
    in_flight_.pop_front();
  }
  while (!retired_.empty() && retired_.front().serial <= done_serial_) retired_.pop_front();
  if (lost_) return Error{"the GPU device was lost"};
  return Done{};
}

GpuResult<bool> Device::finished(std::uint64_t serial) {
  auto collected = collect();
  if (!collected) return collected.error();
  return serial <= done_serial_;
}

GpuResult<Done> Device::wait(std::uint64_t serial) {
  std::vector<VkFence> fences;
  for (InFlight& f : in_flight_) {
    if (f.serial <= serial) fences.push_back(f.fence);
  }
  if (!fences.empty()) {
    VkResult result = vkWaitForFences(device_, static_cast<std::uint32_t>(fences.size()),
                                      fences.data(), VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) return lose(result, "waiting for the GPU");
  }
  auto collected = collect();
  if (!collected) return collected.error();
  return Done{};
}

}  // namespace nimbrell::gpu
