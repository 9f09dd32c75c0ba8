// Our thin layer over Vulkan: exactly what the renderer needs, each Vulkan object
// held by one move-only owner that releases it in its destructor.
//
// Errors a user can meet (no driver, no device, out of memory, a lost device) come
// back as `Error` values; any other failing call stops the program through
// `check` with the call's name. Everything here runs on one thread.
//
// Where it lives: the instance, the device and what it makes in vk.cpp; which
// device is taken in device_choice (a pure function); the owners' moves and
// releases in owners.cpp, with the one-call graphics objects in owned.h; the
// command buffer's recording and the device's submission in commands.cpp.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "gpu/device_choice.h"
#include "gpu/owned.h"
#include "gpu/pipeline_cache.h"

namespace nimbrell::gpu {

// A failure the caller meets as a value: a one-line message for the user.
struct Error {
  std::string message;
};

template <typename T>
using GpuResult = Result<T, Error>;

// Stops the program with "{what}: {result}" unless `result` is VK_SUCCESS. For the
// calls whose failure ordinary use never meets.
void check(VkResult result, const char* what);

// A render pass with one colour attachment, cleared and stored, that ends in
// `final_layout`: VK_IMAGE_LAYOUT_PRESENT_SRC_KHR for a swapchain image, whose
// previous presentation the pass waits for, or
// VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL for an image copied out afterwards.
RenderPass colour_render_pass(VkDevice device, VkFormat format, VkImageLayout final_layout);

// An owned object made by `create` (vkCreateFence, vkCreateSampler, …) from
// `info`, for the objects whose failure ordinary use never meets: stops through
// `check` with `what` otherwise.
template <typename O, typename Info, typename H>
O make_owned(VkDevice device,
             VkResult (*create)(VkDevice, const Info*, const VkAllocationCallbacks*, H*),
             const Info& info, const char* what) {
  H handle{};
  check(create(device, &info, nullptr, &handle), what);
  return O(device, handle);
}

// The enumerator's name, "VK_ERROR_DEVICE_LOST".
std::string_view result_name(VkResult result);

// The error value for a result that a user can meet: out of host or device
// memory, a lost device, no driver; `what` names the object or the step.
Error error_of(VkResult result, std::string_view what);

class Device;

// The Vulkan instance, with the validation layer and a debug messenger in debug
// builds when the layer is installed.
class Instance {
 public:
  // `extensions` are instance extensions the caller needs beyond ours (a window
  // system's surface extensions). Fails when no Vulkan driver is present.
  static GpuResult<std::shared_ptr<Instance>> create(std::span<const char* const> extensions = {});

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();

  VkInstance handle() const { return instance_; }
  bool has_debug_utils() const { return debug_utils_; }
  bool validating() const { return validating_; }

 private:
  Instance() = default;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  bool debug_utils_ = false;
  bool validating_ = false;
};

// What a device must offer to be chosen (`choose_device` decides).
struct DeviceChoice {
  // Part of the device's name, case-insensitive; empty takes the best device. By
  // default the value of the environment variable NIMBRELL_GPU.
  std::string name = default_name();
  // Whether a queue family of a device can serve the caller (for instance: can it
  // present to a window). Families without compute are never considered.
  std::function<bool(VkPhysicalDevice, std::uint32_t family)> usable;
  // Whether the family must draw as well (a window's interface), not only compute.
  bool graphics = false;
  // Device extensions the caller needs (a swapchain).
  std::vector<const char*> extensions;
  // The folder of the compiled pipelines kept between runs (gpu/pipeline_cache);
  // empty keeps none on disk.
  std::filesystem::path cache_folder = pipeline_cache_folder();

