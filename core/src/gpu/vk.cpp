// The instance and the device: errors, the instance, the device made on the
// device `choose_device` picks, and the objects the device makes.
#include "gpu/vk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fail.h"
#include "base/timing.h"
#include "base/version.h"

namespace nimbrell::gpu {

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The severity bits grow with importance, so one comparison lets warnings and errors through.
// Returning VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it
// fail.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void*) {
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    std::fprintf(stderr, "vulkan: %s\n", data->pMessage);
  }
  return VK_FALSE;
}

// Lists the devices in the driver's order, or nothing when the enumeration fails. The order
// matters to Device::create, which indexes this list with the position of the chosen offer.
std::vector<VkPhysicalDevice> physical_devices(VkInstance instance) {
  std::uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkPhysicalDevice> devices(count);
  // Only negative results are errors. VK_INCOMPLETE is positive and means that a device appeared
  // between the two calls; the devices that fitted are still good, and the resize drops unused
  // entries if there are fewer.
  if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0) return {};
  devices.resize(count);
  return devices;
}

// What the choice needs to know of a device; `usable` asked only of the families
// that compute.
DeviceOffer offer_of(VkPhysicalDevice device, const DeviceChoice& choice) {
  VkPhysicalDeviceProperties p;
  vkGetPhysicalDeviceProperties(device, &p);
  DeviceOffer offer;
  offer.name = p.deviceName;
  offer.type = p.deviceType;
  offer.api_version = p.apiVersion;
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
  for (const VkExtensionProperties& e : extensions) offer.extensions.emplace_back(e.extensionName);
  count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  for (std::uint32_t f = 0; f < count; ++f) {
    FamilyOffer family;
    family.compute = (families[f].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0;
    family.graphics = (families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
    // A family that cannot compute is marked usable without asking, and so is each family when the
    // caller gave no test. Families are pushed in index order, so a position in the offer is also
    // the queue family's index.
    family.usable = !family.compute || !choice.usable || choice.usable(device, f);
    offer.families.push_back(family);
  }
  return offer;
}

}  // namespace

// The macro writes each case and its text from one name, so the two cannot drift apart. The
// returned view points at a string literal and stays valid. Names that are aliases of a listed
// value, such as the KHR form of VK_ERROR_OUT_OF_POOL_MEMORY, cannot be added: the compiler
// rejects duplicate cases.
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

// For calls whose failure is not handed back as an Error. Anything but VK_SUCCESS fails, positive
// codes included: a lost device during a bind gives "vkBindBufferMemory: VK_ERROR_DEVICE_LOST".
void check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return;
  std::string message = what;
  message += ": ";
  message += result_name(result);
  fail(message);
}

// Builds a pass with one colour attachment and one subpass. The final layout also picks the
// dependency: a transfer source is synchronised with the copy that follows, and other layouts with
// the image acquisition that comes before.
RenderPass colour_render_pass(VkDevice device, VkFormat format, VkImageLayout final_layout) {
  VkAttachmentDescription colour{};
  colour.format = format;
  colour.samples = VK_SAMPLE_COUNT_1_BIT;
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Undefined lets the driver discard the old pixels, which is fine because the attachment is
  // cleared on load. A pass that loaded earlier contents would need the image's real layout here.
  colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  colour.finalLayout = final_layout;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkSubpassDependency dependency{};
  // Vulkan's implicit dependency at the end of a pass makes no later stage wait. Without this one,
  // a copy could read the image before the colour writes and the change to the final layout are
  // done.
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
    // Source and destination name the same stage so that the layout change at the start of the
    // pass falls in line behind the semaphore wait. That holds only if the submission waits for
    // its semaphore at a stage mask that includes colour output.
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
  return RenderPass(device, render_pass);
}

