// The renderer: the one GPU object of the program. It owns the sky shader's
// pipelines (one for each set of kinds drawn) and the ground (gpu/ground: the
// heightmap and its passes), renders export faces in bands of rows and hands them
// back to the CPU without ever waiting for the GPU.
//
// All of it runs on one thread (the GUI thread, or a command-line tool's). The
// renderer is shared by std::shared_ptr between its holders.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/blocks.h"
#include "gpu/ground.h"
#include "gpu/scene_upload.h"
#include "gpu/stopwatch.h"
#include "gpu/vk.h"
#include "kesp/model.h"

namespace nimbrell::gpu {

class PreviewTarget;
struct PreviewView;

// Row-samples (weighted by the march) a band may hold. The frame budget keeps each
// submission short on a GPU with a watchdog and lets the window's frames in
// between bands.
inline constexpr std::uint64_t kFrameBandBudget = 262'144;
// On a CPU device (Mesa's software driver) every dispatch ends in a barrier over
// all its threads, so a face renders 1.4-1.8x faster in one dispatch than in 64
// bands, with the same bytes; no watchdog limits a submission there. This budget
// makes one band of a whole face at the export defaults, and of a 4096 face at one
// sample a pixel.
inline constexpr std::uint64_t kCpuBandBudget = 1ull << 26;

// The rows of a face's band: with ss = max(samples, 1) and k = march limited to
// 1..64 (0 counting as 1), cost = size × ss² × k; ⌊budget / cost⌋ rounded down to
// a multiple of 8, at least 8 and at most size rounded up to a multiple of 8. With
// the frame budget: 8 rows when cost > 32,768. `size` must be at least 1.
std::uint32_t band_rows(std::uint32_t size, std::uint32_t samples, std::uint32_t march,
                        std::uint64_t budget = kFrameBandBudget);

// Bytes per row of a face in the read-back buffer: size × 8 rounded up to 256.
std::uint32_t padded_row(std::uint32_t size);

// Turns the mapped read-back bytes (rows `row_bytes` apart, four halves a texel)
// into size × size × 3 floats, rows from the top, alpha dropped.
std::vector<float> read_face(std::span<const std::byte> mapped, std::uint32_t size,
                             std::uint32_t row_bytes);

inline constexpr const char* kFaceFailed = "the GPU could not hand the face back";

// One face on its way back from the GPU. Move-only; drop it after it came back.
class FaceReadback {
 public:
  enum class State : std::uint8_t { pending, ready, failed };
  struct Outcome {
    State state = State::pending;
    std::vector<float> pixels;  // ready: size × size linear RGB triples, rows from the top
    std::string error;          // failed: "the GPU could not hand the face back"
  };

  FaceReadback(FaceReadback&&) noexcept = default;
  FaceReadback& operator=(FaceReadback&& other) noexcept;
  // A readback dropped while the copy is still running leaves its buffer to the
  // device's deletion list.
  ~FaceReadback();

  // Never waits. Pending until the GPU has copied the face, then ready once with
  // the pixels; failed when the device was lost. Polling again after ready or
  // failed is a caller's error.
  Outcome poll();

  // Like poll, but converts nothing: ready leaves the face in the mapped buffer,
  // read through texels() until the readback is dropped or recycled.
  State check();
  // After check() said ready: the face's rgba16float texels (four halves each),
  // rows row_bytes() apart from the top row. Empty before.
  std::span<const std::byte> texels() const;

  std::uint32_t size() const { return size_; }
  std::uint32_t row_bytes() const { return row_bytes_; }

 private:
  friend class Renderer;
  friend class FaceScratch;
  FaceReadback() = default;
  std::shared_ptr<Device> device_;
  Buffer buffer_;  // "face readback", host-visible
  std::uint64_t serial_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t row_bytes_ = 0;
  bool handed_back_ = false;
};

// What faces rendered one after another share instead of making their own: the
// "face" image, kept while the size stays, and a spare "face readback" buffer, lent
// to a face's readback and handed back through recycle() once its texels were
// read (a face started while it is out reads back into a new one). Move-only; whatever it holds goes to the device's deletion
// list when it is dropped, since the GPU may still use it.
class FaceScratch {
 public:
  FaceScratch() = default;
  FaceScratch(FaceScratch&& other) noexcept { *this = std::move(other); }
  FaceScratch& operator=(FaceScratch&& other) noexcept;
  ~FaceScratch();

