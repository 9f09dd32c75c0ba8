// Drives the editor headless: an ImGui context without a window, frames of a
// fixed size, and a host that answers from a script and records what it was asked.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "editor.h"
#include "host.h"

namespace nimbrell::ui::testing {

struct SaveCall {
  std::string file_name;
  std::string kind;
  std::string extension;
  Bytes bytes;
};

class FakeHost : public Host {
 public:
  std::deque<OpenedFile> opened;   // handed out oldest first
  std::deque<SaveResult> answers;  // one for each save; cancelled when none is left
  std::vector<SaveCall> saves;
  int picks = 0;
  std::map<std::string, Bytes> files;  // what read finds; write writes here
  std::vector<std::string> writes;     // the paths written without a dialog
  std::optional<std::string> write_error;  // makes every write fail
  std::map<std::string, Bytes> settings;

  void pick_preset() override { ++picks; }
  std::optional<OpenedFile> take_opened() override {
    if (opened.empty()) return std::nullopt;
    OpenedFile file = std::move(opened.front());
    opened.pop_front();
    return file;
  }
  SaveResult save(std::string_view file_name, std::string_view kind, std::string_view extension,
                  std::span<const std::uint8_t> bytes) override {
    saves.push_back({std::string(file_name), std::string(kind), std::string(extension),
                     Bytes(bytes.begin(), bytes.end())});
    if (answers.empty()) return Cancelled{};
    SaveResult answer = answers.front();
    answers.pop_front();
    return answer;
  }
  Result<Bytes, std::string> read(const std::filesystem::path& path) override {
    auto found = files.find(path.string());
    if (found == files.end()) return std::string("No such file or directory");
    return found->second;
  }
  Result<bool, std::string> write(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) override {
    writes.push_back(path.string());
    if (write_error) return *write_error;
    files[path.string()] = Bytes(bytes.begin(), bytes.end());
    return true;
  }
  bool exists(const std::filesystem::path& path) override { return files.contains(path.string()); }
  std::optional<Bytes> read_setting(std::string_view name) override {
    auto found = settings.find(std::string(name));
    if (found == settings.end()) return std::nullopt;
    return found->second;
  }
  void write_setting(std::string_view name, std::span<const std::uint8_t> bytes) override {
    settings[std::string(name)] = Bytes(bytes.begin(), bytes.end());
  }
};

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Key codes of the headless context: letters at their upper-case ASCII codes (as
// GLFW has them), the rest after 256.
enum : int {
  kKeyBackspace = 300,
  kKeyHome = 301,
  kKeyEnd = 302,
  kKeyEnter = 303,
  kKeyDelete = 304,
  kKeyEscape = 305
};

class ImGuiContextFixture : public ::testing::Test {
 protected:
  static constexpr float kWidth = 1440;
  static constexpr float kHeight = 880;

  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
    io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
    io.KeyMap[ImGuiKey_Home] = kKeyHome;
    io.KeyMap[ImGuiKey_End] = kKeyEnd;
    io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
    io.KeyMap[ImGuiKey_Delete] = kKeyDelete;
    io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One whole frame of the editor.
  void frame(Nimbrell& editor, Host& host, std::span<const DroppedFile> dropped = {}) {
    ImGui::NewFrame();
    editor.ui(ImVec2(0, 0), ImVec2(kWidth, kHeight), host, dropped);
    ImGui::Render();
  }

  // A key pressed for one frame (with Control and Shift when asked), then released.
  void press(Nimbrell& editor, Host& host, int key, bool control = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = control;
    io.KeyShift = shift;
    io.KeysDown[key] = true;
    frame(editor, host);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    io.KeyShift = false;
    frame(editor, host);
  }

  // A click of the primary button at (x, y).
  void click(Nimbrell& editor, Host& host, float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame(editor, host);
    io.MouseDown[0] = true;
    frame(editor, host);
    io.MouseDown[0] = false;
    frame(editor, host);
  }

  // Types into the widget that has the keyboard.
  void type(Nimbrell& editor, Host& host, const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(editor, host);
  }

  // Clicks into the source text, puts the caret at its very start.
  void focus_source(Nimbrell& editor, Host& host) {
    click(editor, host, kWidth - editor.right_width / 2, kHeight / 2);
    press(editor, host, kKeyHome, true);
  }

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace nimbrell::ui::testing