  static std::string default_name();
};

// Names of the devices Vulkan lists, in its order.
std::vector<std::string> device_names(const Instance& instance);

enum class Memory : std::uint8_t {
  device,    // for the GPU alone; host-visible when the device offers it cheaply
  upload,    // written by the CPU before submission (parameters, layers, palette)
  readback,  // read by the CPU after the GPU wrote it
};

// A buffer and its memory; mapped for as long as it lives when its memory is
// host-visible.
class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&& other) noexcept { *this = std::move(other); }
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { reset(); }

  VkBuffer handle() const { return buffer_; }
  VkDeviceSize size() const { return size_; }
  // The mapped bytes, or empty when the memory is not host-visible.
  std::span<std::byte> mapped() const { return {mapped_, mapped_ ? size_ : 0}; }
  // Makes the GPU's writes visible to the mapped bytes (a no-op on coherent memory).
  void invalidate() const;
  explicit operator bool() const { return buffer_ != VK_NULL_HANDLE; }

 private:
  friend class Device;
  void reset();
  VkDevice device_ = VK_NULL_HANDLE;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkDeviceSize size_ = 0;
  std::byte* mapped_ = nullptr;
  bool coherent_ = true;
};

// A two-dimensional rgba16float image used as a storage image, a copy source or
// destination and a sampled image, with its view. It starts in the undefined layout; `layout` tracks what the
// command buffers recorded so far left it in.
class Image {
 public:
  static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

  Image() = default;
  Image(Image&& other) noexcept { *this = std::move(other); }
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { reset(); }

  VkImage handle() const { return image_; }
  VkImageView view() const { return view_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  explicit operator bool() const { return image_ != VK_NULL_HANDLE; }

 private:
  friend class Device;
  void reset();
  VkDevice device_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// One binding of a compute shader's descriptor set 0.
struct Binding {
  std::uint32_t binding;
  VkDescriptorType type;  // uniform buffer, storage buffer or storage image
  bool operator==(const Binding&) const = default;
};

// What a descriptor set binds at one binding: a buffer (from `offset`, `range`
// bytes, by default all of it) or an image view.
struct Resource {
  std::uint32_t binding;
  std::variant<const Buffer*, const Image*> what;
  VkDeviceSize offset = 0;
  VkDeviceSize range = VK_WHOLE_SIZE;
};

// A compute pipeline with its descriptor set layout (set 0, the given bindings)
// and its pipeline layout.
class ComputePipeline {
 public:
  ComputePipeline() = default;
  ComputePipeline(ComputePipeline&& other) noexcept { *this = std::move(other); }
  ComputePipeline& operator=(ComputePipeline&& other) noexcept;
  ComputePipeline(const ComputePipeline&) = delete;
  ComputePipeline& operator=(const ComputePipeline&) = delete;
  ~ComputePipeline() { reset(); }

  VkPipeline handle() const { return pipeline_; }
  VkPipelineLayout layout() const { return layout_; }
  VkDescriptorSetLayout set_layout() const { return set_layout_; }
  std::span<const Binding> bindings() const { return bindings_; }
  explicit operator bool() const { return pipeline_ != VK_NULL_HANDLE; }

 private:
  friend class Device;
  void reset();
  VkDevice device_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  std::vector<Binding> bindings_;
};

// A descriptor set with the pool it came from (one set a pool).
class DescriptorSet {
 public:
  DescriptorSet() = default;
  // Adopts a set together with the pool it was allocated from.
  DescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSet set)
      : device_(device), pool_(pool), set_(set) {}
  DescriptorSet(DescriptorSet&& other) noexcept { *this = std::move(other); }
  DescriptorSet& operator=(DescriptorSet&& other) noexcept;
  DescriptorSet(const DescriptorSet&) = delete;
  DescriptorSet& operator=(const DescriptorSet&) = delete;
  ~DescriptorSet() { reset(); }

  VkDescriptorSet handle() const { return set_; }
  explicit operator bool() const { return set_ != VK_NULL_HANDLE; }

 private:
  friend class Device;
  void reset();
  VkDevice device_ = VK_NULL_HANDLE;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkDescriptorSet set_ = VK_NULL_HANDLE;
};

// A primary command buffer being recorded, with the barriers WebGPU would insert
// between the operations it records. Submit it with `Device::submit`.
class CommandBuffer {
 public:
  CommandBuffer() = default;
  CommandBuffer(CommandBuffer&& other) noexcept { *this = std::move(other); }
  CommandBuffer& operator=(CommandBuffer&& other) noexcept;
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;
  ~CommandBuffer() { reset(); }