// Words a failure for the caller to return. Running out of device memory while making "layers"
// gives "out of GPU memory (layers)"; codes without their own sentence fall back to the name from
// result_name. It has no effect on the device's state: Device::lose adds that.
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
  // The object exists before any Vulkan handle does, so an early return below destroys it half
  // built. The destructor therefore tests each handle, and a failed creation must leave a null one
  // behind.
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
  // Asking for an extension the loader lacks would make vkCreateInstance fail, so debug utils are
  // added only where offered. The caller's own extensions are passed on without this test, and a
  // missing one surfaces as an error from the creation.
  if (offered(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
    wanted.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    self->debug_utils_ = true;
  }

  std::vector<const char*> layers;
#ifndef NDEBUG
  // Builds with NDEBUG leave this out and pass no layers. In the others the validation layer is
  // optional: where it is not installed the instance is made without it.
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
  // The highest Vulkan version the program means to use. A loader that knows only 1.0 answers it
  // with VK_ERROR_INCOMPATIBLE_DRIVER, which is reported below as no driver found.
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
    // These four results share one message, so a missing extension or layer reads the same to the
    // user as a missing driver.
    if (result == VK_ERROR_EXTENSION_NOT_PRESENT || result == VK_ERROR_LAYER_NOT_PRESENT ||
        result == VK_ERROR_INITIALIZATION_FAILED || result == VK_ERROR_INCOMPATIBLE_DRIVER) {
      return Error{"no Vulkan driver was found"};
    }
    return error_of(result, "creating the Vulkan instance");
  }

  // The messenger needs the validation layer as well as the extension, so in a build with NDEBUG
  // none is made. Its functions belong to an extension and are not exported by the loader, so
  // their addresses are looked up by name, here and in the destructor.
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

// The messenger is a child of the instance and has to go first. Either handle may be null when
// create() stopped early or made no messenger.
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
  // An unset variable gives a null pointer, from which a std::string must not be built.
  return value ? value : "";
}

// The names are the same deviceName strings that offer_of puts into the offers the choice is made
// from. The list is empty when the devices cannot be enumerated.
std::vector<std::string> device_names(const Instance& instance) {
  std::vector<std::string> names;
  for (VkPhysicalDevice device : physical_devices(instance.handle())) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(device, &p);
    names.emplace_back(p.deviceName);
  }
  return names;
}

// --- Device ---------------------------------------------------------------------

GpuResult<std::shared_ptr<Device>> Device::create_default() {
  auto instance = Instance::create();
  if (!instance) return instance.error();
  timing_mark("instance created");
  // The instance moves into the device, which keeps it alive. The mark after this line is set
  // whether or not the creation succeeded.
  auto device = create(std::move(instance.value()));
  timing_mark("device created");
  return device;
}

GpuResult<std::shared_ptr<Device>> Device::create(std::shared_ptr<Instance> instance,
                                                  const DeviceChoice& choice) {
  // Creation goes in order of dependence: choose a physical device, make the logical device with
  // one queue, then the command pool, the pipeline cache and the naming function. An early return
  // destroys self, whose destructor copes with a device that was not made.
  std::shared_ptr<Device> self(new Device(std::move(instance)));
  VkInstance vk_instance = self->instance_->handle();

  std::vector<VkPhysicalDevice> all = physical_devices(vk_instance);
  std::vector<DeviceOffer> offers;
  // One offer for each device and in the same order, so the chosen index fits both lists.
  // Filtering one of them alone would select the wrong device.
  for (VkPhysicalDevice candidate : all) offers.push_back(offer_of(candidate, choice));
  DeviceNeeds needs{choice.name, choice.graphics,
                    std::vector<std::string>(choice.extensions.begin(), choice.extensions.end())};
  auto chosen = choose_device(offers, needs);
  if (!chosen) return Error{chosen.error()};
  self->physical_ = all[chosen.value().device];
  self->family_ = chosen.value().family;
  vkGetPhysicalDeviceProperties(self->physical_, &self->properties_);
  vkGetPhysicalDeviceMemoryProperties(self->physical_, &self->memory_);

  // The create info holds only a pointer to this value, so it has to live until vkCreateDevice
  // returns.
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
    // The destructor takes a non-null handle for a live device to wait on and destroy, so a failed
    // creation must leave null.
    self->device_ = VK_NULL_HANDLE;
    return error_of(result, "creating the Vulkan device");
  }
  vkGetDeviceQueue(self->device_, self->family_, 0, &self->queue_);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // The reset flag allows a single command buffer to be recorded again; without it only the whole
  // pool could be reset. The transient flag tells the driver that the buffers are short-lived.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT |
               VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool.queueFamilyIndex = self->family_;
  result = vkCreateCommandPool(self->device_, &pool, nullptr, &self->pool_);
  if (result != VK_SUCCESS) return error_of(result, "creating the command pool");
  self->pipeline_cache_ =
      PipelineCache::open(self->device_, self->properties_, choice.cache_folder);

  // The function comes from an instance extension. Where that is not enabled the pointer is left
  // unset, and name_raw turns into a no-op.
  if (self->instance_->has_debug_utils()) {
    self->set_name_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetDeviceProcAddr(self->device_, "vkSetDebugUtilsObjectNameEXT"));
  }
  return self;
}

