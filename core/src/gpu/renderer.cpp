/*
 * Renders the sky shader's pictures with compute dispatches. start_face and render_slice submit
 * export work and return what the caller waits on, probe waits for its colours itself, and
 * render_preview records at most one slice a call into the caller's command buffer. The path is
 * the same in each: scene_upload turns the preset into blocks, sky_pipeline finds or compiles the
 * variant for the kinds present, the ground's heightmap is prepared, and the dispatches that read
 * it follow. Objects that submitted work may still use go to the device's deletion list instead of
 * being destroyed.
 */
#include "gpu/renderer.h"

#include <algorithm>
#include <cstring>

#include "base/fail.h"
#include "gpu/half.h"
#include "gpu/pack.h"
#include "gpu/preview_target.h"
#include "gpu/shaders.h"

namespace nimbrell::gpu {

namespace {

// Variants of a sky entry kept before further sets of kinds share the one that
// draws every kind: a session meets a handful, and each costs a compile.
constexpr std::size_t kMostVariants = 16;
constexpr std::uint32_t kEveryKind = 0xffff;

// 13 to a multiple of 8 is (13 + 7) / 8 * 8 = 16, while 16 stays 16.
std::uint32_t round_up(std::uint32_t value, std::uint32_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Workgroups that cover `count`, the last one perhaps only in part: 1001 pixels in groups of 8
// take 1008 / 8 = 126.
std::uint32_t groups(std::uint32_t count, std::uint32_t group) { return (count + group - 1) / group; }

// A view of the value's own bytes, not a copy, so it must be used while the value lives.
template <typename T>
std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span<const T>(&value, 1));
}

// The preview's writes wait for the earlier slices' reads of the same buffers,
// and its dispatch for the blit's reads of the picture it renders into (shown
// until the last swap).
void after_earlier_reads(CommandBuffer& commands) {
  // An execution dependency alone, without memory barriers: a write after a read has no data to
  // make visible, it only has to wait.
  vkCmdPipelineBarrier(commands.handle(),
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                       nullptr, 0, nullptr, 0, nullptr);
}

// Hands every object it holds to the device's deletion list when it goes out of
// scope, so that whatever a submission still uses outlives it, on every path out.
class Retiring {
 public:
  explicit Retiring(Device& device) : device_(device) {}
  Retiring(const Retiring&) = delete;
  Retiring& operator=(const Retiring&) = delete;
  ~Retiring() { flush(); }
  template <typename T>
  T& keep(T object) {
    // As a shared_ptr<void> the holder still deletes a T, so one list takes buffers, images and
    // sets alike. The object sits on the heap, so the returned reference stays valid while held_
    // grows.
    auto holder = std::make_shared<T>(std::move(object));
    T& ref = *holder;
    held_.push_back(std::move(holder));
    return ref;
  }
  // Retires what is held now: call right after the submission that uses it.
  void flush() {
    for (auto& object : held_) device_.retire(std::move(object));
    held_.clear();
  }

 private:
  Device& device_;
  std::vector<std::shared_ptr<void>> held_;
};

// The parameter block of one run of an export slice, from the face block of
// scene_upload: face `face`'s rows from `first` on and columns from `column` on,
// of which the stored image holds the face's row r at row r - above.
Params face_block(const Params& base, std::uint32_t face, std::uint32_t first,
                  std::uint32_t column, std::int64_t above) {
  Params block = base;
  block.info.y = face;
  block.extra.z = first;
  block.view.w = static_cast<float>(column);
  // A run whose first row is 512, stored at row 0, gives 512. The value is negative when a run is
  // stored lower than it lies in the face: first row 0 stored at row 256 gives -256.
  block.march.w = static_cast<float>(above);
  return block;
}

}  // namespace

std::uint32_t band_rows(std::uint32_t size, std::uint32_t samples, std::uint32_t march,
                        std::uint64_t budget) {
  // A size of 0 would make the cost 0 and the division below undefined.
  if (size == 0) fail("a face of at least one pixel");
  std::uint64_t ss = std::max<std::uint32_t>(samples, 1);
  std::uint64_t cost = std::uint64_t{size} * ss * ss * march_fineness(march);
  // For size 1024, 2 samples a side and a fineness of 2, a row costs 1024 * 4 * 2 = 8192; a budget
  // of 1,000,000 then allows 122 rows, cut to 120. The clamp below gives 8 rows even where they
  // exceed the budget, and a single band where the budget covers the face: a size of 100 stops at
  // 104.
  const std::uint64_t rows = budget / cost / 8 * 8;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rows, 8, round_up(size, 8)));
}