  VkCommandBuffer handle() const { return buffer_; }

  // Fills a whole buffer with zeros, made visible to later compute work.
  void zero(const Buffer& buffer);
  // Writes `bytes` into the buffer from offset 0 in the commands' order: after the
  // work recorded before it, before the dispatches recorded after it (which wait
  // for transfer writes). At most 65,536 bytes, a multiple of 4; nothing when
  // empty. The bytes are copied now.
  void update(const Buffer& buffer, std::span<const std::byte> bytes);
  // Makes the compute writes to `image` visible to a later render pass's fragment
  // shader that samples it in the general layout, as the blit does; an image a
  // copy read last goes back to the general layout after the copy.
  void compute_to_fragment(Image& image);
  // Overwrites the whole image with `from`'s texels (rgba16float, rows packed
  // from the top) once earlier fragment reads of it are done, and makes them
  // visible to a later render pass's fragment shader that samples it in the
  // general layout. `from` must hold width × height × 8 bytes.
  void upload_image(const Buffer& from, Image& image);
  // Binds the pipeline and the set and dispatches x × y × z workgroups. The
  // dispatch first waits for every earlier compute or transfer write (in this
  // or an earlier submission) and moves `targets` into the general layout.
  void dispatch(const ComputePipeline& pipeline, const DescriptorSet& set,
                std::span<Image* const> targets, std::uint32_t x, std::uint32_t y,
                std::uint32_t z = 1);
  // Copies the whole image into `buffer` at offset 0 with rows `row_bytes` apart,
  // after the compute writes to it, and makes the copy visible to the host.
  void copy_to_buffer(Image& image, const Buffer& buffer, std::uint32_t row_bytes);
  // Makes earlier compute writes to storage buffers visible to the host.
  void compute_to_host();
  // Copies all of `from` into `to` at offset 0 after the compute writes to it,
  // and makes the copy visible to the host.
  void copy_buffer_to_host(const Buffer& from, const Buffer& to);

  // Runs `action` when `Device::submit` has handed these commands to the queue,
  // in the order the actions were added, and never when the submission fails or
  // the buffer is dropped unsubmitted: for state that must describe what the
  // GPU was really given (the heightmap cache) and for objects to retire only
  // once the submission that uses them exists.
  void on_submitted(std::function<void()> action) { submitted_.push_back(std::move(action)); }

 private:
  friend class Device;
  void reset();
  VkDevice device_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer buffer_ = VK_NULL_HANDLE;
  std::vector<std::function<void()>> submitted_;
};

// The physical device, the logical device, its one queue, and what is in flight:
// every submission's fence, and the objects that submitted work still uses (the
// deletion list), freed once their submission's fence has signalled.
class Device {
 public:
  static GpuResult<std::shared_ptr<Device>> create(std::shared_ptr<Instance> instance,
                                                    const DeviceChoice& choice = {});
  // The usual start: an instance of our own and the device `DeviceChoice` picks.
  static GpuResult<std::shared_ptr<Device>> create_default();

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Waits for the GPU to finish, saves the pipeline cache, then frees everything.
  ~Device();

  VkDevice handle() const { return device_; }
  VkPhysicalDevice physical() const { return physical_; }
  VkQueue queue() const { return queue_; }
  std::uint32_t queue_family() const { return family_; }
  const Instance& instance() const { return *instance_; }
  const VkPhysicalDeviceProperties& properties() const { return properties_; }
  std::string_view name() const { return properties_.deviceName; }
  bool lost() const { return lost_; }
  // The compiled pipelines every pipeline this device makes goes through.
  const PipelineCache& pipeline_cache() const { return pipeline_cache_; }
  // Writes the pipeline cache to its file when it holds what the file does not
  // (the destructor does too); returns whether it wrote.
  bool save_pipeline_cache() { return pipeline_cache_.save(); }