  // Keeps the buffer of a readback that came back (and whose texels were read)
  // for a later face.
  void recycle(FaceReadback&& done);

  // The "face" image the last started face rendered into, for GPU work that reads
  // the face after its bands (recorded after start_face's submission, before the
  // next face starts); empty before the first face.
  Image& image() { return image_; }

 private:
  friend class Renderer;
  std::shared_ptr<Device> device_;
  Image image_;        // "face"
  Buffer spare_;       // "face readback", when no readback has it
};

// One run of an export slice: rows [first, first + rows) of face `face` (0 to 5),
// stored in the slice's image from row `at` on. `rows` is a multiple of 8 unless
// the run ends the face, so that no workgroup writes past the run's rows. A run
// may cover only columns [column, column + columns) of those rows (a multiple of
// 8 unless it ends the row), so that a slice on a slow device can be smaller
// than 8 whole rows; `columns` 0 is the whole row.
struct RowRun {
  std::uint32_t face = 0;
  std::uint32_t first = 0;
  std::uint32_t rows = 0;
  std::uint32_t at = 0;
  std::uint32_t column = 0;
  std::uint32_t columns = 0;
};

// What the slices of an export draw: the six cube faces (runs of faces 0 to 5,
// N x N), or one panorama of longitude and latitude (runs of picture 0, 2N x N;
// mirrored, its longitude runs the other way).
enum class ExportPicture : std::uint8_t { faces, equirect, equirect_mirrored };

// What every slice of one export shares: the packed layers and the palette on
// the GPU, the base parameter block, the face size, samples and march, and the
// sky pipeline for the preset's kinds. Made by Renderer::export_scene; move-only,
// its buffers go to the device's deletion list when it is dropped.
class ExportScene {
 public:
  ExportScene() = default;
  ExportScene(ExportScene&& other) noexcept { *this = std::move(other); }
  ExportScene& operator=(ExportScene&& other) noexcept;
  ~ExportScene();

  std::uint32_t size() const { return size_; }
  // The width of each picture the runs draw: the face size, or twice it for a
  // panorama; the height is always the face size.
  std::uint32_t width() const { return width_; }

 private:
  friend class Renderer;
  std::shared_ptr<Device> device_;
  kesp::Preset preset_;  // for the ground's passes, which follow the preset's terrain
  Buffer layers_;        // "layers"
  Buffer palette_;       // "palette"
  Params base_{};  // scene_upload's face block, face 0 and row 0
  std::uint32_t size_ = 0;
  std::uint32_t width_ = 0;
  bool panorama_ = false;
  std::uint32_t samples_ = 1;
  std::uint32_t march_ = 1;
  const ComputePipeline* pipeline_ = nullptr;  // the renderer's, which outlives the scene
};

// SPIR-V modules to build the renderer from; the defaults are the sky shader's.
// Tests swap in a module with render_main's bindings that paints a known pattern.
struct RendererShaders {
  std::span<const std::uint32_t> render;  // empty: render_main
};

class Renderer {
 public:
  // Builds the ground (its buffers; the heightmap's pipelines come with the first
  // terrain). The sky's pipelines are made on first use, one for each set of
  // kinds drawn. Submits nothing.
  static GpuResult<std::shared_ptr<Renderer>> create(std::shared_ptr<Device> device,
                                                     const RendererShaders& shaders = {});

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // Leaves the pipelines to the device's deletion list: submitted work may still
  // use them.
  ~Renderer();

  // Records and submits all the GPU work for one export face (0 to 5: +X, −X, +Y,
  // −Y, +Z, −Z) of `size` pixels (at least 1) with `samples` a side (0 as 1) and
  // the ground's march fineness (0 as 1, at most 64), one submission per band of
  // rows, and returns at once. Errors: out of memory, a lost device. `budget` sets
  // the bands' size (see band_rows). With `scratch`, the face renders into its
  // image and reads back into its spare buffer (a new one while that is out), and
  // leaves the image there for the next face.
  GpuResult<FaceReadback> start_face(const kesp::Preset& preset, std::uint32_t face,
                                     std::uint32_t size, std::uint32_t samples,
                                     std::uint32_t march,
                                     std::uint64_t budget = kFrameBandBudget,
                                     FaceScratch* scratch = nullptr);