// Bytes of a row of four-half texels, padded to 256: 32 texels of 8 bytes fill one step, so 100
// texels take 4 * 256 = 1024 bytes instead of 800.
std::uint32_t padded_row(std::uint32_t size) { return (size + 31) / 32 * 256; }

// Drops the row padding and the fourth channel: the result is size * size RGB triples, row 0
// first.
std::vector<float> read_face(std::span<const std::byte> mapped, std::uint32_t size,
                             std::uint32_t row_bytes) {
  // Together the two conditions keep every read below inside the mapping: a row's texels fit in
  // row_bytes, and all rows fit in the span.
  if (mapped.size() < std::size_t{row_bytes} * size || row_bytes < std::size_t{size} * 8) {
    fail("the read-back's size");
  }
  std::vector<float> out;
  out.reserve(std::size_t{size} * size * 3);
  for (std::uint32_t y = 0; y < size; ++y) {
    const std::byte* row = mapped.data() + std::size_t{y} * row_bytes;
    for (std::uint32_t x = 0; x < size; ++x) {
      std::uint16_t texel[4];
      std::memcpy(texel, row + std::size_t{x} * 8, 8);
      out.push_back(half_to_float(texel[0]));
      out.push_back(half_to_float(texel[1]));
      out.push_back(half_to_float(texel[2]));
    }
  }
  return out;
}

// --- FaceReadback ---------------------------------------------------------------

FaceReadback& FaceReadback::operator=(FaceReadback&& other) noexcept {
  // A swap: the buffer held here goes to `other`, whose destructor retires it, so assigning over a
  // pending read-back does not free memory the GPU may still write.
  std::swap(device_, other.device_);
  std::swap(buffer_, other.buffer_);
  std::swap(serial_, other.serial_);
  std::swap(size_, other.size_);
  std::swap(row_bytes_, other.row_bytes_);
  std::swap(handed_back_, other.handed_back_);
  return *this;
}

FaceReadback::~FaceReadback() {
  // A read-back may be dropped before its copy has ended; the deletion list then takes the buffer.
  if (device_ && buffer_) device_->retire(std::move(buffer_));
}

// Asks whether the submission `serial_` has finished. Pending may be reported many times, ready or
// failed only once: both set handed_back_, and a further call is the caller's error.
FaceReadback::State FaceReadback::check() {
  if (handed_back_) fail("a face read back twice");
  auto finished = device_->finished(serial_);
  if (!finished) {
    handed_back_ = true;
    return State::failed;
  }
  if (!finished.value()) return State::pending;
  handed_back_ = true;
  // Belongs after the GPU has finished and before the first read through texels(): in memory that
  // is not coherent the CPU could otherwise see old bytes.
  buffer_.invalidate();
  return State::ready;
}

// Empty until check() has handed the face back, and again once the buffer has gone to a
// FaceScratch.
std::span<const std::byte> FaceReadback::texels() const {
  if (!handed_back_ || !buffer_) return {};
  return buffer_.mapped();
}

FaceReadback::Outcome FaceReadback::poll() {
  switch (check()) {
    case State::pending:
      return {};
    case State::failed:
      return {State::failed, {}, kFaceFailed};
    case State::ready:
      break;
  }
  // The conversion to floats runs on the calling thread, and the buffer is dropped after it, so a
  // face fetched by poll() leaves nothing for FaceScratch::recycle to take.
  Outcome out{State::ready, read_face(texels(), size_, row_bytes_), {}};
  buffer_ = Buffer();  // done with it: nothing on the GPU uses it any more
  return out;
}

// --- FaceScratch ----------------------------------------------------------------

FaceScratch& FaceScratch::operator=(FaceScratch&& other) noexcept {
  std::swap(device_, other.device_);
  std::swap(image_, other.image_);
  std::swap(spare_, other.spare_);
  return *this;
}

FaceScratch::~FaceScratch() {
  if (!device_) return;
  // The last face's copy may still be reading the image when the scratch goes away.
  if (image_) device_->retire(std::move(image_));
  if (spare_) device_->retire(std::move(spare_));
}

void FaceScratch::recycle(FaceReadback&& done) {
  // Only a buffer the GPU is done with: one whose copy was seen to finish.
  if (!done.handed_back_ || !done.buffer_) return;
  if (spare_ && device_) device_->retire(std::move(spare_));
  // One spare is kept, of whatever size it has; readback_buffer compares the size before using it.
  spare_ = std::move(done.buffer_);
}

// --- Renderer -------------------------------------------------------------------

