#include "editor.h"

#include <algorithm>
#include <cstdio>

#include "base/file.h"
#include "export/job.h"
#include "kesp/reader.h"
#include "kesp/writer.h"
#include "panel/left_panel.h"
#include "presets/presets.h"
#include "preview.h"
#include "base/utf8.h"
#include "kesp/slug.h"

namespace nimbrell::ui {
namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus;

constexpr float kLeftMin = 240;
constexpr float kRightMin = 180;
constexpr float kSplitter = 6;  // the grab width of a side panel's edge

std::string welcome() {
  return "Nimbrell " + std::string(kVersion) +
         ": pick a preset, drag the view to look around, export the strip.";
}

// An ImGui window with no decoration at a fixed place.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImGuiWindowFlags extra = 0,
                 ImGuiWindowFlags base = kPanelFlags) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  return ImGui::Begin(id, nullptr, base | extra);
}

// A thin window over a side panel's inner edge that drags its width.
void splitter(const char* id, ImVec2 pos, float height, float& width, float sign) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  // Above the panels: ImGui puts windows that never come to the front at the back
  // of its list, so this one must be allowed to.
  begin_panel(id, pos, ImVec2(kSplitter, height),
              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                  ImGuiWindowFlags_NoScrollWithMouse,
              kPanelFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::InvisibleButton("##edge", ImVec2(kSplitter, std::max(height, 1.0f)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  }
  if (ImGui::IsItemActive()) width += sign * ImGui::GetIO().MouseDelta.x;
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace

std::string display_name(const std::filesystem::path& path) {
  std::filesystem::path last = path.filename();
  if (last.empty() && path.has_relative_path()) last = path.parent_path().filename();
  if (last.empty() || last == "." || last == "..") return lossy_utf8(path.native());
  return lossy_utf8(last.native());
}

Nimbrell::Nimbrell(std::shared_ptr<gpu::Renderer> renderer_, Fonts fonts_)
    : renderer(std::move(renderer_)), fonts(fonts_) {
  presets = presets::built_in();
  std::size_t at = 0;
  for (std::size_t i = 0; i < presets::kTable.size(); ++i) {
    if (presets::kTable[i].file_name == "archipelago.kesp") at = i;
  }
  if (at >= presets.size()) at = 0;
  preset = presets.empty() ? kesp::Preset{} : presets[at];
  selected = preset.layers.empty() ? std::nullopt : std::optional<std::size_t>(0);
  shown = std::make_shared<const kesp::Preset>(preset);
  source = kesp::write(preset);
  baseline = preset;
  status = welcome();
  set_title();
}

Nimbrell::~Nimbrell() = default;

void Nimbrell::set_title() {
  title = "Nimbrell " + std::string(kVersion) + " - " + preset.name;
}

void Nimbrell::set_preset(kesp::Preset next, std::optional<std::string> name) {
  selected = next.layers.empty() ? std::nullopt : std::optional<std::size_t>(0);
  source = kesp::write(next);
  source_error.reset();
  baseline = next;
  preset = std::move(next);
  file_name = std::move(name);
  source_rewritten_ = true;
  set_title();
}

void Nimbrell::open_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_utf8(text)) {
    status = std::string(name) + " is not text: a .kesp is a text file.";
    return;
  }
  auto read = kesp::parse(text);
  if (!read) {
    status = std::string(name) + ": " + read.error().display();
    return;
  }
  status = "Opened " + std::string(name) + ".";
  set_preset(std::move(read).value(), std::string(name));
}

void Nimbrell::save_preset(Host& host) {
  // An empty name writes a text that cannot be read back.
  if (preset.name.empty()) {
    status = "A preset needs a name before it can be saved.";
    return;
  }
  std::string proposed = file_name ? *file_name : kesp::slug(preset.name) + ".kesp";
  std::string text = kesp::write(preset);
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  SaveResult result = host.save(proposed, "Nimbrell preset", "kesp", bytes);
  if (auto* failed = std::get_if<Failed>(&result)) {
    status = "Could not save " + proposed + ": " + failed->error;
  } else if (auto* saved = std::get_if<Saved>(&result)) {
    status = "Saved " + saved->path + ".";
    file_name = display_name(std::filesystem::path(saved->path));
  }
}

void Nimbrell::take_files(Host& host, std::span<const DroppedFile> dropped) {
  while (auto file = host.take_opened()) open_bytes(file->name, file->bytes);
  for (const DroppedFile& drop : dropped) {
    std::optional<Bytes> bytes = drop.bytes;
    if (!bytes && drop.path) {
      auto read = host.read(*drop.path);
      if (read) bytes = std::move(read).value();
    }
    std::string name = drop.name;
    if (drop.path) {
      std::filesystem::path last = drop.path->filename();
      if (!last.empty() && last != "." && last != "..") name = lossy_utf8(last.native());
    }
    if (bytes) {
      open_bytes(name, *bytes);
    } else {
      status = "Could not read " + name + ".";
    }
  }
}

