// A move-only owner for one Vulkan handle that its parent (the device, or the
// instance for a surface) destroys with one call and nothing else: the graphics
// side's render passes, pipelines, samplers, pools, swapchains, views,
// framebuffers, synchronisation objects and the stopwatch's query pool. Objects that hold more (memory, a
// mapping, a layout) have owners of their own in vk.h.
#pragma once

#include <vulkan/vulkan.h>

#include <utility>

namespace nimbrell::gpu {

// Moves a handle out of `from`, leaving the null handle.
template <typename H>
H take(H& from) {
  return std::exchange(from, H{});
}

template <typename Parent, typename Handle,
          void (*Destroy)(Parent, Handle, const VkAllocationCallbacks*)>
class Owned {
 public:
  Owned() = default;
  // Adopts `handle`, made from `parent`; null adopts nothing.
  Owned(Parent parent, Handle handle) : parent_(parent), handle_(handle) {}
  Owned(Owned&& other) noexcept : parent_(other.parent_), handle_(take(other.handle_)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      parent_ = other.parent_;
      handle_ = take(other.handle_);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  Handle handle() const { return handle_; }
  // The handle as an array of one, for create-info fields that take a pointer.
  const Handle* address() const { return &handle_; }
  // Gives the handle up to a caller that frees it another way.
  Handle release() { return take(handle_); }
  void reset() {
    if (handle_ != Handle{}) Destroy(parent_, handle_, nullptr);
    handle_ = Handle{};
  }
  explicit operator bool() const { return handle_ != Handle{}; }

 private:
  Parent parent_{};
  Handle handle_{};
};

using RenderPass = Owned<VkDevice, VkRenderPass, vkDestroyRenderPass>;
using Pipeline = Owned<VkDevice, VkPipeline, vkDestroyPipeline>;  // the blit's graphics pipeline
using PipelineLayout = Owned<VkDevice, VkPipelineLayout, vkDestroyPipelineLayout>;
using DescriptorSetLayout = Owned<VkDevice, VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using DescriptorPool = Owned<VkDevice, VkDescriptorPool, vkDestroyDescriptorPool>;
using Sampler = Owned<VkDevice, VkSampler, vkDestroySampler>;
using ShaderModule = Owned<VkDevice, VkShaderModule, vkDestroyShaderModule>;
using ImageView = Owned<VkDevice, VkImageView, vkDestroyImageView>;
using Framebuffer = Owned<VkDevice, VkFramebuffer, vkDestroyFramebuffer>;
using Fence = Owned<VkDevice, VkFence, vkDestroyFence>;
using Semaphore = Owned<VkDevice, VkSemaphore, vkDestroySemaphore>;
using Swapchain = Owned<VkDevice, VkSwapchainKHR, vkDestroySwapchainKHR>;
using WindowSurface = Owned<VkInstance, VkSurfaceKHR, vkDestroySurfaceKHR>;
using QueryPool = Owned<VkDevice, VkQueryPool, vkDestroyQueryPool>;

}  // namespace nimbrell::gpu