// Teardown runs against the order of creation. Waiting for the queue comes first because fences
// and retired objects may not be destroyed while submitted work uses them, and whatever belongs to
// the device must be gone before vkDestroyDevice. If create() failed before the device was made,
// both handles are null and nothing here runs.
Device::~Device() {
  if (device_) {
    vkDeviceWaitIdle(device_);  // a lost device returns at once; nothing to report here
    for (InFlight& f : in_flight_) vkDestroyFence(device_, f.fence, nullptr);
    in_flight_.clear();
    // Members are destroyed only after this body, when the device is gone already. The lists are
    // emptied by hand so that what they hold is released in time.
    retired_.clear();
    for (VkFence fence : spare_fences_) vkDestroyFence(device_, fence, nullptr);
    pipeline_cache_.save();
    // Assigning an empty cache releases the old one now, after it was saved and while its device
    // still exists.
    pipeline_cache_ = PipelineCache();
  }
  if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
  if (device_) vkDestroyDevice(device_, nullptr);
}

// Attaches a label for debugging tools. The view need not end in a zero byte, which Vulkan
// requires, so it is copied to a string that lives through the call. The result is ignored, since
// a missing name changes nothing in how the object works.
void Device::name_raw(VkObjectType type, std::uint64_t handle, std::string_view label) const {
  if (!set_name_ || label.empty()) return;
  std::string name(label);
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name.c_str();
  set_name_(device_, &info);
}

// Passes a failure on through error_of and remembers a lost device, after which the functions that
// make buffers, images, pipelines and descriptor sets return an error at once. Other failures,
// such as running out of memory, leave the device usable.
Error Device::lose(VkResult result, std::string_view what) {
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return error_of(result, what);
}

