// Recording and submission: the commands a CommandBuffer records with the
// barriers WebGPU would insert, and the device's queue, fences and deletion list.
#include "gpu/vk.h"

#include "base/fail.h"

namespace nimbrell::gpu {
namespace {

// A barrier on the whole colour image, moving it from `from` to `to`.
VkImageMemoryBarrier image_barrier(VkImage image, VkAccessFlags src, VkAccessFlags dst,
                                   VkImageLayout from, VkImageLayout to) {
  // Covers mip level 0 and array layer 0 alone. Both queue families are ignored, so the barrier
  // orders access and changes the layout but hands no ownership to another queue family.
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = src;
  b.dstAccessMask = dst;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return b;
}

}  // namespace

// --- Recording ------------------------------------------------------------------

void CommandBuffer::zero(const Buffer& buffer) {
  // The fill writes 32-bit words, so with VK_WHOLE_SIZE a buffer whose size is not a multiple of 4
  // keeps its last one to three bytes as they were.
  vkCmdFillBuffer(buffer_, buffer.handle(), 0, VK_WHOLE_SIZE, 0);
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  // Makes the zeros visible to compute shaders that read or add to the buffer later in the queue;
  // without it a dispatch could start before the fill ends.
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0,
                       nullptr);
}

// Writes from the buffer's start. vkCmdUpdateBuffer copies the bytes into the command buffer while
// recording, so the caller may free or change them once this returns. No barrier follows the write
// here: the one that dispatch records first takes in transfer writes.
void CommandBuffer::update(const Buffer& buffer, std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  // Vulkan's own limits for vkCmdUpdateBuffer: 65536 bytes pass, while 65540 or 6 do not. It also
  // refuses a size of 0, hence the early return above.
  if (bytes.size() > 65536 || bytes.size() % 4 != 0) {
    fail("a buffer update of at most 65536 bytes, in whole words");
  }
  // After the earlier work that wrote or read the buffer, as a queue write would be.
  VkMemoryBarrier before{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  before.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  before.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  vkCmdPipelineBarrier(buffer_,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &before, 0, nullptr, 0, nullptr);
  vkCmdUpdateBuffer(buffer_, buffer.handle(), 0, bytes.size(), bytes.data());
}

// Records one compute pass: a barrier, the pipeline with its set at index 0, then the dispatch.
// `targets` names the images that must be in the general layout for the pass. x, y and z count
// workgroups, not pixels: a shader with 8 by 8 groups covers 1920 columns with x = 240.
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
    // An image already in the general layout needs no transition, and the global memory barrier
    // orders its texels. An image listed twice gets one transition, as the first visit has updated
    // its layout.
    if (image->layout == VK_IMAGE_LAYOUT_GENERAL) continue;
    layouts.push_back(image_barrier(image->handle(), 0,
                                    VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT,
                                    image->layout, VK_IMAGE_LAYOUT_GENERAL));
    // The tracked layout changes at recording time, before the GPU has done anything. Command
    // buffers that share an image must therefore be submitted in the order they were recorded, or
    // a later barrier names the wrong old layout.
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

// Copies the whole image out for the CPU to read. `row_bytes` is the distance between rows in the
// buffer, a multiple of 8 and at least 8 times the width. The image is left in the transfer source
// layout; dispatch or compute_to_fragment brings it back to the general one.
void CommandBuffer::copy_to_buffer(Image& image, const Buffer& buffer, std::uint32_t row_bytes) {
  VkImageMemoryBarrier before =
      image_barrier(image.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                    image.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &before);
  image.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  // Padded rows work through this: an image 30 texels wide has 240 bytes a row, and with
  // `row_bytes` 256 the row length is 32 texels, so two texels at each row's end are skipped.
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
  // Makes the copied bytes visible to the host, but does not make the CPU wait: the caller must
  // still see the submission finished before it reads the buffer.
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                       nullptr, 1, &after, 0, nullptr);
}

