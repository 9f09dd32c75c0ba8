// The export job: one step a frame, face by face, then the encoding and the save.
#include "export_job.h"

#include <cstdio>

#include "editor.h"
#include "encode/strip_file.h"

namespace nimbrell::ui {
namespace {

std::string dimensions(std::uint32_t size) {
  return std::to_string(6 * size) + "×" + std::to_string(size);
}

}  // namespace

float Nimbrell::export_progress() const {
  if (!export_) return 0;
  return std::min(static_cast<float>(export_->face) / 6.0f, 1.0f);
}

void Nimbrell::start_export() {
  if (export_) return;
  auto made = strip::Strip::make(settings.size, settings.format, settings.dither);
  if (!made) {
    status = "The export failed: " + made.error();
    return;
  }
  auto job = std::make_unique<ExportJob>();
  job->strip = std::move(made).value();
  job->preset = preset;
  job->settings = settings;
  export_ = std::move(job);
  status = "Rendering a " + dimensions(settings.size) + " strip…";
}

void Nimbrell::step_export(Host& host) {
  ExportJob& job = *export_;
  if (job.done) {
    std::unique_ptr<ExportJob> finished = std::move(export_);
    auto encoded = encode::encode_strip(finished->strip);
    if (!encoded) {
      status = "The export failed: " + encoded.error();
      return;
    }
    const ExportFormat& format = kFormats[finished->settings.format];
    std::string name = slug(preset.name) + std::string(format.suffix) + "." +
                       std::string(format.extension);
    const encode::Bytes& bytes = encoded.value();
    SaveResult saved = host.save(name, format.kind, format.extension, bytes);
    if (auto* ok = std::get_if<Saved>(&saved)) {
      char megabytes[32];
      std::snprintf(megabytes, sizeof megabytes, "%.1f",
                    static_cast<double>(bytes.size()) / 1048576.0);
      status = "Exported " + ok->path + ": " + dimensions(finished->settings.size) + ", " +
               megabytes + " MB.";
    } else if (std::holds_alternative<Cancelled>(saved)) {
      status = "Export cancelled.";
    } else {
      status = "Could not save " + name + ": " + std::get<Failed>(saved).error;
    }
    return;
  }

  if (!job.readback) {
    if (!renderer) {
      export_.reset();
      status = "The export failed: no GPU";
      return;
    }
    auto started = renderer->start_face(job.preset, job.face, job.settings.size,
                                        job.settings.samples, job.settings.march);
    if (!started) {
      export_.reset();
      status = "The export failed: " + started.error().message;
      return;
    }
    job.readback = std::move(started.value());
  }
  gpu::FaceReadback::Outcome outcome = job.readback->poll();
  switch (outcome.state) {
    case gpu::FaceReadback::State::pending:
      return;
    case gpu::FaceReadback::State::failed:
      export_.reset();
      status = "The export failed: " + outcome.error;
      return;
    case gpu::FaceReadback::State::ready:
      break;
  }
  job.strip.put(job.face, outcome.pixels);
  job.readback.reset();
  job.face += 1;
  if (job.face == 6) {
    job.done = true;
    status = "Encoding the strip…";
  } else {
    status = "Rendering face " + std::to_string(job.face + 1) + " of 6 (" +
             strip::kFaceNames[job.face] + ")…";
  }
}

}  // namespace nimbrell::ui
