// Undo and redo through the editor's frames: what makes one step, what undo puts
// back, and the history's limits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fixture.h"
#include "kesp/writer.h"
#include "presets/presets.h"

namespace nimbrell::ui {
namespace {

using testing::bytes_of;
using testing::FakeHost;

// Runs the whole editor through ImGui frames without a window and compares its preset, selection
// and file before and after an edit, its undo and its redo. Edits arrive as key presses, as a
// mouse drag, as a file waiting in the host, or as a field set directly and followed by a frame in
// which the editor can notice it. A first frame comes before the edit, so that the history has a
// state to go back to. The table test covers the kinds of edit; the later ones cover focus,
// unparsed text and the history's limit.
class UndoTest : public testing::ImGuiContextFixture {
 protected:
  std::unique_ptr<Nimbrell> editor = std::make_unique<Nimbrell>(nullptr);
  FakeHost host;

  // The base class is named because these helpers hide its functions of the same name.
  void frame() { ImGuiContextFixture::frame(*editor, host); }
  void press(int key, bool control = false, bool shift = false) {
    ImGuiContextFixture::press(*editor, host, key, control, shift);
  }
  void type(const char* text) { ImGuiContextFixture::type(*editor, host, text); }

  // A frame with a control of the test's own over the editor, bound to the
  // preset's turn: it stands for any panel control that a drag keeps active.
  void frame_with_control() {
    ImGui::NewFrame();
    // The editor runs before the control, so it sees a dragged value one frame after the control
    // changes it.
    editor->ui(ImVec2(0, 0), ImVec2(kWidth, kHeight), host);
    ImGui::SetNextWindowPos(ImVec2(500, 300));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("test control");
    ImGui::SetNextItemWidth(200);
    ImGui::DragFloat("yaw", &editor->preset.turn.yaw, 1, -180, 180);
    ImGui::End();
    ImGui::Render();
  }
  // Presses on the control, moves over `moves` frames, releases.
  void drag_control(int moves) {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDoubleClickTime = 0;  // two drags in a row are not a double click
    // The pointer rests on the control for a frame with the button up, since ImGui works out the
    // hovered window from windows already submitted.
    io.MousePos = ImVec2(560, 330);
    frame_with_control();
    io.MouseDown[0] = true;
    frame_with_control();
    for (int i = 0; i < moves; ++i) {
      // Twelve moves carry the pointer 84 points over 12 frames, and the history has to join what
      // they change into one step.
      io.MousePos.x += 7;
      frame_with_control();
    }
    io.MouseDown[0] = false;
    frame_with_control();
    // On the release frame the editor runs while the control is still active; this further frame
    // shows it the control let go.
    frame_with_control();
  }
  // How many steps undo can take back.
  int steps() const {
    int n = 0;
    // Undoing on a copy leaves the editor's own place in the history alone.
    History copy = editor->history();
    while (copy.undo()) ++n;
    return n;
  }
  Snapshot state() const {
    return {editor->preset, editor->selected, editor->file_name, editor->file_path};
  }
};

TEST_F(UndoTest, EditsAndTheirSteps) {
  struct Case {
    const char* what;
    std::function<void()> edit;
    int steps;
    const char* undo_what;  // the Edit menu's "Undo {what}" after the edit
  };
  std::string grey_moon(presets::find("grey-moon.kesp")->text);
  // The edits reach the editor through `this` when they run, so they act on the new one made for
  // their case.
  const Case cases[] = {
      {"a drag is one step", [this] { drag_control(12); }, 1, "editing the box"},
      {"two drags are two steps",
       [this] {
         drag_control(5);
         drag_control(5);
       },
       2, "editing the box"},
      {"a typed run in the source is one step",
       [this] {
         focus_source(*editor, host);
         // Ctrl+A selects the old source, so the typing replaces it.
         press('A', true);
         type("kesp 1\nname A\n");                   // parses
         type("layer gradient {\n");                 // does not
         type("  stop 0 #000000\n}\n# a comment\n");  // parses again
       },
       1, "typing in the source"},
      {"changes with no control active are a step each",
       [this] {
         // Each name gets its own frame; set together before one frame, they would reach the
         // editor as a single change.
         editor->preset.name = "One";
         frame();
         editor->preset.name = "Two";
         frame();
       },
       2, "renaming the box"},
      {"Delete removes the selected layer as one step",
       [this] { press(testing::kKeyDelete); }, 1, "removing 1. Gradient"},
      {"Ctrl+D duplicates it as one step", [this] { press('D', true); }, 1,
       "duplicating 1. Gradient"},
      {"opening a file is a step",
       [this, grey_moon] {
         host.opened.push_back({"moon.kesp", bytes_of(grey_moon), "/p/moon.kesp"});
         frame();
       },
       1, "opening moon.kesp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor = std::make_unique<Nimbrell>(nullptr);
    host = FakeHost{};
    frame();
    Snapshot before = state();
    // The snapshot has no source text, so it is kept separately.
    std::string source = editor->source;
    c.edit();
    Snapshot after = state();
    EXPECT_NE(after.preset, before.preset);
    EXPECT_TRUE(editor->modified() || after.file_name);
    EXPECT_EQ(steps(), c.steps);
    EXPECT_EQ(editor->history().undo_what(), c.undo_what);

    for (int i = 0; i < c.steps; ++i) press('Z', true);
    EXPECT_EQ(editor->preset, before.preset);
    EXPECT_EQ(editor->selected, before.selected);
    EXPECT_EQ(editor->file_name, before.file_name);
    EXPECT_EQ(editor->file_path, before.file_path);
    EXPECT_EQ(editor->source, source);
    EXPECT_EQ(*editor->shown, before.preset);
    EXPECT_FALSE(editor->history().can_undo());

    // Redo, both ways of asking for it, does it all again.
    for (int i = 0; i < c.steps; ++i) press(i % 2 ? 'Y' : 'Z', true, i % 2 == 0);
    // The loop above presses Ctrl+Shift+Z for step 0 and Ctrl+Y for step 1, so only the two-step
    // cases try both.
    EXPECT_EQ(editor->preset, after.preset);
    EXPECT_EQ(editor->selected, after.selected);
    EXPECT_EQ(editor->file_name, after.file_name);
    EXPECT_FALSE(editor->history().can_redo());
  }
}

TEST_F(UndoTest, DeleteInATextFieldDeletesTextNotTheLayer) {
  frame();
  std::size_t layers = editor->preset.layers.size();
  focus_source(*editor, host);
  press(testing::kKeyDelete);  // the "k" of "kesp 1"
  EXPECT_EQ(editor->preset.layers.size(), layers);
  EXPECT_TRUE(editor->source.starts_with("esp 1"));
}

TEST_F(UndoTest, TextThatDoesNotParseIsTakenBackFirst) {
  frame();
  std::string original = editor->source;
  focus_source(*editor, host);
  // Typed at the start of the text, this gives "xkesp 1", which reaches the source but not the
  // preset.
  type("x");
  ASSERT_TRUE(editor->source_error);
  press('Z', true);
  EXPECT_EQ(editor->source, original);
  EXPECT_FALSE(editor->source_error);
  EXPECT_FALSE(editor->history().can_undo());
}

TEST_F(UndoTest, KeepsTheLastStepsAndANewEditDropsTheRedo) {
  frame();
  kesp::Preset start = editor->preset;
  for (int i = 1; i <= 300; ++i) {
    editor->preset.seed = static_cast<std::uint32_t>(i);
    frame();
  }
  EXPECT_EQ(steps(), static_cast<int>(History::kSteps));
  EXPECT_GE(History::kSteps, 200u);
  // More undos than there are steps: the extra ones change nothing. With 200 steps kept, the seed
  // would stop at 100.
  for (int i = 0; i < 300; ++i) editor->undo();
  EXPECT_EQ(editor->preset.seed, 300u - History::kSteps);

  // One redo leaves later steps still waiting, so the rename has something to drop.
  editor->redo();
  editor->preset.name = "Else";
  frame();
  EXPECT_FALSE(editor->history().can_redo());
  EXPECT_EQ(editor->history().undo_what(), "renaming the box");
}

}  // namespace
}  // namespace nimbrell::ui
