// The export bar: face size, samples, terrain march, format, layout, exposure,
// tone mapping, dither and the button; while an export runs, its progress bar and
// "Cancel".
#include <algorithm>
#include <cmath>
#include <string>

#include "editor.h"
#include "panel/controls.h"

namespace nimbrell::ui {
namespace {

// The strip is six faces wide and one high, so 1024 reads "1024 px  (strip 6144×1024)".
std::string size_choice(std::uint32_t size) {
  return std::to_string(size) + " px  (strip " + std::to_string(6 * size) + "×" +
         std::to_string(size) + ")";
}

}  // namespace

// Each control writes straight into settings, and start_export hands those settings to the job.
// The order matters: after the format combo, the size, layout and curve are corrected to what that
// format can take, and only then comes the button, so a click on it starts with values that fit
// together. A corrected value is not remembered: going back to the earlier format does not bring
// the larger size or the old layout back.
void Nimbrell::draw_export_bar() {
  // Greys out the controls and ignores input on them while an export runs. The matching
  // EndDisabled has to come before the progress bar and "Cancel", or the cancel button could not
  // be clicked.
  ImGui::BeginDisabled(exporting());

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Face");
  ImGui::SameLine();
  // Read before the format combo is drawn, so a format picked in this frame changes the list of
  // sizes only in the next one; the clamp below corrects the size itself at once.
  std::uint32_t limit = kFormats[settings.format].max_size;
  std::string shown_size = std::to_string(settings.size) + " px";
  // Room for the longest text plus two frame heights, which cover the arrow button and the
  // padding.
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("4096 px").x + ImGui::GetFrameHeight() * 2);
  if (ImGui::BeginCombo("##face", shown_size.c_str())) {
    for (std::uint32_t size : kFaceSizes) {
      // With a limit of 2048 the 4096 row is left out. The 256 row is offered whatever the limit,
      // so the list cannot come out empty.
      if (size != 256 && size > limit) continue;
      if (ImGui::Selectable(size_choice(size).c_str(), settings.size == size)) {
        settings.size = size;
      }
    }
    ImGui::EndCombo();
  }

