#include "export/job.h"

#include <cstdio>

#include "base/fail.h"
#include "export/strip_file.h"

namespace nimbrell::exporting {
namespace {

std::string rendering_face(std::uint32_t face) {
  return "Rendering face " + std::to_string(face + 1) + " of 6 (" + strip::kFaceNames[face] +
         ")…";
}

}  // namespace

std::string failed_message(std::string_view error) {
  return "The export failed: " + std::string(error);
}

std::string exported_message(std::string_view path, std::uint32_t size, std::size_t bytes) {
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return "Exported " + std::string(path) + ": " + strip_dimensions(size) + ", " + megabytes +
         " MB.";
}

Result<ExportJob, std::string> ExportJob::start(std::shared_ptr<gpu::Renderer> renderer,
                                                const kesp::Preset& preset,
                                                const ExportSettings& settings,
                                                std::uint64_t band_budget) {
  if (auto refused = refusal(settings, preset.crunch.has_value())) return *refused;
  auto made = strip::Strip::make(settings.size, settings.format, settings.dither);
  if (!made) return made.error();
  ExportJob job;
  job.renderer_ = std::move(renderer);
  job.preset_ = preset;
  job.settings_ = settings;
  job.band_budget_ = band_budget;
  job.strip_ = std::move(made).value();
  job.progress_.status = "Rendering a " + strip_dimensions(settings.size) + " strip…";
  return job;
}

Progress ExportJob::fail_with(std::string error) {
  in_flight_.reset();
  progress_.state = Progress::State::failed;
  progress_.status = failed_message(error);
  progress_.error = std::move(error);
  return progress_;
}

Progress ExportJob::step() {
  if (progress_.state != Progress::State::rendering) return progress_;
  auto start_face = [&](std::uint32_t face) -> std::optional<std::string> {
    auto started = renderer_->start_face(preset_, face, settings_.size, settings_.samples,
                                         settings_.march, band_budget_, &scratch_);
    if (!started) return started.error().message;
    in_flight_ = std::move(started.value());
    return std::nullopt;
  };
  if (!in_flight_) {
    if (!renderer_) return fail_with("no GPU");
    if (auto error = start_face(face_)) return fail_with(std::move(*error));
  }
  switch (in_flight_->check()) {
    case gpu::FaceReadback::State::pending:
      return progress_;
    case gpu::FaceReadback::State::failed:
      return fail_with(gpu::kFaceFailed);
    case gpu::FaceReadback::State::ready:
      break;
  }
  // The next face's bands go to the GPU before this face is converted, so the two
  // overlap; its copy back into the one read-back buffer follows the conversion.
  gpu::FaceReadback done = std::move(*in_flight_);
  in_flight_.reset();
  if (face_ + 1 < 6) {
    if (auto error = start_face(face_ + 1)) return fail_with(std::move(*error));
  }
  strip_.put_texels(face_, done.texels(), done.row_bytes());
  scratch_.recycle(std::move(done));
  if (in_flight_) {
    auto copied = renderer_->copy_back(*in_flight_, scratch_);
    if (!copied) return fail_with(copied.error().message);
  }
  face_ += 1;
  progress_.fraction = static_cast<float>(face_) / 6.0f;
  if (face_ == 6) {
    // The image and the read-back buffer are done with: their memory goes back
    // before the encoder takes its own.
    scratch_ = gpu::FaceScratch();
    progress_.state = Progress::State::rendered;
    progress_.status = "Encoding the strip…";
  } else {
    progress_.status = rendering_face(face_);
  }
  return progress_;
}

Result<Exported, std::string> ExportJob::finish(std::string_view preset_name) const {
  if (progress_.state != Progress::State::rendered) fail("an export finished before its faces");
  auto encoded = encode_strip(strip_, settings_.zstd);
  if (!encoded) return encoded.error();
  return Exported{std::move(encoded).value(), file_name(preset_name, settings_.format)};
}

}  // namespace nimbrell::exporting