// Hands an image from a compute pass to a fragment shader that samples it. The barrier is recorded
// even when the layout is already general, because the draw must still wait for the compute
// writes. The transfer stage is in the source so that the layout change also waits for a
// copy_to_buffer before it.
void CommandBuffer::compute_to_fragment(Image& image) {
  VkImageMemoryBarrier barrier =
      image_barrier(image.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                    image.layout, VK_IMAGE_LAYOUT_GENERAL);
  vkCmdPipelineBarrier(buffer_,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
  image.layout = VK_IMAGE_LAYOUT_GENERAL;
}

// Fills the whole image from the start of `from` and leaves it in the general layout, ready for
// fragment shaders. The first barrier waits for earlier draws that still sample the image, so that
// they do not see half-replaced texels.
void CommandBuffer::upload_image(const Buffer& from, Image& image) {
  // The old texels are not kept: the copy replaces all of them.
  VkImageMemoryBarrier before =
      image_barrier(image.handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &before);
  // The row length and image height stay 0, which tells Vulkan that the rows are tightly packed:
  // unlike copy_to_buffer, there is no padding between them.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {image.width(), image.height(), 1};
  vkCmdCopyBufferToImage(buffer_, from.handle(), image.handle(),
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  VkImageMemoryBarrier after =
      image_barrier(image.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &after);
  image.layout = VK_IMAGE_LAYOUT_GENERAL;
}

// For buffers in host-visible memory that a shader writes directly, with no copy between. As with
// the copies, the CPU must also wait for the submission before it reads.
void CommandBuffer::compute_to_host() {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                       0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Copies all of `from` to the start of `to`, which must be at least as large. The barrier before
// it waits for compute and transfer writes to the source; the one after makes the copy visible to
// the host.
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

// --- Submission -----------------------------------------------------------------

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

// Ends and queues the commands, and returns the serial that finished and wait take. The command
// buffer is consumed, also on failure. Serials rise by one for each successful submission, so a
// failed one uses up no number.
GpuResult<std::uint64_t> Device::submit(CommandBuffer commands) {
  if (lost_) return Error{"the GPU device was lost"};
  VkResult result = vkEndCommandBuffer(commands.handle());
  if (result != VK_SUCCESS) return lose(result, "recording commands");

  VkFence fence = VK_NULL_HANDLE;
  if (!spare_fences_.empty()) {
    fence = spare_fences_.back();
    spare_fences_.pop_back();
    // A spare fence comes back from collect still signalled; submitted without a reset, it would
    // not mark the end of the new work.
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
  // The callbacks are taken out before `commands` moves into the in-flight list, which keeps the
  // command buffer alive until its fence signals. They run after that, so they find this
  // submission already in flight, and they do not run at all when submitting fails.
  auto actions = std::exchange(commands.submitted_, {});
  in_flight_.push_back({serial, fence, std::move(commands)});
  for (auto& action : actions) action();
  return serial;
}

// Keeps `holder` alive until the work submitted so far is done, since any of it may still use the
// object. The entry carries the last serial, and collect drops it once that serial has finished.
void Device::retire_erased(std::shared_ptr<void> holder) {
  if (in_flight_.empty()) return;  // nothing uses it: freed as `holder` goes
  retired_.push_back({last_serial(), std::move(holder)});
}

// Polls without blocking. Submissions are checked oldest first and the loop stops at the first
// unfinished one, so done_serial_ means that everything up to it has finished. With 5 and 6
// signalled and 7 still running, it becomes 6, both fences turn spare, and retired objects tagged
// 6 or lower are freed.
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

// Collects first, so the answer reflects the fences as they are now, and a caller that polls this
// also frees retired objects.
GpuResult<bool> Device::finished(std::uint64_t serial) {
  auto collected = collect();
  if (!collected) return collected.error();
  return serial <= done_serial_;
}

// Blocks with no time limit until every submission up to `serial` is done. A serial already
// collected matches no fence and returns without blocking. The collect afterwards moves
// done_serial_ on and frees what was retired.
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