GpuResult<std::shared_ptr<Renderer>> Renderer::create(std::shared_ptr<Device> device,
                                                      const RendererShaders& shaders) {
  std::shared_ptr<Renderer> self(new Renderer(std::move(device)));
  // Words given by the caller replace only the code. sky_pipeline still takes the entry's name and
  // bindings from render_main_module(), so the replacement has to match those.
  self->render_spirv_ = shaders.render.empty() ? render_main_module().spirv : shaders.render;
  auto ground = Ground::create(self->device_);
  if (!ground) return ground.error();
  self->ground_ = std::move(ground.value());
  return self;
}

Renderer::~Renderer() {
  // Submitted work may still be running these pipelines, so they are retired and can outlast the
  // renderer.
  for (auto& [kinds, pipeline] : render_) device_->retire(std::move(pipeline));
  for (auto& [kinds, pipeline] : probe_) device_->retire(std::move(pipeline));
}

// Finds an entry's variant for a set of kinds, or compiles it at first use. The pointer leads into
// the renderer's own map, where entries stay until the destructor; export_scene relies on that
// when it stores the pointer in the scene.
GpuResult<const ComputePipeline*> Renderer::sky_pipeline(Sky entry, std::uint32_t kinds) {
  auto& cache = entry == Sky::probe ? probe_ : render_;
  // With 16 variants kept, a set that is not among them becomes kEveryKind before the lookup, so
  // it is found or stored under that one key. A map thus ends at 17 entries at most, and sets
  // already kept still get their own variant.
  if (cache.size() >= kMostVariants && !cache.contains(kinds)) kinds = kEveryKind;
  if (auto found = cache.find(kinds); found != cache.end()) return &found->second;
  const EntryModule& m = entry == Sky::probe ? probe_main_module() : render_main_module();
  const auto spirv = entry == Sky::probe ? m.spirv : render_spirv_;
  // The kinds become a specialization constant, fixed when the pipeline is made, which lets the
  // driver drop the code of absent kinds. It takes the value after the replacement above, so the
  // map's key and the code agree.
  const VkSpecializationMapEntry constant{SPEC_KINDS_PRESENT, 0, sizeof kinds};
  const VkSpecializationInfo info{1, &constant, sizeof kinds, &kinds};
  auto pipeline = device_->compute_pipeline(m.name, spirv, m.bindings, &info);
  if (!pipeline) return pipeline.error();
  return &cache.emplace(kinds, std::move(pipeline.value())).first->second;
}

std::uint64_t Renderer::device_band_budget() const {
  return device_->properties().deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? kCpuBandBudget
                                                                         : kFrameBandBudget;
}