void Nimbrell::handle_shortcuts(Host& host) {
  ImGuiIO& io = ImGui::GetIO();
  bool command = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
  // Letters follow ImGuiKey_A in the shell's key codes (GLFW's and SDL's do).
  int a = io.KeyMap[ImGuiKey_A];
  auto take = [&](char letter) {
    if (a < 0) return false;
    int key = a + (letter - 'A');
    if (key >= IM_ARRAYSIZE(io.KeysDown) || !command || !ImGui::IsKeyPressed(key, false)) {
      return false;
    }
    // Consumed: no widget sees the press.
    io.KeysDown[key] = false;
    io.KeysDownDuration[key] = -1;
    return true;
  };
  bool open = take('O');
  bool save = take('S');
  bool start = take('E');
  if (open) host.pick_preset();
  if (save) save_preset(host);
  if (start) start_export();
}

void Nimbrell::ui(ImVec2 pos, ImVec2 size, Host& host, std::span<const DroppedFile> dropped) {
  callbacks_.clear();
  take_files(host, dropped);
  handle_shortcuts(host);
  if (export_) step_export(host);

  const ImGuiStyle& style = ImGui::GetStyle();
  float menu_height = ImGui::GetFontSize() + style.FramePadding.y * 2;
  float bottom_height = 4 + ImGui::GetFrameHeight() + ImGui::GetTextLineHeight() + 2 +
                        style.ItemSpacing.y * 3;
  float middle_top = pos.y + menu_height;
  float middle_height = std::max(size.y - menu_height - bottom_height, 1.0f);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  bool menu_open = begin_panel("##menu", pos, ImVec2(size.x, menu_height),
                               ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  if (menu_open) draw_menu(host);
  ImGui::End();

  draw_bottom_panel(ImVec2(pos.x, pos.y + size.y - bottom_height), size.x, bottom_height);

  // The side panels keep their minimum widths and leave the middle some room.
  left_width = std::max(left_width, kLeftMin);
  right_width = std::max(right_width, kRightMin);
  float room = std::max(size.x - 2 * kSplitter, kLeftMin + kRightMin);
  left_width = std::min(left_width, std::max(kLeftMin, room - right_width));
  right_width = std::min(right_width, std::max(kRightMin, room - left_width));

  if (begin_panel("##left", ImVec2(pos.x, middle_top), ImVec2(left_width, middle_height),
                  ImGuiWindowFlags_NoScrollbar)) {
    ImGui::BeginChild("##left scroll", ImVec2(0, 0), false);
    draw_left_panel();
    ImGui::EndChild();
  }
  ImGui::End();

  float right_x = pos.x + size.x - right_width;
  if (begin_panel("##right", ImVec2(right_x, middle_top), ImVec2(right_width, middle_height),
                  ImGuiWindowFlags_NoScrollbar)) {
    draw_source_panel();
  }
  ImGui::End();

  float centre_x = pos.x + left_width;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  if (begin_panel("##preview", ImVec2(centre_x, middle_top),
                  ImVec2(right_x - centre_x, middle_height),
                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    draw_preview();
  }
  ImGui::End();
  ImGui::PopStyleVar();

  splitter("##left edge", ImVec2(centre_x - kSplitter / 2, middle_top), middle_height,
           left_width, 1);
  splitter("##right edge", ImVec2(right_x - kSplitter / 2, middle_top), middle_height,
           right_width, -1);
  ImGui::PopStyleVar(2);

  // Follow the panels: the layer panel and the menus change `preset` in place.
  if (!(preset == baseline)) {
    source = kesp::write(preset);
    source_error.reset();
    baseline = preset;
    source_rewritten_ = true;
    set_title();
  }
  // Follow the preview: this frame's picture used the old copy.
  if (!(*shown == preset)) shown = std::make_shared<const kesp::Preset>(preset);
}

void Nimbrell::draw_bottom_panel(ImVec2 pos, float width, float height) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 0));
  if (begin_panel("##bottom", pos, ImVec2(width, height), ImGuiWindowFlags_NoScrollbar)) {
    ImGui::Dummy(ImVec2(0, 4));
    draw_export_bar();
    ImGui::TextUnformatted(status.c_str());
    ImGui::Dummy(ImVec2(0, 2));
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

void Nimbrell::draw_left_panel() {
  panel::PanelState state{preset, selected, presets, status,
                          [this](const kesp::Preset& p) { set_preset(p, std::nullopt); }};
  panel::left_panel(state);
}

}  // namespace nimbrell::ui
