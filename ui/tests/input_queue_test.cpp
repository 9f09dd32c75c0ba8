// The input queue between the window and ImGui, through a real ImGui context: a
// batch of events that arrived during one long frame reaches ImGui over the
// following frames as the user made it, each frame showing what ImGui's own
// state tells: keys pressed and released, the modifiers, the characters, clicks
// with their positions and counts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "input_queue.h"

namespace nimbrell::ui {
namespace {

// Key codes as the shell's (GLFW's): letters at their ASCII codes.
constexpr int kBackspace = 259;
constexpr int kShift = 340;
constexpr int kCtrl = 341;

const std::map<int, std::string> kNames = {
    {'A', "A"}, {'B', "B"}, {'C', "C"}, {'S', "S"}, {kBackspace, "BS"},
    {kShift, "Shift"}, {kCtrl, "Ctrl"}};

constexpr Modifiers kNone{};
constexpr Modifiers kC{.ctrl = true};
constexpr Modifiers kCS{.ctrl = true, .shift = true};

// Events as they come from the window, one millisecond apart unless told.
struct Script {
  InputQueue queue;
  double time = 0;
  void down(int key, Modifiers mods = kNone) { queue.key(key, true, mods, time += 0.001); }
  void up(int key, Modifiers mods = kNone) { queue.key(key, false, mods, time += 0.001); }
  void tap(int key, const char* text = nullptr) {
    down(key);
    if (text) queue.character(static_cast<unsigned char>(*text));
    up(key);
  }
  void press(bool down, Modifiers mods = kNone) { queue.button(0, down, mods, time += 0.001); }
  void move(float x, float y) { queue.move(ImVec2(x, y)); }
};

class InputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // A new ImGui context: no key or button left down by an earlier case.
  void fresh() {
    if (context_) ImGui::DestroyContext(context_);
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

  // One frame of `seconds`: what ImGui saw in it, in words.
  std::string frame(InputQueue& queue, float seconds) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = seconds;
    queue.feed(io);
    ImGui::NewFrame();
    queue.count_clicks(io);
    std::vector<std::string> seen;
    for (ImWchar c : io.InputQueueCharacters) seen.push_back(std::string("'") + char(c) + "'");
    for (const auto& [key, name] : kNames) {
      if (ImGui::IsKeyReleased(key)) seen.push_back("-" + name);
    }
    for (const auto& [key, name] : kNames) {
      if (ImGui::IsKeyPressed(key, false)) {
        bool modifier = key == kCtrl || key == kShift;
        std::string with = io.KeyCtrl && !modifier ? "Ctrl+" : "";
        if (io.KeyShift && !modifier) with += "Shift+";
        seen.push_back("+" + with + name);
      }
    }
    auto at = [&] {
      return "@" + std::to_string(int(io.MousePos.x)) + "," + std::to_string(int(io.MousePos.y));
    };
    if (ImGui::IsMouseClicked(0)) {
      seen.push_back(std::string(io.KeyCtrl ? "Ctrl+" : "") + "click" +
                     (ImGui::IsMouseDoubleClicked(0) ? "x2" : "") + at());
    }
    if (io.MouseDown[0] && !ImGui::IsMouseClicked(0)) seen.push_back("held" + at());
    if (ImGui::IsMouseReleased(0)) seen.push_back("release" + at());
    ImGui::EndFrame();
    std::string words;
    for (const std::string& s : seen) words += (words.empty() ? "" : " ") + s;
    return words;
  }