// Renders a whole face in bands, a submission each, and returns a read-back that carries the
// serial of the last one, which also holds the copy. An error partway leaves the bands already
// submitted running; what they use is on the deletion list by then or goes there on return.
GpuResult<FaceReadback> Renderer::start_face(const kesp::Preset& preset, std::uint32_t face,
                                             std::uint32_t size, std::uint32_t samples,
                                             std::uint32_t march, std::uint64_t budget,
                                             FaceScratch* scratch) {
  if (face > 5) fail("a face from 0 to 5");
  Device& d = *device_;
  const std::uint32_t rows = band_rows(size, samples, march, budget);
  const std::uint32_t row_bytes = padded_row(size);
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

  // Everything this face's submissions use is retired to the deletion list on the
  // way out, whichever way that is.
  Retiring face_objects(d);
  // Kept apart from face_objects because a band's descriptor set serves one submission, while the
  // buffers serve all of them.
  Retiring band_objects(d);

  const SceneUpload upload = scene_upload(
      preset, {.picture = Picture::face, .face = face, .width = size, .height = size,
               .samples = samples, .march = march});
  auto render = sky_pipeline(Sky::render, upload.kinds);
  if (!render) return render.error();
  const ComputePipeline& pipeline = *render.value();
  auto layers = d.buffer("layers", sizeof(upload.packed.layers), storage, Memory::upload,
                         std::as_bytes(std::span(upload.packed.layers)));
  if (!layers) return layers.error();
  const Buffer& layer_buffer = face_objects.keep(std::move(layers.value()));

  auto palette = d.buffer("palette", upload.palette.size() * sizeof(PaletteEntry), storage,
                          Memory::upload, std::as_bytes(std::span(upload.palette)));
  if (!palette) return palette.error();
  const Buffer& palette_buffer = face_objects.keep(std::move(palette.value()));

  // A scratch's image is reused while its size fits: the bands' barriers order its
  // writes after the previous face's copy out of it.
  if (scratch) scratch->device_ = device_;
  Image* face_image = nullptr;
  // Faces are square, so the width alone decides whether the image fits.
  if (scratch && scratch->image_ && scratch->image_.width() == size) {
    face_image = &scratch->image_;
  } else {
    auto texture = d.storage_image("face", size, size);
    if (!texture) return texture.error();
    if (scratch) {
      // An earlier face's copy may still read the old image, so it is retired before the new one
      // takes its place.
      if (scratch->image_) d.retire(std::move(scratch->image_));
      scratch->image_ = std::move(texture.value());
      face_image = &scratch->image_;
    } else {
      face_image = &face_objects.keep(std::move(texture.value()));
    }
  }
  Image& image = *face_image;

  // The scratch's spare read-back buffer when it has one of the size, else a new one.
  auto readback = readback_buffer(size, scratch);
  if (!readback) return readback.error();

  auto commands = d.begin();
  if (!commands) return commands.error();
  // Recorded into the first band's command buffer ahead of its dispatch; the later bands read the
  // same map from later submissions.
  auto ground = ground_->prepare(commands.value(), upload.terrain);
  if (!ground) return ground.error();

  // One "params" buffer holds every band's block, each at a 256-byte slot (the
  // largest uniform offset alignment Vulkan allows), so that a face of hundreds
  // of bands costs one allocation.
  const std::uint32_t bands = (size + rows - 1) / rows;
  // A size of 1000 with 120 rows a band gives 1119 / 120 = 9 blocks. They differ only in extra.z,
  // the band's first row; the last one starts at row 960.
  std::vector<Params> blocks(bands, upload.params);
  for (std::uint32_t b = 0; b < bands; ++b) blocks[b].extra.z = b * rows;
  // The slots' offsets are multiples of sizeof(Params), so another size would break the alignment
  // they need.
  static_assert(sizeof(Params) == 256);
  auto all_params = d.buffer("params", blocks.size() * sizeof(Params),
                             VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, Memory::upload,
                             std::as_bytes(std::span(blocks)));
  if (!all_params) return all_params.error();
  const Buffer& params_buffer = face_objects.keep(std::move(all_params.value()));

  Image* targets[] = {&image};
  for (std::uint32_t b = 0; b < bands; ++b) {
    const std::uint32_t r = b * rows;
    const Resource resources[] = {
        {BINDING_PARAMS, &params_buffer, VkDeviceSize{b} * sizeof(Params), sizeof(Params)},
        {BINDING_LAYERS, &layer_buffer},
        {BINDING_OUT_TEX, &image},
        {BINDING_HEIGHTS, &ground_->heights()},
        {BINDING_PALETTE, &palette_buffer},
    };
    // A set for each band, because the offset of its parameter block is part of the binding.
    auto set = d.descriptor_set("face", pipeline, resources);
    if (!set) return set.error();
    const DescriptorSet& band_set = band_objects.keep(std::move(set.value()));
    // The last band covers what is left: of 1000 rows, the 40 from row 960 on need 5 groups.
    commands->dispatch(pipeline, band_set, targets, groups(size, RENDER_GROUP),
                       groups(std::min(rows, size - r), RENDER_GROUP));
    if (b + 1 < bands) {
      // Each band but the last is a submission of its own; the last one shares
      // its command buffer with the copy.
      auto next = d.begin();
      if (!next) return next.error();
      auto submitted = d.submit(std::move(commands.value()));
      if (!submitted) return submitted.error();
      commands = std::move(next);
      // The set of the band just submitted is retired now, so that sets do not pile up until the
      // face ends.
      band_objects.flush();
    }
  }

  // The image holds the whole face only after the last band. The copy follows that band in the
  // same submission, so once its serial has finished the texels have arrived.
  commands->copy_to_buffer(image, readback.value(), row_bytes);
  auto submitted = d.submit(std::move(commands.value()));
  if (!submitted) return submitted.error();

  FaceReadback out;
  out.device_ = device_;
  // The read-back buffer was never put in face_objects: it belongs to the result, and no
  // submission but the last uses it.
  out.buffer_ = std::move(readback.value());
  out.serial_ = submitted.value();
  out.size_ = size;
  out.row_bytes_ = row_bytes;
  return out;
}

// --- ExportScene ----------------------------------------------------------------

ExportScene& ExportScene::operator=(ExportScene&& other) noexcept {
  std::swap(device_, other.device_);
  std::swap(preset_, other.preset_);
  std::swap(layers_, other.layers_);
  std::swap(palette_, other.palette_);
  std::swap(base_, other.base_);
  std::swap(size_, other.size_);
  std::swap(width_, other.width_);
  std::swap(panorama_, other.panorama_);
  std::swap(samples_, other.samples_);
  std::swap(march_, other.march_);
  // Borrowed from the renderer's map, unlike the two buffers, so the destructor leaves it alone.
  std::swap(pipeline_, other.pipeline_);
  return *this;
}

