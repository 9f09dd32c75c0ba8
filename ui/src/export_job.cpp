// The editor's side of the export job: one step a frame, the save through the
// host and the status line. The job itself is the export pipeline's.
#include "export/job.h"

#include "editor.h"

namespace nimbrell::ui {

float Nimbrell::export_progress() const { return export_ ? export_->progress().fraction : 0; }

void Nimbrell::start_export() {
  if (export_) return;
  auto started = exporting::ExportJob::start(renderer, preset, settings);
  if (!started) {
    status = exporting::failed_message(started.error());
    return;
  }
  export_ = std::make_unique<exporting::ExportJob>(std::move(started).value());
  status = export_->progress().status;
}

void Nimbrell::step_export(Host& host) {
  using State = exporting::Progress::State;
  if (export_->progress().state == State::rendered) {
    // The encoding runs on the frame after "Encoding the strip…" was shown.
    std::unique_ptr<exporting::ExportJob> finished = std::move(export_);
    auto exported = finished->finish(preset.name);
    if (!exported) {
      status = exporting::failed_message(exported.error());
      return;
    }
    const exporting::ExportFormat& format = kFormats[finished->settings().format];
    const std::string& name = exported->name;
    SaveResult saved = host.save(name, format.kind, format.extension, exported->bytes);
    if (auto* ok = std::get_if<Saved>(&saved)) {
      status = exporting::exported_message(ok->path, finished->settings().size,
                                           exported->bytes.size());
    } else if (std::holds_alternative<Cancelled>(saved)) {
      status = "Export cancelled.";
    } else {
      status = "Could not save " + name + ": " + std::get<Failed>(saved).error;
    }
    return;
  }
  const exporting::Progress& progress = export_->step();
  status = progress.status;
  if (progress.state == State::failed) export_.reset();
}

}  // namespace nimbrell::ui