 private:
  ImGuiContext* context_ = nullptr;
};

TEST_F(InputQueueTest, EventsOfOneLongFrameReachImGuiOverTheNextFramesInOrder) {
  struct Case {
    const char* what;
    std::function<void(Script&)> events;  // all arrive before the first frame
    std::vector<std::string> frames;      // then one frame each, and one idle
    float seconds = 1.0f / 60;
  };
  const Case cases[] = {
      {"a tap: down for a frame, then up",
       [](Script& s) { s.tap('A'); },
       {"+A", "-A"}},
      {"three keys typed: three frames, in order, never a chord",
       [](Script& s) {
         s.tap('A');
         s.tap('B');
         s.tap('C');
       },
       {"+A", "-A +B", "-B +C", "-C"}},
      {"keys pressed together are pressed one after the other",
       [](Script& s) {
         s.down('C');
         s.down('A');
         s.down('B');
       },
       {"+C", "+A", "+B"}},
      {"Ctrl+Shift+S is seen with both modifiers, Ctrl+S with Ctrl alone",
       [](Script& s) {
         s.down(kCtrl, kC);
         s.down(kShift, kCS);
         s.down('S', kCS);
         s.up('S', kCS);
         s.up(kShift, kC);
         s.down('S', kC);
         s.up('S', kC);
         s.up(kCtrl, kNone);
       },
       {"+Ctrl", "+Shift", "+Ctrl+Shift+S", "-S -Shift", "+Ctrl+S", "-S -Ctrl"}},
      {"a quick Ctrl tap: the letter is down while Ctrl is",
       [](Script& s) {
         s.down(kCtrl, kC);
         s.down('A', kC);
         s.up('A', kC);
         s.up(kCtrl, kNone);
       },
       {"+Ctrl", "+Ctrl+A", "-A -Ctrl"}},
      {"typed text and Backspace keep their order",
       [](Script& s) {
         s.tap('A', "a");
         s.tap('B', "b");
         s.tap(kBackspace);
         s.tap('C', "c");
       },
       {"+A", "'a' -A +B", "'b' -B +BS", "-BS +C", "'c' -C"}},
      {"a click acts where it happened, then the pointer moves on",
       [](Script& s) {
         s.move(10, 20);
         s.press(true);
         s.press(false);
         s.move(300, 200);
       },
       {"click@10,20", "release@10,20", ""}},
      {"a drag: the pointer moves while the button is held",
       [](Script& s) {
         s.move(10, 20);
         s.press(true);
         s.move(60, 20);
         s.move(110, 30);
         s.press(false);
       },
       {"click@10,20", "held@110,30", "release@110,30"}},
      {"a Ctrl+click keeps Ctrl though it is let go first",
       [](Script& s) {
         s.move(10, 20);
         s.down(kCtrl, kC);
         s.press(true, kC);
         s.up(kCtrl, kNone);
         s.press(false, kNone);
       },
       {"+Ctrl Ctrl+click@10,20", "-Ctrl release@10,20"}},
      {"a double click across slow frames",
       [](Script& s) {
         s.move(100, 100);
         s.press(true);
         s.press(false);
         s.move(102, 101);
         s.press(true);
         s.press(false);
       },
       {"click@100,100", "release@100,100", "clickx2@102,101", "release@102,101"},
       0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    Script script;
    c.events(script);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < c.frames.size() + 1; ++i) {
      seen.push_back(frame(script.queue, c.seconds));
    }
    std::vector<std::string> expected = c.frames;
    expected.push_back("");  // nothing is left over
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(script.queue.waiting());
  }
}

TEST_F(InputQueueTest, ClicksFarApartInTimeOrPlaceAreNotADoubleClick) {
  struct Case {
    const char* what;
    double gap;  // seconds between the presses
    float dx;    // points between them
  };
  const Case cases[] = {{"0.4 s apart", 0.4, 0}, {"10 points apart", 0.05, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    Script s;
    s.move(100, 100);
    s.press(true);
    s.press(false);
    s.time += c.gap;
    s.move(100 + c.dx, 100);
    s.press(true);
    s.press(false);
    // Fast frames: ImGui's own count would agree; the events' times decide.
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(frame(s.queue, 1.0f / 60));
    std::string second = "click@" + std::to_string(100 + int(c.dx)) + ",100";
    EXPECT_EQ(seen[2], second);
  }
}

}  // namespace
}  // namespace nimbrell::ui
