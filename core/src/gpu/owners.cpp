// The move-only owners of vk.h: moving empties the source, and each releases
// its objects in its destructor, children before their parents.
#include "gpu/vk.h"

namespace nimbrell::gpu {

// Frees what this buffer owns before taking over the other's handles; without the self test,
// assigning a buffer to itself would destroy it.
Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = take(other.device_);
    buffer_ = take(other.buffer_);
    memory_ = take(other.memory_);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, nullptr);
    // Back to true, so invalidate() on the emptied source returns at once.
    coherent_ = std::exchange(other.coherent_, true);
  }
  return *this;
}

void Buffer::reset() {
  // The buffer goes before the memory bound to it. Clearing the members afterwards makes a second
  // reset do nothing.
  if (buffer_) vkDestroyBuffer(device_, buffer_, nullptr);
  if (memory_) vkFreeMemory(device_, memory_, nullptr);  // unmaps implicitly
  buffer_ = VK_NULL_HANDLE;
  memory_ = VK_NULL_HANDLE;
  mapped_ = nullptr;
  size_ = 0;
}

// Makes the GPU's finished writes visible to host reads through the mapping; coherent or unmapped
// memory needs no call. The whole allocation is covered, which avoids aligning a partial range to
// the device's atom size.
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
    // The tracked layout travels with the image, so the new owner goes on from the same recorded
    // state.
    layout = std::exchange(other.layout, VK_IMAGE_LAYOUT_UNDEFINED);
  }
  return *this;
}

void Image::reset() {
  // View, image, memory: each depends on the next.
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
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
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
    // The registered actions move too, so they follow the commands they belong to and none stay
    // with the source.
    submitted_ = std::exchange(other.submitted_, {});
  }
  return *this;
}

void CommandBuffer::reset() {
  // Gives back only the command buffer; its pool is left alone.
  if (buffer_) vkFreeCommandBuffers(device_, pool_, 1, &buffer_);
  buffer_ = VK_NULL_HANDLE;
  submitted_.clear();  // never submitted: what the actions hold goes with them
}

}  // namespace nimbrell::gpu