// Picks a memory type and allocates from it. The two flags are written only on success and
// describe the type that was picked, not the use asked for: device memory can turn out to be
// visible to the host, as on GPUs that share the system's memory.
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
    // The 0 asks for no property at all, so any type the resource allows will do when none is
    // local to the device. Upload and readback never drop the visible bit, because the host has to
    // reach their memory.
    case Memory::device: wanted = {local, 0}; break;
    case Memory::upload: wanted = {local | visible | coherent_bit, visible | coherent_bit, visible}; break;
    case Memory::readback: wanted = {visible | cached, visible}; break;
  }
  // Preferences are the outer loop, so a better match at a high index beats a weaker one at a low
  // index. If type 1 is visible and coherent and type 2 is local as well, an upload takes type 2
  // in the first round; without type 2 it takes type 1 in the second.
  for (F flags : wanted) {
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
      // Bit i stands for memory type i: a mask of binary 0110 allows types 1 and 2 only.
      if (!(needs.memoryTypeBits & (1u << i))) continue;
      F have = memory_.memoryTypes[i].propertyFlags;
      if ((have & flags) != flags) continue;
      // Vulkan forbids asking for more than the whole heap, so this is answered before the call.
      // It compares with the heap's total size, not with what is free, and ends the search without
      // trying another type, as a failed allocation does.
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

// Makes a buffer with its own memory and, where the host can see that memory, maps it for good and
// fills it. Vulkan requires a size above 0. Creation, allocation and mapping failures come back as
// an Error, while a failed bind or flush goes through check().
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
  // Decided by the memory type found, not by the use. Contents for Memory::device are thus
  // accepted on some machines and end in fail() on others; Memory::upload is always visible, so
  // contents belong there.
  if (host_visible) {
    void* pointer = nullptr;
    result = vkMapMemory(device_, out.memory_, 0, VK_WHOLE_SIZE, 0, &pointer);
    if (result != VK_SUCCESS) return lose(result, label);
    out.mapped_ = static_cast<std::byte*>(pointer);
    // Contents longer than the buffer are cut and shorter ones padded: for a size of 64, 48 bytes
    // are copied and 16 zeroed, and of 80 bytes the first 64 are copied.
    std::size_t n = std::min<std::size_t>(contents.size(), size);
    // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (n) std::memcpy(out.mapped_, contents.data(), n);
    // A readback buffer is left as it is past the copied bytes, so its contents are undefined
    // until the GPU has written them.
    if (memory != Memory::readback) std::memset(out.mapped_ + n, 0, size - n);
    // Without coherent memory the device may not see the host's writes until they are flushed.
    // Flushing the whole mapping avoids rounding the range to the device's atom size.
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

// Makes a 2D image with its own device memory and one view of it. The image starts in the
// undefined layout and has to be moved to VK_IMAGE_LAYOUT_GENERAL before a shader uses it, since
// that is the layout descriptor_set writes down.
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
               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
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
  // Required by allocate() but not used: an image with optimal tiling has no layout the host could
  // read, so it is never mapped.
  bool host_visible = false, coherent = false;
  auto allocated = allocate(needs, Memory::device, label, &host_visible, &coherent);
  if (!allocated) return allocated.error();
  out.memory_ = allocated.value();
  check(vkBindImageMemory(device_, out.image_, out.memory_, 0), "vkBindImageMemory");

  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  // The image must be bound to its memory before a view is made of it, hence the place after the
  // bind.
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

// Builds the set layout, the pipeline layout and the pipeline from one list of bindings, which has
// to match what the shader declares in set 0. A null specialization keeps the shader's own
// constants.
GpuResult<ComputePipeline> Device::compute_pipeline(std::string_view label,
                                                    std::span<const std::uint32_t> spirv,
                                                    std::span<const Binding> bindings,
                                                    const VkSpecializationInfo* specialization) {
  if (lost_) return Error{"the GPU device was lost"};
  ComputePipeline out;
  out.device_ = device_;
  // Kept as a copy because descriptor_set later looks up each binding's type here, when the
  // caller's span may be gone.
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
  // Vulkan wants bytes here, not words: 100 words are 400 bytes.
  module_info.codeSize = spirv.size_bytes();
  module_info.pCode = spirv.data();
  VkShaderModule module = VK_NULL_HANDLE;
  result = vkCreateShaderModule(device_, &module_info, nullptr, &module);
  if (result != VK_SUCCESS) return lose(result, label);

  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  // The entry point's name inside the SPIR-V, which is "main" for each EntryModule; the module's
  // own name, such as "render_main", would not be found.
  info.stage.pName = "main";
  info.stage.pSpecializationInfo = specialization;
  info.layout = out.layout_;
  result = vkCreateComputePipelines(device_, pipeline_cache_.handle(), 1, &info, nullptr,
                                    &out.pipeline_);
  // Destroyed before the result is looked at, so success and failure both release it.
  vkDestroyShaderModule(device_, module, nullptr);  // the pipeline no longer needs it
  if (result != VK_SUCCESS) {
    out.pipeline_ = VK_NULL_HANDLE;
    return lose(result, label);
  }
  name_object(VK_OBJECT_TYPE_PIPELINE, out.pipeline_, label);
  // The test avoids putting the text together when nobody is timing.
  if (timing_enabled()) timing_mark("pipeline " + std::string(label) + " created");
  return out;
}

// Allocates one set from a pool of its own and points it at the resources. The set only refers to
// the buffers and images, so they must outlive the GPU work that uses it.
GpuResult<DescriptorSet> Device::descriptor_set(std::string_view label,
                                                const ComputePipeline& pipeline,
                                                std::span<const Resource> resources) {
  if (lost_) return Error{"the GPU device was lost"};
  if (resources.size() != pipeline.bindings().size()) fail("a resource for every binding");
  DescriptorSet out;
  out.device_ = device_;

  // Counts the descriptors of each type so the pool holds just what this set needs. The bindings
  // of render_main give three entries: one uniform buffer, three storage buffers and one storage
  // image.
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

  // Sized up front because the writes below keep pointers to the elements. Growing these vectors
  // inside the loop could move them and leave earlier pointers dangling.
  std::vector<VkDescriptorBufferInfo> buffers(resources.size());
  std::vector<VkDescriptorImageInfo> images(resources.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    // Matched by binding number, so the resources may come in any order. The descriptor type is
    // taken from the pipeline, which keeps it in step with the set layout.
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
      // A storage image needs no sampler, hence the null handle.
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

}  // namespace nimbrell::gpu
