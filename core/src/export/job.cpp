#include "export/job.h"

#include <cstdio>

#include "base/fail.h"
#include "base/timing.h"

namespace nimbrell::exporting {
namespace {

bool panorama(const ExportSettings& settings) { return settings.layout == Layout::equirect; }

// "2048×1024" for a panorama of faces of 1024.
std::string panorama_dimensions(std::uint32_t size) {
  return std::to_string(2 * std::uint64_t{size}) + "×" + std::to_string(size);
}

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

std::string exported_message(std::string_view path, const ExportSettings& settings,
                             std::size_t bytes) {
  const bool cube = settings.format == strip::kKtx2;
  if (settings.layout == Layout::strip && !cube) return exported_message(path, settings.size, bytes);
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1048576.0);
  const std::uint64_t n = settings.size;
  const std::string face = std::to_string(n) + "×" + std::to_string(n);
  const std::string what = cube                 ? "a cube map of six faces of " + face
                           : panorama(settings) ? "a " + panorama_dimensions(n) + " panorama"
                           : settings.layout == Layout::faces
                               ? "six faces of " + face
                               : "a " + std::to_string(4 * n) + "×" + std::to_string(3 * n) +
                                     " cross";
  return "Exported " + std::string(path) + ": " + what + ", " + megabytes + " MB.";
}

ExportJob::Targets::~Targets() {
  if (!device) return;
  if (image) device->retire(std::move(image));
  for (gpu::Buffer& buffer : readback) {
    if (buffer) device->retire(std::move(buffer));
  }
}

Result<ExportJob, std::string> ExportJob::start(std::shared_ptr<gpu::Renderer> renderer,
                                                const kesp::Preset& preset,
                                                const ExportSettings& settings,
                                                SliceBudget budget) {
  if (auto refused = refusal(settings, preset.crunch.has_value())) return *refused;
  if (settings.size == 0 || settings.size > kLargestFace) {
    return "a face of 1 to " + std::to_string(kLargestFace) + " pixels";
  }
  ExportJob job;
  job.renderer_ = std::move(renderer);
  job.preset_ = preset;
  job.settings_ = settings;
  job.budget_ = budget;
  job.writer_ = std::make_unique<LayoutWriter>(settings);
  job.pictures_ = pictures(settings.layout, settings.size);
  job.bands_ = plan_bands(settings.layout, settings.size,
                          band_height(settings.size, settings.layout));
  job.per_row_ = row_cost(job.pictures_.width, settings.samples, settings.march);
  job.progress_.status = panorama(settings)
                             ? "Rendering a " + panorama_dimensions(settings.size) + " panorama…"
                             : "Rendering a " + strip_dimensions(settings.size) + " strip…";
  return job;
}

ExportJob::~ExportJob() {
  // A slice still running keeps its objects alive through the deletion list.
}

Progress ExportJob::fail_with(std::string error) {
  in_flight_.clear();
  gpu_.reset();
  progress_.state = Progress::State::failed;
  progress_.status = failed_message(error);
  progress_.error = std::move(error);
  return progress_;
}

// The scene, the band image and the two read-back buffers, made on the first step.
std::optional<std::string> ExportJob::prepare() {
  gpu::Device& d = renderer_->device();
  const std::uint32_t n = settings_.size;
  const std::uint32_t width = pictures_.width;
  const std::uint32_t largest = d.properties().limits.maxImageDimension2D;
  if (width > largest) {
    const std::string what = panorama(settings_)
                                 ? "a " + panorama_dimensions(n) + " panorama is wider than"
                                 : "a face of " + std::to_string(n) + " pixels is larger than";
    return what + " this GPU's largest image (" + std::to_string(largest) + ")";
  }
  auto targets = std::make_unique<Targets>();
  targets->device = renderer_->shared_device();
  const gpu::ExportPicture picture =
      !panorama(settings_) ? gpu::ExportPicture::faces
      : settings_.mirror_x ? gpu::ExportPicture::equirect_mirrored
                           : gpu::ExportPicture::equirect;
  auto scene =
      renderer_->export_scene(preset_, n, settings_.samples, settings_.march, picture);
  if (!scene) return scene.error().message;
  targets->scene = std::move(scene.value());
  std::uint32_t rows = 0;
  for (const Band& band : bands_) rows = std::max(rows, band.image_rows);
  auto image = d.storage_image("face", width, rows);
  if (!image) return image.error().message;
  targets->image = std::move(image.value());
  targets->row_bytes = gpu::padded_row(width);
  if (budget_.is_timed()) {
    // A frame waits behind the slice it shares the queue with, so a slice is
    // mostly seen done at the next step: its time comes from the GPU itself.
    auto stopwatch = gpu::Stopwatch::create(d);
    if (!stopwatch) return stopwatch.error().message;
    targets->stopwatch = std::move(stopwatch.value());
  }
  for (gpu::Buffer& buffer : targets->readback) {
    auto made = d.buffer("face readback", VkDeviceSize{targets->row_bytes} * rows,
                         VK_BUFFER_USAGE_TRANSFER_DST_BIT, gpu::Memory::readback);
    if (!made) return made.error().message;
    buffer = std::move(made.value());
  }
  gpu_ = std::move(targets);
  timing_mark("export prepared");
  return std::nullopt;
}

std::optional<std::string> ExportJob::submit_next() {
  const Band& band = bands_[band_];
  const std::uint32_t width = pictures_.width;
  const gpu::RowRun run =
      take_slice(band, cursor_, budget_.allowance(), per_row_, budget_.is_timed() ? width : 0);
  Slice slice;
  slice.face = run.face;
  if (run.columns == 0) {
    slice.rows = run.rows;
    slice.cost = std::uint64_t{run.rows} * per_row_;
  } else {
    // Part of some rows: they count as done with their last part.
    slice.rows = run.column + run.columns == width ? run.rows : 0;
    slice.cost = std::uint64_t{run.rows} * per_row_ * run.columns / width;
  }
  const gpu::Buffer* readback = nullptr;
  if (cursor_.run == band.runs.size()) {
    // The band's last rows: its image goes back to the CPU with them.
    slice.ends_band = band_;
    readback = &gpu_->readback[band_ % 2];
    ++band_;
    cursor_ = {};
  }
  gpu::Stopwatch* stopwatch = gpu_->stopwatch ? &gpu_->stopwatch : nullptr;
  auto submitted = renderer_->render_slice(gpu_->scene, std::span(&run, 1), gpu_->image, readback,
                                           gpu_->row_bytes, stopwatch);
  if (!submitted) return submitted.error().message;
  slice.serial = submitted.value();
  slice.submitted = Clock::now();
  in_flight_.push_back(slice);
  ++slices_;
  return std::nullopt;
}

void ExportJob::lay_band(std::size_t index) {
  const gpu::Buffer& buffer = gpu_->readback[index % 2];
  buffer.invalidate();
  writer_->lay_band(bands_[index], buffer.mapped(), gpu_->row_bytes);
}

Progress ExportJob::step() {
  if (progress_.state != Progress::State::rendering) return progress_;
  if (!renderer_) return fail_with("no GPU");
  if (!gpu_) {
    if (auto error = prepare()) return fail_with(std::move(*error));
    // Where a window waits between steps, the first slice goes out on the next
    // one, so no frame pays for both the set-up and a slice.
    if (budget_.is_timed()) return progress_;
  }
  const std::size_t depth = budget_.is_timed() ? 1 : 2;
  auto top_up = [&]() -> std::optional<std::string> {
    while (in_flight_.size() < depth && band_ < bands_.size()) {
      if (auto error = submit_next()) return error;
    }
    return std::nullopt;
  };
  if (in_flight_.empty()) {
    if (auto error = top_up()) return fail_with(std::move(*error));
    return progress_;
  }
  Slice& oldest = in_flight_.front();
  auto finished = renderer_->device().finished(oldest.serial);
  if (!finished) return fail_with(gpu::kFaceFailed);
  const double elapsed = std::chrono::duration<double>(Clock::now() - oldest.submitted).count();
  if (!finished.value()) {
    oldest.seen_pending = elapsed;
    return progress_;
  }
  const Slice done = oldest;
  in_flight_.pop_front();
  std::optional<double> gpu_seconds;
  if (gpu_->stopwatch) gpu_seconds = gpu_->stopwatch.seconds();
  if (gpu_seconds) {
    budget_.observe(done.cost, *gpu_seconds, *gpu_seconds);
  } else {
    budget_.observe(done.cost, done.seen_pending, elapsed);
  }
  rows_done_ += done.rows;
  // The GPU keeps working while a finished band is converted and handed to the
  // writers: with one slice in flight the next goes out first (it renders into
  // the image the band was copied out of and reads back into the other
  // buffer); with two, the other is still running, and the band is handed over
  // before a later band's copy may reuse its buffer.
  if (depth > 1 && done.ends_band) lay_band(*done.ends_band);
  if (auto error = top_up()) return fail_with(std::move(*error));
  if (depth == 1 && done.ends_band) lay_band(*done.ends_band);

  progress_.fraction = static_cast<float>(static_cast<double>(rows_done_) /
                                          static_cast<double>(pictures_.rows()));
  if (in_flight_.empty()) {
    // The image and the read-back buffers are done with.
    gpu_.reset();
    progress_.fraction = 1;
    progress_.state = Progress::State::rendered;
    progress_.status = panorama(settings_) ? "Encoding the panorama…" : "Encoding the strip…";
    timing_mark("rendered");
  } else if (in_flight_.front().face != done.face) {
    progress_.status = rendering_face(in_flight_.front().face);
  }
  return progress_;
}

void ExportJob::wait() {
  if (in_flight_.empty() || !renderer_) return;
  (void)renderer_->device().wait(in_flight_.front().serial);
}

void ExportJob::cancel() {
  if (progress_.state != Progress::State::rendering) return;
  // The slices in flight are waited for, so nothing the GPU still writes is
  // freed under it; what they held goes back at once.
  if (!in_flight_.empty() && renderer_) (void)renderer_->device().wait(in_flight_.back().serial);
  in_flight_.clear();
  gpu_.reset();
  writer_.reset();
  progress_.state = Progress::State::cancelled;
  progress_.status = kCancelled;
}

Result<Exported, std::string> ExportJob::finish(std::string_view preset_name) {
  if (progress_.state != Progress::State::rendered || !writer_) {
    fail("an export finished once, after its faces");
  }
  std::unique_ptr<LayoutWriter> writer = std::move(writer_);
  auto exported = writer->finish(file_name(preset_name, settings_.format));
  timing_mark("encoded");
  return exported;
}

}  // namespace nimbrell::exporting
