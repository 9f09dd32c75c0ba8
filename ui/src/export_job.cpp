// The editor's side of the export job: one step a frame, the save through the
// host and the status line. The job itself is the export pipeline's.
#include "export/job.h"

#include <filesystem>
#include <optional>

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

void Nimbrell::cancel_export() {
  if (!export_) return;
  export_->cancel();
  export_.reset();
  status = exporting::kCancelled;
}

namespace {

// The five faces after the first, written beside the file the dialog chose: its
// stem with a trailing "-px" dropped, then each face's suffix.
std::optional<std::string> write_other_faces(Host& host, const std::filesystem::path& first,
                                             const exporting::Exported& exported) {
  std::string stem = first.stem().string();
  if (stem.ends_with("-px")) stem.resize(stem.size() - 3);
  const auto names = exporting::face_file_names(stem + first.extension().string());
  for (std::size_t f = 1; f < exported.files.size(); ++f) {
    const std::filesystem::path path = first.parent_path() / names[f];
    auto written = host.write(path, exported.files[f].bytes);
    if (!written) return "Could not save " + path.filename().string() + ": " + written.error();
  }
  return std::nullopt;
}

}  // namespace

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
    const exporting::ExportSettings& used = finished->settings();
    const exporting::ExportFormat& format = kFormats[used.format];
    const exporting::ExportedFile& first = exported->files.front();
    SaveResult saved = host.save(first.name, format.kind, format.extension, first.bytes);
    if (auto* ok = std::get_if<Saved>(&saved)) {
      const std::filesystem::path where =
          ok->file.empty() ? std::filesystem::path(ok->path) : ok->file;
      if (auto error = write_other_faces(host, where, exported.value())) {
        status = *error;
        return;
      }
      status = exporting::exported_message(ok->path, used, exported->total_bytes());
    } else if (std::holds_alternative<Cancelled>(saved)) {
      status = exporting::kCancelled;
    } else {
      status = "Could not save " + first.name + ": " + std::get<Failed>(saved).error;
    }
    return;
  }
  const exporting::Progress& progress = export_->step();
  status = progress.status;
  if (progress.state == State::failed) export_.reset();
}

}  // namespace nimbrell::ui
