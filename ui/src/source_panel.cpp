// The right side panel: the preset as its .kesp text, parsed as the user types.
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "editor.h"
#include "kesp/reader.h"

namespace nimbrell::ui {

// A translucent red band over the line the source error is about, inside the
// text field `id` just drawn; brought into view after a broken file came in.
void Nimbrell::mark_error_line(ImGuiID id) {
  ImGuiWindow* field = nullptr;
  for (ImGuiWindow* child : ImGui::GetCurrentWindow()->DC.ChildWindows) {
    if (child->ChildId == id) field = child;
  }
  if (!field) return;
  float line = ImGui::GetFontSize();  // the field's rows are one font size apart
  float top = ImGui::GetStyle().FramePadding.y + (source_error_line - 1) * line;
  if (scroll_to_error_ > 0) {
    --scroll_to_error_;
    ImGui::SetScrollY(field, std::max(0.0f, top - field->InnerRect.GetHeight() / 3));
  }
  float y = field->Pos.y + top - field->Scroll.y;
  ImDrawList* list = field->DrawList;
  list->PushClipRect(field->InnerClipRect.Min, field->InnerClipRect.Max);
  list->AddRectFilled(ImVec2(field->InnerRect.Min.x, y), ImVec2(field->InnerRect.Max.x, y + line),
                      IM_COL32(255, 80, 80, 60));
  list->PopClipRect();
}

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
  if (source_error && source_error_line > 0) mark_error_line(id);
  if (fonts.mono) ImGui::PopFont();
  ImGui::EndChild();

  if (!changed) return;
  auto read = kesp::parse(source);
  if (!read) {
    // The text keeps what the user typed; the preset stays as it was.
    source_error = read.error().display();
    source_error_line = read.error().line;
    return;
  }
  source_error.reset();
  if (fixing_) {
    // A broken file's text reads at last: it is that file's preset now.
    file_name = std::move(fixing_->name);
    file_path = std::move(fixing_->path);
    fixing_.reset();
  }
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