  // The scene every slice of an export of `preset` uses: faces of `size` pixels
  // (at least 1), or the panorama of those faces' height, `samples` a side (0 as
  // 1) and the march fineness (0 as 1, at most 64). Uploads the layers and the
  // palette, and submits the ground's passes when the terrain changed (before it
  // makes the sky's pipeline, so that the device generates the map while the
  // driver compiles).
  GpuResult<ExportScene> export_scene(const kesp::Preset& preset, std::uint32_t size,
                                      std::uint32_t samples, std::uint32_t march,
                                      ExportPicture picture = ExportPicture::faces);

  // Records and submits one slice of an export, and returns at once with the
  // submission's serial: the ground's passes when the terrain changed, one
  // dispatch for each run into `image` (as wide as the scene's pictures, tall enough for
  // every run's rows), and with `readback` then a copy of the whole image into
  // it, rows `row_bytes` apart. The runs' dispatches follow the image's earlier
  // copies, so one image serves slice after slice. With `stopwatch`, the
  // dispatches are timed on the GPU.
  GpuResult<std::uint64_t> render_slice(const ExportScene& scene, std::span<const RowRun> runs,
                                        Image& image, const Buffer* readback,
                                        std::uint32_t row_bytes, Stopwatch* stopwatch = nullptr);

  // The band budget for renders that no window waits on: kCpuBandBudget on a CPU
  // device, kFrameBandBudget on a GPU.
  std::uint64_t device_band_budget() const;

  // The sky's linear colour toward each world direction (any length but zero), by
  // probe_main in one dispatch; waits for the GPU. For the command line and tests.
  GpuResult<std::vector<std::array<float, 3>>> probe(
      const kesp::Preset& preset, std::span<const std::array<float, 3>> directions);

  // Records the preview's work for `view` into the frame's `commands` (never
  // submits), when the preset or the view (its size included) differ from the
  // picture the target shows: one slice of rows of the new picture, as many as
  // the target's slice budget allows, into the target's second picture, which
  // replaces the shown one once its last slice is recorded. A call for another
  // picture than the unfinished one starts again (unless the view asks to finish
  // it first); a call for the shown picture abandons it. Returns whether it
  // recorded a slice.
  GpuResult<bool> render_preview(CommandBuffer& commands, PreviewTarget& target,
                                 const kesp::Preset& preset, const PreviewView& view);

  // Records the heightmap's passes into `commands` when the preset's terrain
  // changed, ahead of the sky's work recorded after it; the cache follows only
  // when `commands` is submitted (Ground::prepare). Returns whether it recorded a
  // generation. Export faces and probes use this ground; the preview has its own.
  GpuResult<bool> prepare_ground(CommandBuffer& commands, const kesp::Preset& preset) {
    return ground_->prepare(commands, preset);
  }

  // The export's and the probe's heightmap.
  Ground& ground() { return *ground_; }
  // The preview's heightmap, made with the first preview render; null before.
  const Ground* preview_ground() const { return preview_ground_.get(); }
  Device& device() const { return *device_; }
  const std::shared_ptr<Device>& shared_device() const { return device_; }

 private:
  explicit Renderer(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  // A "face readback" buffer for a face of `size`: the scratch's spare when it
  // fits, else a new one.
  GpuResult<Buffer> readback_buffer(std::uint32_t size, FaceScratch* scratch);

  enum class Sky : std::uint8_t { render, probe };
  // render_main's or probe_main's pipeline specialised to draw the kinds in `kinds`
  // (kinds_present of the packed layers), made on first use and kept. Every variant
  // of an entry has the same set layout, so a descriptor set made with one binds
  // with all of them.
  GpuResult<const ComputePipeline*> sky_pipeline(Sky entry, std::uint32_t kinds);

  std::shared_ptr<Device> device_;  // first: everything below is released before it
  std::span<const std::uint32_t> render_spirv_;      // render_main's, or a test's module
  std::map<std::uint32_t, ComputePipeline> render_;  // "render_main" by the kinds drawn
  std::map<std::uint32_t, ComputePipeline> probe_;   // "probe_main" by the kinds drawn
  std::unique_ptr<Ground> ground_;  // "heights" and the passes that make it
  // The preview's own "heights", so that neither user regenerates the map under
  // the other's unfinished work.
  std::unique_ptr<Ground> preview_ground_;
};

}  // namespace nimbrell::gpu
