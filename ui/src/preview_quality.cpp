#include "preview_quality.h"

namespace nimbrell::ui {

bool PictureShown::operator==(const PictureShown& other) const {
  // `shown` is replaced only by a copy that differs, so one pointer is one preset.
  bool same_preset = preset == other.preset || (preset && other.preset && *preset == *other.preset);
  return same_preset && yaw == other.yaw && pitch == other.pitch && fov == other.fov &&
         mode == other.mode && march == other.march && width == other.width &&
         height == other.height;
}

bool PreviewQuality::interactive(bool interacting, const PictureShown& now) {
  if (!interacting) {
    anchor_.reset();
    changed_ = false;
    return false;
  }
  if (!anchor_) anchor_ = now;
  if (!changed_ && !(now == *anchor_)) changed_ = true;
  return changed_;
}

}  // namespace nimbrell::ui