  // A buffer labelled `label` for `usage`, filled with `contents` when given (the
  // rest zero; only for host-visible memory: upload and readback).
  GpuResult<Buffer> buffer(std::string_view label, VkDeviceSize size, VkBufferUsageFlags usage,
                           Memory memory, std::span<const std::byte> contents = {});
  GpuResult<Image> storage_image(std::string_view label, std::uint32_t width,
                                 std::uint32_t height);
  // A pipeline from SPIR-V words whose entry point is "main", its set 0 laid out
  // with `bindings`, its specialization constants set from `specialization` when
  // given (read during the call only; an entry for a constant the module lacks is
  // ignored).
  GpuResult<ComputePipeline> compute_pipeline(
      std::string_view label, std::span<const std::uint32_t> spirv,
      std::span<const Binding> bindings, const VkSpecializationInfo* specialization = nullptr);
  // A descriptor set for the pipeline's set 0; `resources` names one resource for
  // each of the pipeline's bindings.
  GpuResult<DescriptorSet> descriptor_set(std::string_view label, const ComputePipeline& pipeline,
                                          std::span<const Resource> resources);
  GpuResult<CommandBuffer> begin();

  // Ends and submits the commands with a fence of their own; returns the
  // submission's serial number (1, 2, …), then runs the buffer's `on_submitted`
  // actions (last_serial() is already this submission's). The command buffer is
  // freed when the submission is done.
  GpuResult<std::uint64_t> submit(CommandBuffer commands);

  // Keeps `object` alive until everything submitted so far is done (or, when
  // nothing is in flight, frees it now).
  template <typename T>
  void retire(T&& object) {
    auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(object));
    retire_erased(std::move(holder));
  }

  // Whether submission `serial` is done; never waits. Frees what finished work
  // held. A lost device is an error.
  GpuResult<bool> finished(std::uint64_t serial);
  // Waits until submission `serial` is done (for the command-line tools and tests).
  GpuResult<Done> wait(std::uint64_t serial);

  // Serial of the last submission (0 before the first).
  std::uint64_t last_serial() const { return next_serial_ - 1; }

  // Names the object for debuggers when the debug-utils extension is there.
  template <typename H>
  void name_object(VkObjectType type, H handle, std::string_view label) const {
    name_raw(type, (std::uint64_t)handle, label);
  }

 private:
  explicit Device(std::shared_ptr<Instance> instance) : instance_(std::move(instance)) {}
  void retire_erased(std::shared_ptr<void> holder);
  void name_raw(VkObjectType type, std::uint64_t handle, std::string_view label) const;
  // Checks fences in submission order, freeing finished work; returns an error
  // once the device is lost.
  GpuResult<Done> collect();
  GpuResult<VkDeviceMemory> allocate(const VkMemoryRequirements& needs, Memory memory,
                                     std::string_view label, bool* host_visible,
                                     bool* coherent);
  Error lose(VkResult result, std::string_view what);

  struct InFlight {
    std::uint64_t serial;
    VkFence fence;
    CommandBuffer commands;
  };
  struct Retired {
    std::uint64_t serial;
    std::shared_ptr<void> object;
  };

  std::shared_ptr<Instance> instance_;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t family_ = 0;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  PipelineCache pipeline_cache_;
  std::deque<InFlight> in_flight_;
  std::deque<Retired> retired_;
  std::vector<VkFence> spare_fences_;
  std::uint64_t next_serial_ = 1;
  std::uint64_t done_serial_ = 0;  // every submission up to this one is done
  bool lost_ = false;
  PFN_vkSetDebugUtilsObjectNameEXT set_name_ = nullptr;
};

}  // namespace nimbrell::gpu
