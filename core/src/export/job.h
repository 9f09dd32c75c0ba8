// The export job that the editor and the command line both drive: six faces
// rendered on the GPU and laid into the strip, then the strip encoded in its
// format. The job never waits: each step() polls the face in flight, and the
// caller decides how often to call it (once a frame in the editor, in a loop with
// a short sleep on the command line). Saving the bytes is the caller's.
//
//   start()   the strip for the settings, zero-filled; "Rendering a {}×{} strip…"
//   step()    face k came back: face k + 1's bands start on the GPU at once, then
//             face k is laid into the strip on all cores and face k + 1's copy
//             back follows; "Rendering face {} of 6 ({})…", after the sixth
//             "Encoding the strip…"
//   finish()  the encoded file and its proposed name, once all six are in
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/encoded.h"
#include "base/result.h"
#include "export/settings.h"
#include "gpu/renderer.h"
#include "kesp/model.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

// Where a job stands after a step.
struct Progress {
  enum class State : std::uint8_t {
    rendering,  // faces are on their way; step again
    rendered,   // all six faces are in: finish() comes next
    failed,     // a face could not be rendered or read back; the job is over
  };
  State state = State::rendering;
  float fraction = 0;  // faces laid into the strip / 6: 0 at the start, 1 when rendered
  std::string status;  // the status line, as the editor shows it
  std::string error;   // failed: the reason alone ("the GPU could not hand the face back")
};

// What finish() hands over: the file's bytes and the name proposed for it.
struct Exported {
  Bytes bytes;
  std::string name;
};

// "The export failed: {}".
std::string failed_message(std::string_view error);
// "Exported {}: {}×{}, {:.1} MB." with the path, the strip's dimensions and the
// encoded length in units of 1,048,576 bytes.
std::string exported_message(std::string_view path, std::uint32_t size, std::size_t bytes);

class ExportJob {
 public:
  // The job for a copy of `preset` and `settings`, its strip allocated and
  // zero-filled; nothing is submitted yet. `band_budget` sizes the render's bands
  // (gpu::band_rows): the frame budget where a window waits between frames, the
  // renderer's device_band_budget() where nothing does. The error is the
  // settings' refusal (exporting::refusal) or the strip's ("not enough memory"). A null renderer makes a job whose first step fails
  // with "no GPU".
  static Result<ExportJob, std::string> start(std::shared_ptr<gpu::Renderer> renderer,
                                              const kesp::Preset& preset,
                                              const ExportSettings& settings,
                                              std::uint64_t band_budget = gpu::kFrameBandBudget);

  ExportJob(ExportJob&&) noexcept = default;
  ExportJob& operator=(ExportJob&&) noexcept = default;

  // Never waits. Starts the first face on the first call, polls the face in
  // flight, and when it came back starts the next one before laying it into the
  // strip, so the GPU never waits on the CPU between faces. At most one face
  // completes a step. Stepping after rendered or failed changes nothing.
  Progress step();

  // Where the job stands now, as the last step (or start) left it.
  const Progress& progress() const { return progress_; }
  const ExportSettings& settings() const { return settings_; }
  const strip::Strip& strip() const { return strip_; }

  // Encodes the strip with its format's writer and proposes the file name for
  // `preset_name` (the preset's name at this moment, which may differ from the
  // one the job started with). Only once rendered; the error is the writer's.
  Result<Exported, std::string> finish(std::string_view preset_name) const;

 private:
  ExportJob() = default;
  Progress fail_with(std::string error);

  std::shared_ptr<gpu::Renderer> renderer_;
  kesp::Preset preset_;      // as it was when the export started
  ExportSettings settings_;  // likewise
  std::uint64_t band_budget_ = gpu::kFrameBandBudget;
  strip::Strip strip_;       // six faces side by side
  std::uint32_t face_ = 0;   // faces laid in so far, 0 to 6; also the one in flight
  std::optional<gpu::FaceReadback> in_flight_;  // face `face_` on its way back
  gpu::FaceScratch scratch_;                    // the image and buffers faces share
  Progress progress_;
};

}  // namespace nimbrell::exporting