  ImGui::SameLine();
  ImGui::TextUnformatted("Samples");
  ImGui::SameLine();
  // The setting counts samples along one axis, while the bar shows the number per pixel: a setting
  // of 2 appears as 4.
  std::string shown_samples = std::to_string(settings.samples * settings.samples);
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("16").x + ImGui::GetFrameHeight() * 2);
  if (ImGui::BeginCombo("##samples", shown_samples.c_str())) {
    for (std::uint32_t side = 1; side <= 4; ++side) {
      std::string label = std::to_string(side * side) + " a pixel";
      // Stores the side, not the product shown in the row: picking "9 a pixel" sets 3.
      if (ImGui::Selectable(label.c_str(), settings.samples == side)) settings.samples = side;
    }
    ImGui::EndCombo();
  }

  ImGui::SameLine();
  ImGui::TextUnformatted("Export ground");
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "How finely the export marches the land; the preview has its own setting, Preview "
        "ground.");
  }
  ImGui::SameLine();
  draw_march("export march", settings.march);

  ImGui::SameLine();
  ImGui::TextUnformatted("Format");
  ImGui::SameLine();
  // Measured on one fixed label, not the chosen one, so the controls to the right stay put when
  // the format changes. ImGui needs text that ends in a null, so the labels passed with data()
  // must come from whole string literals.
  ImGui::SetNextItemWidth(ImGui::CalcTextSize(kFormats[1].label.data()).x +
                          ImGui::GetFrameHeight() * 2);
  if (ImGui::BeginCombo("##format", kFormats[settings.format].label.data())) {
    for (std::size_t code = 0; code < kFormats.size(); ++code) {
      if (ImGui::Selectable(kFormats[code].label.data(), settings.format == code)) {
        settings.format = static_cast<std::uint8_t>(code);
      }
    }
    ImGui::EndCombo();
  }
  // Runs in each frame, not just after a pick: a size of 4096 becomes 2048 as soon as the format's
  // limit is 2048, while a smaller size stays as it is.
  settings.size = std::min(settings.size, kFormats[settings.format].max_size);

  // A format that writes no such layout falls back to the first one it writes.
  for (const exporting::ExportLayout& layout : exporting::kLayouts) {
    const std::uint8_t writes = kFormats[settings.format].layouts;
    // The normal case ends here on the first pass, with the layout untouched. After a fallback the
    // next pass ends here too, which keeps the first match from being overwritten by a later one.
    if ((writes & exporting::layout_bit(settings.layout)) != 0) break;
    if ((writes & exporting::layout_bit(layout.layout)) != 0) settings.layout = layout.layout;
  }

  ImGui::SameLine();
  ImGui::TextUnformatted("Layout");
  ImGui::SameLine();
  // Looked up by the enum's value, so the rows of kLayouts must stand in the enum's order. It
  // comes after the fallback above so that the label shown is the corrected layout's.
  const exporting::ExportLayout& shown_layout =
      exporting::kLayouts[static_cast<std::size_t>(settings.layout)];
  // As wide as the widest row ("Equirectangular"), so no label is cut.
  float widest = 0;
  for (const exporting::ExportLayout& layout : exporting::kLayouts) {
    widest = std::max(widest, ImGui::CalcTextSize(layout.label.data()).x);
  }
  ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() * 2);
  if (ImGui::BeginCombo("##layout", shown_layout.label.data())) {
    for (const exporting::ExportLayout& layout : exporting::kLayouts) {
      // The rows follow the same bit mask as the fallback, so a layout the format does not write
      // cannot be picked.
      if ((kFormats[settings.format].layouts & exporting::layout_bit(layout.layout)) == 0) continue;
      if (ImGui::Selectable(layout.label.data(), settings.layout == layout.layout)) {
        settings.layout = layout.layout;
      }
    }
    ImGui::EndCombo();
  }

  ImGui::SameLine();
  ImGui::TextUnformatted("Exposure");
  ImGui::SameLine();
  draw_exposure("export exposure", settings.exposure,
                "The export's light times 2 to this power, in every format; the preview has "
                "its own setting, Exposure.");

  // A curve is for the 8-bit formats; the others keep linear light.
  if (!exporting::is_8bit(settings.format)) settings.tonemap = strip::Tonemap::none;
  // Passing through a format that is not 8-bit has cleared the curve, so on return to an 8-bit one
  // it stays at none until picked again.
  if (exporting::is_8bit(settings.format)) {
    ImGui::SameLine();
    ImGui::TextUnformatted("Tone mapping");
    ImGui::SameLine();
    // As with the layouts, kTonemaps must keep the enum's order for this lookup.
    const exporting::ExportTonemap& shown_tonemap =
        exporting::kTonemaps[static_cast<std::size_t>(settings.tonemap)];
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Filmic").x + ImGui::GetFrameHeight() * 2);
    if (ImGui::BeginCombo("##tonemap", shown_tonemap.label.data())) {
      for (const exporting::ExportTonemap& curve : exporting::kTonemaps) {
        if (ImGui::Selectable(curve.label.data(), settings.tonemap == curve.tonemap)) {
          settings.tonemap = curve.tonemap;
        }
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(
          "Filmic rolls bright light off into white (the fitted ACES curve) instead of "
          "clipping it, for the 8-bit formats; the preview shows it.");
    }
  }

  // Offered for format 0 alone. Unlike the curve, the flag is not reset under other formats, so
  // the choice is still there on return.
  if (settings.format == 0) {
    ImGui::SameLine();
    ImGui::Checkbox("Dither", &settings.dither);
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(
          "A half step of noise before rounding to 8 bits, which hides banding in soft "
          "gradients.");
    }
  }

  ImGui::SameLine();
  if (ImGui::Button("Export strip")) start_export();
  ImGui::EndDisabled();

  if (exporting()) {
    ImGui::SameLine();
    // The empty overlay text replaces the percentage ImGui would otherwise print on the bar.
    ImGui::ProgressBar(export_progress(), ImVec2(160, 0), "");
    ImGui::SameLine();
    // Escape cancels too, unless a field is being typed into.
    const bool escape = !ImGui::GetIO().WantTextInput &&
                        ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Escape], false);
    // The button must stand left of the "or": with escape first, the short circuit would skip
    // drawing it in the frame the key goes down.
    if (ImGui::Button("Cancel") || escape) cancel_export();
  }
}

// Edits the caller's value in place and writes it only when a row is picked. The pushed id keeps
// "##march" apart between callers, so two of these combos in one window need different ids. A
// value that is not in kMarches is still shown, but no row is highlighted.
void Nimbrell::draw_march(const char* id, std::uint32_t& value) {
  ImGui::PushID(id);
  std::string shown_march = "×" + std::to_string(value);
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("×64").x + ImGui::GetFrameHeight() * 2);
  if (ImGui::BeginCombo("##march", shown_march.c_str())) {
    for (std::uint32_t choice : kMarches) {
      std::string label = "×" + std::to_string(choice);
      if (ImGui::Selectable(label.c_str(), value == choice)) value = choice;
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "How finely the land is marched: finer steps stop thin crests and low, grazing views "
        "from showing sky through the ground, and take longer to draw.");
  }
  ImGui::PopID();
}

// Measured from the current font and style, so it can be called only while a frame is being built.
float Nimbrell::exposure_width() const {
  return ImGui::CalcTextSize("+20.0 EV").x + ImGui::GetStyle().FramePadding.x * 4;
}

void Nimbrell::draw_exposure(const char* id, float& value, const char* hover) {
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(exposure_width());
  if (auto edited = panel::drag_value("##exposure", value,
                                      {strip::kLeastExposure, strip::kMostExposure, 0.1f,
                                       "%+.1f EV"})) {
    // Steps of 0.1 EV, as the field shows them; exactly 0 again at the middle.
    value = std::round(*edited * 10) / 10;
  }
  // The text goes through "%s" so that a percent sign in it is printed and not read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  ImGui::PopID();
}

}  // namespace nimbrell::ui
