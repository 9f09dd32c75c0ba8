/*
 * Owns one heightmap on the GPU and records the compute passes that fill it when the terrain's
 * parameters change. With a terrain, the prepare overloads lead to the one taking a Gen, which
 * compares it with the cache, makes the pipelines, uniform and descriptor sets, and only then
 * dispatches. Recording leaves the cache alone; the actions given to on_submitted update it.
 * Siblings share the pipelines through HeightPasses, while buffers and cache belong to one ground.
 * Objects the GPU may still be using go to the device's retire instead of being destroyed on the
 * spot.
 */
#include "gpu/ground.h"

#include <cstring>
#include <span>
#include <tuple>
#include <utility>

#include "base/fail.h"
#include "base/timing.h"
#include "gpu/pack.h"
#include "gpu/shaders.h"

namespace nimbrell::gpu {

namespace {

// The cast comes first so that the product is computed in 64 bits: 2048 × 2048 × 4 bytes =
// 16,777,216.
constexpr VkDeviceSize kHeightsBytes = VkDeviceSize{HEIGHTMAP_SIDE} * HEIGHTMAP_SIDE * sizeof(float);
static_assert(kHeightsBytes == 16'777'216);
constexpr VkDeviceSize kHeightRangeBytes = 16;

// What one generation's passes use, kept until the submission holding them is
// done: the "gen" uniform and a "heightmap" set for each pass.
struct Generation {
  Buffer gen;
  DescriptorSet height;
  DescriptorSet range;
  DescriptorSet shape;
};

}  // namespace

// Held by shared_ptr, so the pipelines last until the last ground using them is gone. `device` is
// filled in by Ground::create after construction.
struct HeightPasses {
  std::shared_ptr<Device> device;
  std::mutex mutex;        // held while the pipelines are made
  ComputePipeline height;  // "height_main"
  ComputePipeline range;   // "range_main"
  ComputePipeline shape;   // "shape_main"

