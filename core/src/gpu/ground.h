// The ground's heightmap: the "heights" tile (HEIGHTMAP_SIDE² floats, 0 to 1,
// row by row) that the sky shader reads at binding 5, made on the GPU by three
// passes (height_main, range_main, shape_main) whenever the first visible
// terrain's generation block `Gen` changes, and never per frame.
//
// The cache rule. `generated()` is the `Gen` whose passes were last handed to the
// queue, so it always names what the map holds once the queue has run that far:
// - `prepare` records the passes into the caller's command buffer and registers
//   "the cache is this Gen" with the buffer's `on_submitted`; the cache changes
//   only when `Device::submit` succeeds with that buffer.
// - A buffer dropped unsubmitted (a preview frame skipped, a failed submission,
//   an export stopped before submitting) leaves the cache as it was, so the next
//   `prepare` records the passes again.
// - Two recordings pending at once (the preview's frame and an export face) each
//   set the cache as they are submitted: the last one submitted is the last one
//   the GPU runs, and the cache ends naming it.
// - A buffer recorded while the cache already matched relies on the map as it is
//   when that buffer runs. Every holder runs on the one GUI thread, and a frame
//   records and submits its preview with no export step in between, so no other
//   generation is submitted in that gap.
//
// The cache's mutex is held from the comparison until the passes are recorded and
// registered, so two callers never both record one block. It is a std::mutex taken
// through a scope guard: a holder that fails (an error value, an exception) leaves
// it unlocked and the cache as it was, and the next caller uses it as usual.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gpu/blocks.h"
#include "gpu/vk.h"
#include "kesp/model.h"

namespace nimbrell::gpu {

// The three passes' pipelines, shared by every ground made from one and made
// with the first generation any of them records.
struct HeightPasses;

// One user's heightmap (the export's, the preview's): its own map and cache, so
// that neither regenerates the map under the other's half-rendered work.
class Ground {
 public:
  // The zero-filled "heights" (16 MiB) and "height range" (16 bytes) buffers;
  // the three pipelines follow with the first generation. Submits nothing.
  static GpuResult<std::unique_ptr<Ground>> create(std::shared_ptr<Device> device);
  // Another user's ground: buffers and a cache of its own, this one's pipelines.
  GpuResult<std::unique_ptr<Ground>> sibling() const;

  Ground(const Ground&) = delete;
  Ground& operator=(const Ground&) = delete;
  // Leaves the buffers and pipelines to the device's deletion list: submitted
  // passes and sky dispatches may still use them.
  ~Ground();

  // Records what the ground needs into `commands`, ahead of the sky's dispatches
  // that read the map: the zero fill once, before the buffers' first use, and the
  // three passes when the preset's first visible terrain (among the first 32
  // layers) has a `Gen` other than the cached one (floats by value, so a NaN never
  // matches). Without a visible terrain the map keeps its contents. Returns
  // whether it recorded a generation. Errors: out of memory (the passes'
  // pipelines included, made with the first generation).
  GpuResult<bool> prepare(CommandBuffer& commands, const kesp::Preset& preset);
  // The same for a block given as it is (the tests feed blocks no terrain
  // derives: a smaller side, say). info.x is at most HEIGHTMAP_SIDE.
  GpuResult<bool> prepare(CommandBuffer& commands, const Gen& gen);
  // The same for a scene's terrain block (SceneUpload::terrain): nothing to
  // generate without one.
  GpuResult<bool> prepare(CommandBuffer& commands, const std::optional<Gen>& terrain);

  // The Gen of the passes last submitted, or nothing yet.
  std::optional<Gen> generated() const;
  // How many generations were submitted.
  std::uint64_t generations() const;

  // "heights", for the sky shader's binding 5.
  const Buffer& heights() const { return heights_; }

  // Copies the map back and waits for it: HEIGHTMAP_SIDE² floats, row by row.
  // For the tests and the benchmark; submits work of its own.
  GpuResult<std::vector<float>> read_heights();

 private:
  Ground(std::shared_ptr<Device> device, std::shared_ptr<HeightPasses> passes);
  // The ground's buffers; its passes must be set.
  GpuResult<Done> make_buffers();

  struct Cache {
    std::mutex mutex;
    std::optional<Gen> gen;  // what "heights" holds once the queue has run
    bool cleared = false;    // whether both buffers hold defined values on the GPU
    std::uint64_t generations = 0;  // submitted
  };

  // The zero fill when it is still needed; `lock` holds the cache's mutex.
  void clear_once(CommandBuffer& commands, const std::lock_guard<std::mutex>& lock);

  std::shared_ptr<Device> device_;
  std::shared_ptr<HeightPasses> passes_;  // "height_main", "range_main", "shape_main"
  Buffer heights_;          // "heights"
  Buffer height_range_;     // "height range": lowest and highest raw height
  // Shared with the actions registered on command buffers, which may outlive the
  // ground.
  std::shared_ptr<Cache> cache_;
};

}  // namespace nimbrell::gpu