ExportScene::~ExportScene() {
  if (!device_) return;
  if (layers_) device_->retire(std::move(layers_));
  if (palette_) device_->retire(std::move(palette_));
}

// Does once what the slices of an export share: heightmap, pipeline, layers, palette and base
// parameter block. render_slice then adds only a block, a set and a dispatch for each run. `size`
// is the picture's height; a panorama is twice as wide, 2048 by 1024 for a size of 1024.
GpuResult<ExportScene> Renderer::export_scene(const kesp::Preset& preset, std::uint32_t size,
                                              std::uint32_t samples, std::uint32_t march,
                                              ExportPicture picture) {
  if (size == 0) fail("a face of at least one pixel");
  Device& d = *device_;
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  ExportScene scene;
  // Set before any buffer is made, so that on an early return the scene's destructor can retire
  // what it already holds.
  scene.device_ = device_;
  scene.preset_ = preset;
  scene.size_ = size;
  scene.panorama_ = picture != ExportPicture::faces;
  scene.width_ = scene.panorama_ ? 2 * size : size;
  scene.samples_ = std::max<std::uint32_t>(samples, 1);
  scene.march_ = march_fineness(march);

  // The heightmap's passes go to the device before the sky's pipeline is made: a
  // CPU device generates the map on its own threads while the driver compiles
  // the pipeline on this one. The slices find the map made.
  auto commands = d.begin();
  if (!commands) return commands.error();
  auto ground = ground_->prepare(commands.value(), preset);
  if (!ground) return ground.error();
  // On a false value nothing is submitted and the command buffer is simply dropped.
  if (ground.value()) {
    auto submitted = d.submit(std::move(commands.value()));
    if (!submitted) return submitted.error();
  }

  const SceneUpload upload = scene_upload(
      preset, {.picture = scene.panorama_ ? Picture::equirect : Picture::face, .face = 0,
               .width = scene.width_, .height = size, .samples = samples, .march = march,
               .mirror_x = picture == ExportPicture::equirect_mirrored});
  auto render = sky_pipeline(Sky::render, upload.kinds);
  if (!render) return render.error();
  scene.pipeline_ = render.value();
  auto layers = d.buffer("layers", sizeof(upload.packed.layers), storage, Memory::upload,
                         std::as_bytes(std::span(upload.packed.layers)));
  if (!layers) return layers.error();
  scene.layers_ = std::move(layers.value());
  scene.base_ = upload.params;
  auto palette = d.buffer("palette", upload.palette.size() * sizeof(PaletteEntry), storage,
                          Memory::upload, std::as_bytes(std::span(upload.palette)));
  if (!palette) return palette.error();
  scene.palette_ = std::move(palette.value());
  return scene;
}

