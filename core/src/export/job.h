// The export job that the editor and the command line both drive: the six faces
// rendered on the GPU band by band, in slices that each hold what the job's
// budget allows, read back a band at a time and handed straight to the writers
// of the layout's files, which compress them on the cores meanwhile. The job never waits (but in wait()
// and cancel()): each step() looks at the one slice in flight, and the caller
// decides how often to call it (once a frame in the editor, in a loop on the
// command line). Saving the bytes is the caller's.
//
//   start()   the writers for the settings; "Rendering a {}×{} strip…" (a
//             panorama: "Rendering a {2N}×{N} panorama…")
//   step()    the slice in flight came back: the next one goes to the GPU at
//             once, then a finished band goes to the writers on all cores;
//             "Rendering face {} of 6 ({})…" when the next rows are another
//             face's, and after the last "Encoding the strip…" (or
//             "Encoding the panorama…")
//   cancel()  waits for the slice in flight and drops the work: "Export cancelled."
//   finish()  the files and their proposed names, once all rows are in
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoded.h"
#include "base/result.h"
#include "export/exported.h"
#include "export/layout_writer.h"
#include "export/settings.h"
#include "export/slices.h"
#include "gpu/renderer.h"
#include "kesp/model.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

// Where a job stands after a step.
struct Progress {
  enum class State : std::uint8_t {
    rendering,  // slices are on their way; step again
    rendered,   // every row is in: finish() comes next
    failed,     // a slice could not be rendered or read back; the job is over
    cancelled,  // cancel() stopped it; nothing is written
  };
  State state = State::rendering;
  float fraction = 0;  // picture rows read back / (6 × size, a panorama's size): 0 at the
                       // start, 1 when rendered
  std::string status;  // the status line, as the editor shows it
  std::string error;   // failed: the reason alone ("the GPU could not hand the face back")
};

// "The export failed: {}".
std::string failed_message(std::string_view error);
// "Exported {}: {}×{}, {:.1} MB." with the path, the strip's dimensions and the
// encoded length in units of 1,048,576 bytes.
std::string exported_message(std::string_view path, std::uint32_t size, std::size_t bytes);
// The same for an export in any layout: the strip's text for the strip; "Exported
// {}: six faces of {N}×{N}, {:.1} MB." with the first face's path; "Exported {}:
// a {4N}×{3N} cross, {:.1} MB."; "Exported {}: a {2N}×{N} panorama, {:.1} MB.".
// `bytes` counts every file.
std::string exported_message(std::string_view path, const ExportSettings& settings,
                             std::size_t bytes);
inline constexpr const char* kCancelled = "Export cancelled.";

class ExportJob {
 public:
  // The job for a copy of `preset` and `settings`, with the writers of its
  // files; nothing is submitted yet. `budget` sizes the slices: timed
  // where a window's frames share the queue, fixed at the renderer's
  // device_band_budget() where nothing waits. The error is the settings'
  // refusal (exporting::refusal, the preset's crunch included), or "a face of 1 to 8192 pixels". A null renderer makes a job whose
  // first step fails with "no GPU".
  static Result<ExportJob, std::string> start(std::shared_ptr<gpu::Renderer> renderer,
                                              const kesp::Preset& preset,
                                              const ExportSettings& settings,
                                              SliceBudget budget = SliceBudget::timed());

  ExportJob(ExportJob&&) noexcept = default;
  ExportJob& operator=(ExportJob&&) noexcept = default;
  ~ExportJob();

  // Never waits. Submits the first slice on the first call; later, when the
  // oldest slice in flight came back, submits the next one before handing a
  // finished band to the writers, so the GPU does not wait on the CPU. With a
  // timed budget one slice is in flight at most, so a window's frame waits
  // behind one slice; with a fixed one two, so the device never waits for the
  // caller to notice that a slice is done. Stepping after rendered, failed or cancelled changes nothing.
  Progress step();

  // Blocks until the oldest slice in flight is done (for the command line, which
  // has nothing else to do meanwhile); returns at once without one.
  void wait();

  // Stops the job: waits for the slices in flight, drops every GPU object and the
  // writers with what they hold, and leaves the job cancelled ("Export cancelled."). After rendered,
  // failed or cancelled it changes nothing.
  void cancel();

  // Where the job stands now, as the last step (or start) left it.
  const Progress& progress() const { return progress_; }
  const ExportSettings& settings() const { return settings_; }
  const SliceBudget& budget() const { return budget_; }
  // The cost (row-samples weighted by the march) of the slice in flight, 0 when
  // none: what a window's frame may wait behind.
  std::uint64_t queued_cost() const {
    std::uint64_t cost = 0;
    for (const Slice& slice : in_flight_) cost += slice.cost;
    return cost;
  }
  // Slices submitted so far.
  std::size_t slices() const { return slices_; }

  // The files in the settings' format and layout, their rows already handed to
  // the writers as the bands came back, and their proposed names for
  // `preset_name` (the preset's name at this moment, which may differ from the
  // one the job started with). Once, after rendered; the error is a writer's.
  Result<Exported, std::string> finish(std::string_view preset_name);

 private:
  ExportJob() = default;
  Progress fail_with(std::string error);
  std::optional<std::string> prepare();
  std::optional<std::string> submit_next();
  void lay_band(std::size_t band);
  void release_gpu();

  using Clock = std::chrono::steady_clock;
  struct Slice {
    std::uint64_t serial = 0;
    std::uint64_t cost = 0;
    std::uint32_t rows = 0;
    std::uint32_t face = 0;
    std::optional<std::size_t> ends_band;  // the band this slice's copy completes
    Clock::time_point submitted;
    double seen_pending = 0;  // seconds after submission it was last seen running
  };
  // The GPU objects of the slices, handed to the device's deletion list when
  // dropped, since submitted work may still use them.
  struct Targets {
    std::shared_ptr<gpu::Device> device;
    gpu::ExportScene scene;
    gpu::Image image;                   // "face": one band of the faces, slot after slot
    std::array<gpu::Buffer, 2> readback;  // "face readback": bands alternate between them
    std::uint32_t row_bytes = 0;
    gpu::Stopwatch stopwatch;           // times the slice in flight, with a timed budget
    ~Targets();
  };

  std::shared_ptr<gpu::Renderer> renderer_;
  kesp::Preset preset_;      // as it was when the export started
  ExportSettings settings_;  // likewise
  SliceBudget budget_;
  std::unique_ptr<LayoutWriter> writer_;  // the files, fed band by band
  Pictures pictures_;        // what the GPU renders: six faces or one panorama
  std::vector<Band> bands_;  // the layout's bands, in rendering order
  std::size_t band_ = 0;     // the band the next slice comes from
  BandCursor cursor_;        // where in it
  std::uint64_t per_row_ = 0;
  std::uint64_t rows_done_ = 0;  // face rows whose slices came back
  std::size_t slices_ = 0;
  std::deque<Slice> in_flight_;  // oldest first: one with a timed budget, two with a fixed one
  std::unique_ptr<Targets> gpu_;
  Progress progress_;
};

}  // namespace nimbrell::exporting