  // Makes the three pipelines unless they are made: only a terrain needs them,
  // and each costs the driver a compile.
  GpuResult<Done> make() {
    // Each ground locks only its own cache, so this lock is what keeps two siblings from making
    // the same pipeline at once. Ground::prepare takes it while holding the cache's mutex; nothing
    // here takes them the other way round.
    std::lock_guard lock(mutex);
    const std::pair<ComputePipeline*, const EntryModule*> made_from[] = {
        {&height, &height_main_module()},
        {&range, &range_main_module()},
        {&shape, &shape_main_module()},
    };
    for (auto [pipeline, module] : made_from) {
      // A call that failed halfway keeps what it made: if shape_main fails, the next call skips
      // the other two and tries only that one.
      if (*pipeline) continue;
      auto pass = device->compute_pipeline(module->name, module->spirv, module->bindings);
      if (!pass) return pass.error();
      *pipeline = std::move(pass.value());
    }
    return Done{};
  }
  // Submitted passes may still use the pipelines.
  ~HeightPasses() {
    if (!device) return;
    device->retire(std::move(height));
    device->retire(std::move(range));
    device->retire(std::move(shape));
  }
};

Ground::Ground(std::shared_ptr<Device> device, std::shared_ptr<HeightPasses> passes)
    : device_(std::move(device)), passes_(std::move(passes)), cache_(std::make_shared<Cache>()) {}

Ground::~Ground() {
  device_->retire(std::move(heights_));
  device_->retire(std::move(height_range_));
}

GpuResult<std::unique_ptr<Ground>> Ground::create(std::shared_ptr<Device> device) {
  auto passes = std::make_shared<HeightPasses>();
  // Copied here, before the next line moves `device` into the Ground.
  passes->device = device;
  std::unique_ptr<Ground> made(new Ground(std::move(device), std::move(passes)));
  auto buffers = made->make_buffers();
  if (!buffers) return buffers.error();
  return made;
}

// The new cache starts with no Gen, so the sibling's first terrain is generated in full even when
// this ground already holds the same map.
GpuResult<std::unique_ptr<Ground>> Ground::sibling() const {
  std::unique_ptr<Ground> made(new Ground(device_, passes_));
  auto buffers = made->make_buffers();
  if (!buffers) return buffers.error();
  return made;
}

GpuResult<Done> Ground::make_buffers() {
  Device& d = *device_;
  // Storage for the shaders, transfer destination for the zero fill, transfer source for
  // read_heights.
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                     VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                     VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  auto heights = d.buffer("heights", kHeightsBytes, storage, Memory::device);
  if (!heights) return heights.error();
  heights_ = std::move(heights.value());
  auto range = d.buffer("height range", kHeightRangeBytes, storage, Memory::device);
  if (!range) return range.error();
  height_range_ = std::move(range.value());
  // Host-visible memory came zero-filled from the device's buffer(); anything else
  // gets a fill before its first use.
  cache_->cleared = !heights_.mapped().empty() && !height_range_.mapped().empty();
  return Done{};
}

// The unnamed lock parameter makes a caller show that it holds the cache's mutex. The submission
// sets `cleared`, so a dropped buffer leaves the fill still due.
void Ground::clear_once(CommandBuffer& commands, const std::lock_guard<std::mutex>&) {
  if (cache_->cleared) return;
  commands.zero(heights_);
  commands.zero(height_range_);
  commands.on_submitted([cache = cache_] {
    std::lock_guard lock(cache->mutex);
    cache->cleared = true;
  });
}

GpuResult<bool> Ground::prepare(CommandBuffer& commands, const kesp::Preset& preset) {
  const Scene sc = scene(preset);
  return prepare(commands, sc.terrain ? std::optional<Gen>(sc.gen) : std::nullopt);
}

GpuResult<bool> Ground::prepare(CommandBuffer& commands, const std::optional<Gen>& terrain) {
  if (terrain) return prepare(commands, *terrain);
  // The cached Gen is left in place, so the same terrain coming back later records nothing.
  std::lock_guard lock(cache_->mutex);
  clear_once(commands, lock);
  return false;
}

GpuResult<bool> Ground::prepare(CommandBuffer& commands, const Gen& gen) {
  if (gen.info.x > HEIGHTMAP_SIDE) fail("a heightmap of at most 2048 texels a side");
  Device& d = *device_;
  std::lock_guard lock(cache_->mutex);
  // A cached Gen implies `cleared`, since one action sets both, so this can return before
  // clear_once.
  if (cache_->gen && *cache_->gen == gen) return false;
  // Made before anything is recorded, so a failed compile leaves `commands` untouched.
  auto made = passes_->make();
  if (!made) return made.error();
  clear_once(commands, lock);

  auto held = std::make_shared<Generation>();
  auto block = d.buffer("gen", sizeof(Gen), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, Memory::upload,
                        std::as_bytes(std::span<const Gen>(&gen, 1)));
  if (!block) return block.error();
  held->gen = std::move(block.value());
  const Resource unranged[] = {
      {BINDING_HEIGHTS_OUT, &heights_},
      {BINDING_GEN, &held->gen},
  };
  const Resource ranged[] = {
      {BINDING_HEIGHTS_OUT, &heights_},
      {BINDING_GEN, &held->gen},
      {BINDING_RANGE, &height_range_},
  };
  const std::tuple<DescriptorSet*, const ComputePipeline*, std::span<const Resource>> sets[] = {
      {&held->height, &passes_->height, unranged},
      {&held->range, &passes_->range, ranged},
      {&held->shape, &passes_->shape, ranged},
  };
  // All three sets exist before the first dispatch, so an error here never leaves part of the
  // passes in `commands`.
  for (auto [set, pipeline, resources] : sets) {
    auto made = d.descriptor_set("heightmap", *pipeline, resources);
    if (!made) return made.error();
    *set = std::move(made.value());
  }

  // One workgroup of 8 × 8 per 64 texels: 256 × 256 over the whole tile. Each
  // dispatch waits for the earlier passes' writes (CommandBuffer::dispatch's
  // compute-to-compute barrier), and so does the sky's dispatch recorded after
  // them: it reads the finished map.
  const std::uint32_t groups = (gen.info.x + HEIGHT_GROUP - 1) / HEIGHT_GROUP;
  commands.dispatch(passes_->height, held->height, {}, groups, groups);
  commands.dispatch(passes_->range, held->range, {}, 1, 1);
  commands.dispatch(passes_->shape, held->shape, {}, groups, groups);
  timing_mark("heightmap passes recorded");

  // Only a submission makes this the map's block; the objects the passes use are
  // retired with that submission.
  commands.on_submitted([cache = cache_, device = &d, held, gen] {
    device->retire(std::move(*held));
    std::lock_guard lock(cache->mutex);
    cache->gen = gen;
    cache->cleared = true;
    ++cache->generations;
  });
  return true;
}

std::optional<Gen> Ground::generated() const {
  std::lock_guard lock(cache_->mutex);
  return cache_->gen;
}

std::uint64_t Ground::generations() const {
  std::lock_guard lock(cache_->mutex);
  return cache_->generations;
}

GpuResult<std::vector<float>> Ground::read_heights() {
  Device& d = *device_;
  auto readback = d.buffer("heights readback", kHeightsBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           Memory::readback);
  if (!readback) return readback.error();
  auto commands = d.begin();
  if (!commands) return commands.error();
  commands->copy_buffer_to_host(heights_, readback.value());
  auto submitted = d.submit(std::move(commands.value()));
  if (!submitted) return submitted.error();
  auto waited = d.wait(submitted.value());
  // A failed wait does not prove that the copy has finished, so the buffer is retired instead of
  // destroyed on return.
  if (!waited) {
    d.retire(std::move(readback.value()));
    return waited.error();
  }
  // Where the memory is not coherent, the host could otherwise read stale data.
  readback->invalidate();
  std::vector<float> out(static_cast<std::size_t>(kHeightsBytes / sizeof(float)));
  std::memcpy(out.data(), readback->mapped().data(), kHeightsBytes);
  return out;
}

}  // namespace nimbrell::gpu