// Draws the runs into `image` in one submission, a dispatch each, and returns its serial. Only the
// parameter buffer and the sets are retired here; the image and the read-back buffer stay the
// caller's to keep until that serial has finished. With no runs it still submits the ground's
// passes and the copy, if one is asked for.
GpuResult<std::uint64_t> Renderer::render_slice(const ExportScene& scene,
                                                std::span<const RowRun> runs, Image& image,
                                                const Buffer* readback, std::uint32_t row_bytes,
                                                Stopwatch* stopwatch) {
  Device& d = *device_;
  const std::uint32_t width = scene.width_;
  for (const RowRun& run : runs) {
    const std::uint32_t columns = run.columns == 0 ? width : run.columns;
    // A side that is no multiple of the workgroup is allowed only at the picture's lower or right
    // edge: whole groups are dispatched, and elsewhere the surplus would draw over neighbouring
    // pixels. In a face of 100, 4 rows from row 96 pass, but 20 rows from row 0 do not, as their
    // third group ends at row 24.
    if (run.face > (scene.panorama_ ? 0u : 5u) || run.rows == 0 ||
        run.first + run.rows > scene.size_ ||
        (run.rows % RENDER_GROUP != 0 && run.first + run.rows != scene.size_) ||
        run.column + columns > width ||
        (columns % RENDER_GROUP != 0 && run.column + columns != width) ||
        run.at + run.rows > image.height() || image.width() != width) {
      fail("a slice's runs inside its face and its image");
    }
  }
  Retiring objects(d);
  std::vector<Params> blocks;
  blocks.reserve(runs.size());
  for (const RowRun& run : runs) {
    // Widened to signed 64 bits before the subtraction, because `at` may be larger than `first`.
    blocks.push_back(face_block(scene.base_, run.face, run.first, run.column,
                                std::int64_t{run.first} - std::int64_t{run.at}));
  }
  const ComputePipeline& pipeline = *scene.pipeline_;
  auto commands = d.begin();
  if (!commands) return commands.error();
  // The heights bound below are shared with start_face and probe, which may have prepared another
  // terrain between two slices, so each slice asks for its own preset's again.
  auto ground = prepare_ground(commands.value(), scene.preset_);
  if (!ground) return ground.error();
  if (!blocks.empty()) {
    auto all_params = d.buffer("params", blocks.size() * sizeof(Params),
                               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, Memory::upload,
                               std::as_bytes(std::span(blocks)));
    if (!all_params) return all_params.error();
    const Buffer& params_buffer = objects.keep(std::move(all_params.value()));
    Image* targets[] = {&image};
    // Times the dispatches alone: the ground's passes are recorded before this and the copy after
    // the stop.
    if (stopwatch) stopwatch->start(commands.value());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Resource resources[] = {
          {BINDING_PARAMS, &params_buffer, VkDeviceSize{i} * sizeof(Params), sizeof(Params)},
          {BINDING_LAYERS, &scene.layers_},
          {BINDING_OUT_TEX, &image},
          {BINDING_HEIGHTS, &ground_->heights()},
          {BINDING_PALETTE, &scene.palette_},
      };
      auto set = d.descriptor_set("face", pipeline, resources);
      if (!set) return set.error();
      const DescriptorSet& run_set = objects.keep(std::move(set.value()));
      const std::uint32_t columns = runs[i].columns == 0 ? width : runs[i].columns;
      commands->dispatch(pipeline, run_set, targets, groups(columns, RENDER_GROUP),
                         groups(runs[i].rows, RENDER_GROUP));
    }
    if (stopwatch) stopwatch->stop(commands.value());
  }
  if (readback) commands->copy_to_buffer(image, *readback, row_bytes);
  return d.submit(std::move(commands.value()));
}

GpuResult<Buffer> Renderer::readback_buffer(std::uint32_t size, FaceScratch* scratch) {
  const VkDeviceSize bytes = VkDeviceSize{padded_row(size)} * size;
  // Only an exact fit is reused. The move leaves the scratch without a spare until recycle()
  // brings a buffer back.
  if (scratch && scratch->spare_ && scratch->spare_.size() == bytes) return std::move(scratch->spare_);
  return device_->buffer("face readback", bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         Memory::readback);
}

