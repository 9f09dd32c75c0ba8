// The right side panel: the preset as its .kesp text, parsed as the user types.
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "editor.h"
#include "kesp/reader.h"

namespace nimbrell::ui {

void Nimbrell::draw_source_panel() {
  ImGui::Dummy(ImVec2(0, 4));
  if (fonts.heading) ImGui::PushFont(fonts.heading);
  ImGui::TextUnformatted("Source");
  if (fonts.heading) ImGui::PopFont();
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(
      "The preset as its .kesp. Edit it here or in the panels: each follows the other.");
  if (source_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.36f, 0.36f, 1.0f));
    ImGui::TextUnformatted(source_error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();

  // The field is as wide as its longest line, in a region that scrolls sideways,
  // so no line is cut at the panel's edge.
  ImGui::BeginChild("##source scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  if (fonts.mono) ImGui::PushFont(fonts.mono);
  float longest = 0;
  for (std::size_t start = 0; start < source.size();) {
    std::size_t end = std::min(source.find('\n', start), source.size());
    longest = std::max(longest,
                       ImGui::CalcTextSize(source.data() + start, source.data() + end).x);
    start = end + 1;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = std::max(ImGui::GetContentRegionAvail().x,
                         longest + style.FramePadding.x * 2 + style.ScrollbarSize +
                             ImGui::GetFontSize());
  ImGuiID id = ImGui::GetID("##source");
  // The field keeps its own copy of the text while it is being edited; when the
  // panels or an opened file rewrote the text, let go of it so the new text shows.
  if (source_rewritten_ && ImGui::GetActiveID() == id) ImGui::ClearActiveID();
  source_rewritten_ = false;
  float rows = ImGui::GetTextLineHeight() * 30 + ImGui::GetStyle().FramePadding.y * 2;
  float height = std::max(ImGui::GetContentRegionAvail().y, rows);
  bool changed = ImGui::InputTextMultiline("##source", &source, ImVec2(width, height),
                                           ImGuiInputTextFlags_AllowTabInput);
  if (fonts.mono) ImGui::PopFont();
  ImGui::EndChild();

  if (!changed) return;
  auto read = kesp::parse(source);
  if (!read) {
    // The text keeps what the user typed; the preset stays as it was.
    source_error = read.error().display();
    return;
  }
  source_error.reset();
  kesp::Preset parsed = std::move(read).value();
  if (selected && *selected >= parsed.layers.size()) {
    selected = parsed.layers.empty() ? std::nullopt
                                     : std::optional<std::size_t>(parsed.layers.size() - 1);
  }
  baseline = parsed;
  preset = std::move(parsed);
  source_typed_ = true;
  set_title();
}

}  // namespace nimbrell::ui