// Returns the colours in the order of the directions. Unlike the other ways to render, it blocks
// until the GPU has finished.
GpuResult<std::vector<std::array<float, 3>>> Renderer::probe(
    const kesp::Preset& preset, std::span<const std::array<float, 3>> directions) {
  std::vector<std::array<float, 3>> colours;
  // Vulkan has no buffers of size 0, so an empty list returns before any is made.
  if (directions.empty()) return colours;
  Device& d = *device_;
  // One dispatch covers at most 65,535 workgroups, the least every device offers.
  constexpr std::size_t kMostPerDispatch = std::size_t{65'535} * PROBE_GROUP;
  if (directions.size() > kMostPerDispatch) fail("at most 4,194,240 directions a probe");

  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  Retiring objects(d);

  const SceneUpload upload = scene_upload(preset, {.picture = Picture::probe});
  auto probing = sky_pipeline(Sky::probe, upload.kinds);
  if (!probing) return probing.error();
  const ComputePipeline& pipeline = *probing.value();
  auto layers = d.buffer("layers", sizeof(upload.packed.layers), storage, Memory::upload,
                         std::as_bytes(std::span(upload.packed.layers)));
  if (!layers) return layers.error();
  const Buffer& layer_buffer = objects.keep(std::move(layers.value()));

  auto block_buffer = d.buffer("params", sizeof(Params), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                               Memory::upload, bytes_of(upload.params));
  if (!block_buffer) return block_buffer.error();
  const Buffer& params_buffer = objects.keep(std::move(block_buffer.value()));

  std::vector<vec4> in(directions.size());
  for (std::size_t i = 0; i < directions.size(); ++i) {
    // Elements are 16 bytes wide on both sides; the fourth component only pads the direction.
    in[i] = {directions[i][0], directions[i][1], directions[i][2], 0};
  }
  const VkDeviceSize bytes = in.size() * sizeof(vec4);
  auto in_buffer = d.buffer("probe in", bytes, storage, Memory::upload, std::as_bytes(std::span(in)));
  if (!in_buffer) return in_buffer.error();
  const Buffer& probe_in = objects.keep(std::move(in_buffer.value()));
  auto out_buffer = d.buffer("probe out", bytes, storage, Memory::readback);
  if (!out_buffer) return out_buffer.error();
  const Buffer& probe_out = objects.keep(std::move(out_buffer.value()));

  const Resource resources[] = {
      {BINDING_PARAMS, &params_buffer}, {BINDING_LAYERS, &layer_buffer},
      {BINDING_PROBE_IN, &probe_in},    {BINDING_PROBE_OUT, &probe_out},
      {BINDING_HEIGHTS, &ground_->heights()},
  };
  auto set = d.descriptor_set("probe", pipeline, resources);
  if (!set) return set.error();
  const DescriptorSet& probe_set = objects.keep(std::move(set.value()));

  auto commands = d.begin();
  if (!commands) return commands.error();
  auto ground = ground_->prepare(commands.value(), upload.terrain);
  if (!ground) return ground.error();
  // No image is written, hence the empty target list. A group takes 64 directions (65,535 * 64 is
  // the limit of 4,194,240 above), so 100 directions need 2 groups.
  commands->dispatch(pipeline, probe_set, {},
                     static_cast<std::uint32_t>(groups(static_cast<std::uint32_t>(in.size()),
                                                       PROBE_GROUP)),
                     1);
  // The shader's writes reach the CPU in three steps that must keep this order: this barrier, the
  // wait for the submission, then invalidate() on the mapping.
  commands->compute_to_host();
  auto submitted = d.submit(std::move(commands.value()));
  if (!submitted) return submitted.error();
  auto waited = d.wait(submitted.value());
  if (!waited) return waited.error();

  probe_out.invalidate();
  std::vector<vec4> out(in.size());
  std::memcpy(out.data(), probe_out.mapped().data(), bytes);
  colours.reserve(out.size());
  for (const vec4& c : out) colours.push_back({c.x, c.y, c.z});
  return colours;
}

// Records the next slice of the wanted picture and submits nothing itself. False means the picture
// shown already matches and nothing was recorded; true means a slice was, the completing one
// included. The caller comes back each frame until target.rendering() turns false.
GpuResult<bool> Renderer::render_preview(CommandBuffer& commands, PreviewTarget& target,
                                         const kesp::Preset& preset, const PreviewView& view) {
  Device& d = *device_;
  const std::uint32_t w = std::max<std::uint32_t>(view.width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(view.height, 1);
  PreviewKey key{preset,    view.yaw,  view.pitch, view.fov, view.samples,
                 view.mode, view.march, w,          h};
  PreviewTarget::Next& next = target.next_;
  if (target.image && target.last_rendered && *target.last_rendered == key) {
    next.key.reset();  // back to the picture shown: an unfinished other is dropped
    next.upload.reset();
    return false;
  }
  if (!preview_ground_) {
    // The preview has a map of its own, made at first use, so that its terrain and that of an
    // export under way do not replace each other. It has to exist before the set below binds its
    // heights.
    auto made = ground_->sibling();
    if (!made) return made.error();
    preview_ground_ = std::move(made.value());
  }

  // With finish_first a changed key does not interrupt the picture in progress. When that one is
  // complete swap_in clears the key, and the next call starts on the view asked for then.
  if (!next.key || (!(*next.key == key) && !view.finish_first)) {
    // A new picture: any unfinished one is abandoned.
    next.key.reset();
    SceneUpload upload = scene_upload(
        preset, {.picture = view.mode == kPreviewStrip ? Picture::strip : Picture::look,
                 .width = w, .height = h, .samples = view.samples, .march = view.march,
                 .yaw = view.yaw, .pitch = view.pitch, .fov = view.fov});
    // Needed here to make the descriptor set. The set is later bound with other variants too,
    // which works because they are all made from the same bindings.
    auto pipeline = sky_pipeline(Sky::render, upload.kinds);
    if (!pipeline) return pipeline.error();
    // After swap_in, next holds the picture shown before, so two images of one size take turns and
    // none is made anew. After a resize each is replaced when its turn comes.
    if (!next.image || next.image.width() != w || next.image.height() != h) {
      auto image = d.storage_image("preview", w, h);
      if (!image) return image.error();
      // The old picture may still be used by submitted work.
      if (next.image) d.retire(std::move(next.image));
      if (next.set) d.retire(std::move(next.set));
      if (next.blit_set) d.retire(std::move(next.blit_set));
      next.image = std::move(image.value());
      const Resource resources[] = {
          {BINDING_PARAMS, &target.params},
          {BINDING_LAYERS, &target.layers},
          {BINDING_OUT_TEX, &next.image},
          {BINDING_HEIGHTS, &preview_ground_->heights()},
          {BINDING_PALETTE, &target.palette},
      };
      auto set = d.descriptor_set("preview", *pipeline.value(), resources);
      if (!set) return set.error();
      next.set = std::move(set.value());
    }
    if (!next.set) fail("resized");
    next.key = std::move(key);
    next.upload = std::move(upload);
    next.row = 0;
    next.column = 0;
  }
  // Taken from the picture's start, not from this call's preset and view: with finish_first those
  // may already be newer, and the slices of one picture must agree.
  const SceneUpload& upload = *next.upload;
  auto pipeline = sky_pipeline(Sky::render, upload.kinds);
  if (!pipeline) return pipeline.error();

  // The last slice's GPU time per unit of work: the estimate rises to a heavier
  // slice at once and falls by half a slice toward lighter ones, so that a slice
  // of sky does not promise the time of the land below it. A small slice's time
  // is mostly the dispatch's fixed cost and says nothing of a larger one.
  if (auto seconds = target.stopwatch_.seconds();
      seconds && target.timed_units_ >= kFrameBandBudget / 4) {
    // timed_units_ still describes the earlier slice here. From an estimate of 4 ns a unit, a
    // measured 10 ns gives 10 at once, while a measured 1 ns gives 2, and another 1 ns then gives
    // 1.
    const double measured = *seconds / static_cast<double>(target.timed_units_);
    target.seconds_per_unit_ = std::max(measured, target.seconds_per_unit_ / 2);
  }
  // A slice is whole rows, or where 8 rows cost more than the budget, part of a
  // band of 8 rows: the band is finished before the next begins.
  PreviewSlice size = preview_slice(target.slice_seconds, target.seconds_per_unit_, w,
                                    next.key->samples, next.key->march);
  // A band begun in parts is finished in parts, even if the budget now allows whole rows. At
  // column 512 of 1000, a slice of 600 columns is cut to the 488 that remain.
  if (next.column > 0 || size.columns < w) {
    size.rows = 8;
    size.columns = std::min(size.columns, w - next.column);
  } else {
    size.columns = w;
  }
  // The last band may be shorter: a height of 1001 leaves one row after row 1000.
  const std::uint32_t rows = std::min(size.rows, h - next.row);

  Params block = upload.params;
  // The same two members that face_block sets: they tell the shader where this dispatch starts in
  // the picture.
  block.extra.z = next.row;
  block.view.w = static_cast<float>(next.column);
  after_earlier_reads(commands);
  commands.update(target.params, bytes_of(block));
  commands.update(target.layers, std::as_bytes(std::span<const Layer>(upload.packed.layers)));
  commands.update(target.palette, std::as_bytes(std::span<const PaletteEntry>(upload.palette)));
  // Every slice asks: the map is the preview's own, but another view may have
  // changed it since the first.
  auto ground = preview_ground_->prepare(commands, upload.terrain);
  if (!ground) return ground.error();

  Image* targets[] = {&next.image};
  const std::uint32_t ss = std::max<std::uint32_t>(next.key->samples, 1);
  // Started after the ground's passes, so that making a heightmap does not count as the cost of
  // pixels.
  target.stopwatch_.start(commands);
  commands.dispatch(*pipeline.value(), next.set, targets, groups(size.columns, RENDER_GROUP),
                    groups(rows, RENDER_GROUP));
  target.stopwatch_.stop(commands);
  // The same measure that preview_slice divides by, so a time per unit can be turned back into
  // rows: 8 rows of 1000 pixels with 2 samples a side and a fineness of 2 are 8 * 1000 * 4 * 2 =
  // 64,000 units.
  target.timed_units_ =
      std::uint64_t{rows} * size.columns * ss * ss * march_fineness(next.key->march);
  next.column += size.columns;
  // A slice of whole rows reaches the width at once; with parts of a band, only the one that ends
  // at the right edge moves the row on.
  if (next.column >= w) {
    next.column = 0;
    next.row += rows;
  }
  if (next.row >= h) {
    // The blit samples the finished picture in the interface's render pass.
    commands.compute_to_fragment(next.image);
    // Comes after the barrier, because the swap makes next.image the other picture and the barrier
    // has to name the one just drawn.
    target.swap_in();
  }
  return true;
}

}  // namespace nimbrell::gpu
