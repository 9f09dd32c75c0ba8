// The editor's logic, headless: opened and dropped files, the source panel, saving
// presets, the shortcuts and the slug.
#include <gtest/gtest.h>

#include "fixture.h"
#include "input_queue.h"
#include "preview.h"
#include "kesp/reader.h"
#include "kesp/writer.h"
#include "presets/presets.h"

namespace nimbrell::ui {
namespace {

using testing::bytes_of;
using testing::FakeHost;

// Each test gets a fresh editor with no renderer and a fake host, and steps the frames itself. The
// editor's state is read and changed directly through its fields, between frames.
class EditorTest : public testing::ImGuiContextFixture {
 protected:
  Nimbrell editor{nullptr};
  FakeHost host;

  // The expected side of the comparisons: a built-in's text parsed without going through the
  // editor.
  kesp::Preset builtin(std::string_view file) {
    return kesp::parse(presets::find(file)->text).value();
  }
};

TEST(Slug, Table) {
  struct Case {
    const char* name;
    const char* slug;
  };
  // A run of anything but ASCII letters and digits becomes one hyphen, with none at either end,
  // and a name that leaves nothing becomes "nimbrell". Accented letters are not transliterated:
  // "Émile's sky" loses its É and gives "mile-s-sky". The last name's literal is split because a
  // "b" straight after \x82 would be read as part of the hex escape.
  const Case cases[] = {
      {"Red Canyon", "red-canyon"},
      {"  \xc3\x89mile's sky!!  ", "mile-s-sky"},
      {"!!! ...", "nimbrell"},
      {"\xc3\x89\xc3\xa9\xe6\x97\xa5", "nimbrell"},
      {"", "nimbrell"},
      {"ABC--def__9", "abc-def-9"},
      {"a\xf0\x9f\x99\x82" "b", "a-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(slug(c.name), c.slug) << c.name;
}

// No frame is run here: all of this holds as soon as the editor is constructed.
TEST_F(EditorTest, StartsOnArchipelago) {
  EXPECT_EQ(editor.preset.name, "Archipelago");
  EXPECT_EQ(editor.title, "Nimbrell 0.6.3 - Archipelago");
  EXPECT_EQ(editor.status,
            "Nimbrell 0.6.3: pick a preset, drag the view to look around, export the strip.");
  EXPECT_EQ(editor.source, kesp::write(editor.preset));
  EXPECT_EQ(editor.presets.size(), presets::kCount);
  EXPECT_EQ(editor.selected, std::optional<std::size_t>(0));
  EXPECT_FALSE(editor.file_name);
}

// A file opened at the start of a frame is what that frame's preview draws: the
// preset it replaced is never rendered for nothing.
TEST_F(EditorTest, TheFramesPictureShowsTheFileItOpened) {
  std::string text = std::string(presets::find("softbox-studio.kesp")->text);
  host.opened.push_back({"studio.kesp", bytes_of(text)});
  frame(editor, host);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(editor.paint_callbacks().empty());
  for (const auto& callback : editor.paint_callbacks()) {
    EXPECT_EQ(callback->preset->name, "Softbox Studio");
  }
}

TEST_F(EditorTest, OpenedFilesAreOpenedInOrderAndTheLastWins) {
  std::string first = std::string(presets::find("red-canyon.kesp")->text);
  std::string second = std::string(presets::find("grey-moon.kesp")->text);
  host.opened.push_back({"one.kesp", bytes_of(first)});
  host.opened.push_back({"two.kesp", bytes_of(second)});
  frame(editor, host);
  // One frame takes the whole queue, so only the second file's status, preset and name are left to
  // see.
  EXPECT_TRUE(host.opened.empty());
  EXPECT_EQ(editor.status, "Opened two.kesp.");
  EXPECT_EQ(editor.preset, builtin("grey-moon.kesp"));
  EXPECT_EQ(editor.file_name, std::optional<std::string>("two.kesp"));
  // No bullet after the name: a preset just opened has no unsaved changes.
  EXPECT_EQ(editor.title, "Nimbrell 0.6.3 - " + editor.preset.name);
  // The preview follows at the end of the same frame.
  EXPECT_EQ(*editor.shown, editor.preset);
}

TEST_F(EditorTest, BrokenFilesChangeNothingButTheStatus) {
  kesp::Preset before = editor.preset;
  std::string source = editor.source;
  struct Case {
    std::string name;
    Bytes bytes;
    std::string status;
  };
  std::string bad_text = "kesp 1\nname X\nbogus 3\n";
  std::string error = kesp::parse(bad_text).error().display();
  // The two ways a file can fail: bytes that are not UTF-8 (0xe9 opens a three-byte sequence, but
  // a newline follows), and good text that the reader rejects. Only the second has a line to
  // report.
  const Case cases[] = {
      {"latin.kesp", Bytes{'k', 'e', 's', 'p', 0xe9, '\n'},
       "latin.kesp is not text: a .kesp is a text file."},
      {"bad.kesp", bytes_of(bad_text), "bad.kesp: " + error},
  };
  for (const Case& c : cases) {
    host.opened.push_back({c.name, c.bytes});
    frame(editor, host);
    EXPECT_EQ(editor.status, c.status);
    EXPECT_EQ(editor.preset, before);
    EXPECT_EQ(editor.source, source);
    EXPECT_FALSE(editor.file_name);
  }
  // "bogus" is on the third line of bad_text, so this pins down that the reader counts lines from
  // 1.
  EXPECT_TRUE(error.starts_with("line 3: ")) << error;
}

// A file that does not read goes into the source panel by the status line's
// button, as if typed there; once mended it is that file's preset, saved over it.
TEST_F(EditorTest, ABrokenFileIsFixedInTheSourcePanel) {
  constexpr int kKeyDown = 306;
  // ImGui looks for the arrow keys through KeyMap, so the down arrow needs an index in KeysDown
  // before press can send it to the text field.
  ImGui::GetIO().KeyMap[ImGuiKey_DownArrow] = kKeyDown;
  frame(editor, host);
  kesp::Preset before = editor.preset;
  std::string text = "kesp 1\nname Mended Sky\nbogus 3\nlayer gradient {\n  stop 0 #102030\n}\n";
  std::string error = kesp::parse(text).error().display();
  ASSERT_TRUE(error.starts_with("line 3: ")) << error;
  host.opened.push_back({"bad.kesp", bytes_of(text), std::filesystem::path("/presets/bad.kesp")});
  frame(editor, host);
  EXPECT_EQ(editor.status, "bad.kesp: " + error);
  ASSERT_TRUE(editor.fix_button);

  // The last frame left the button's corners in fix_button; the click goes to their middle.
  auto [min, max] = *editor.fix_button;
  click(editor, host, (min.x + max.x) / 2, (min.y + max.y) / 2);
  EXPECT_EQ(editor.source, text);
  EXPECT_EQ(editor.source_error, std::optional<std::string>(error));
  EXPECT_EQ(editor.source_error_line, 3u);
  EXPECT_EQ(editor.status, "bad.kesp: " + error);  // the message stays
  EXPECT_FALSE(editor.fix_button);
  // Only the text went into the panel. The preset and the file name stay as they were until that
  // text parses.
  EXPECT_EQ(editor.preset, before);
  EXPECT_EQ(*editor.shown, before);
  EXPECT_FALSE(editor.file_name);

  // Ctrl+S before the text reads saves nothing over the broken file.
  press(editor, host, 'S', true);
  EXPECT_TRUE(host.writes.empty());

  // The third line selected and deleted, as a user would.
  focus_source(editor, host);
  press(editor, host, kKeyDown);
  // Moving the caret does not change the text, so nothing is parsed and the preset stays.
  EXPECT_EQ(editor.preset, before);
  press(editor, host, kKeyDown);
  press(editor, host, testing::kKeyEnd, false, true);
  press(editor, host, testing::kKeyBackspace);
  EXPECT_FALSE(editor.source_error);
  EXPECT_EQ(editor.preset.name, "Mended Sky");
  // The first text that parses also hands over the broken file's name and path, which is why the
  // save below needs no dialog.
  EXPECT_EQ(editor.file_name, std::optional<std::string>("bad.kesp"));

  // The earlier Ctrl+S was only checked for writes and may have opened a dialog, so the count is
  // compared with its value here and not with zero.
  std::size_t dialogs = host.saves.size();
  press(editor, host, 'S', true);
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0], "/presets/bad.kesp");
  EXPECT_EQ(host.saves.size(), dialogs);  // no dialog
  // What is saved is the preset written out afresh, not the text as it was typed.
  EXPECT_EQ(host.files["/presets/bad.kesp"], bytes_of(kesp::write(editor.preset)));

  // A file that is not text gets no button.
  host.opened.push_back({"latin.kesp", Bytes{'k', 'e', 's', 'p', 0xe9, '\n'}});
  frame(editor, host);
  EXPECT_EQ(editor.status, "latin.kesp is not text: a .kesp is a text file.");
  EXPECT_FALSE(editor.fix_button);
}

TEST_F(EditorTest, DroppedFiles) {
  host.files["/drops/moon.kesp"] = bytes_of(presets::find("grey-moon.kesp")->text);
  // The two forms of a drop: one brings its bytes and a name, the other only a path, which is read
  // through the host. The path's own file name is used for the second, so "ignored" must not show
  // up in the status.
  const DroppedFile drops[] = {
      {std::nullopt, "carried.kesp", bytes_of(presets::find("red-canyon.kesp")->text)},
      {std::filesystem::path("/drops/moon.kesp"), "ignored", std::nullopt},
  };
  frame(editor, host, drops);
  EXPECT_EQ(editor.status, "Opened moon.kesp.");
  EXPECT_EQ(editor.preset, builtin("grey-moon.kesp"));

  // A path the host has no file for, and a drop with neither path nor bytes. They go in separate
  // frames because the second status would replace the first.
  const DroppedFile unreadable[] = {
      {std::filesystem::path("/drops/gone.kesp"), "gone", std::nullopt},
      {std::nullopt, "nothing here", std::nullopt},
  };
  frame(editor, host, std::span(unreadable, 1));
  EXPECT_EQ(editor.status, "Could not read gone.kesp.");
  frame(editor, host, std::span(unreadable + 1, 1));
  EXPECT_EQ(editor.status, "Could not read nothing here.");
  EXPECT_EQ(editor.preset, builtin("grey-moon.kesp"));
}

TEST_F(EditorTest, SourcePanelErrorKeepsTheTypedTextAndRepairClearsIt) {
  frame(editor, host);
  kesp::Preset before = editor.preset;
  std::string original = editor.source;
  focus_source(editor, host);
  type(editor, host, "x");
  EXPECT_EQ(editor.source, "x" + original);
  ASSERT_TRUE(editor.source_error);
  EXPECT_EQ(*editor.source_error, kesp::parse("x" + original).error().display());
  EXPECT_TRUE(editor.source_error->starts_with("line 1: "));
  EXPECT_EQ(editor.preset, before);
  // The preview goes on showing the last preset that parsed.
  EXPECT_EQ(*editor.shown, before);

  press(editor, host, testing::kKeyBackspace);
  EXPECT_EQ(editor.source, original);
  EXPECT_FALSE(editor.source_error);
  EXPECT_EQ(editor.preset, before);
}

TEST_F(EditorTest, SourcePanelKeepsTheUsersWordingAndMovesTheSelection) {
  frame(editor, host);
  // The text typed below has a single layer, so index 3 no longer exists: the panel moves the
  // selection to the last layer there is, 1 - 1 = 0.
  editor.selected = 3;
  focus_source(editor, host);
  press(editor, host, 'A', true);  // select all, then type over it
  std::string text =
      "kesp 1\n# my own words\nname Typed\n\nlayer gradient {\n  stop 0 #000000\n}\n";
  type(editor, host, text.c_str());
  EXPECT_FALSE(editor.source_error);
  EXPECT_EQ(editor.source, text);  // not rewritten in canonical form
  EXPECT_EQ(editor.preset.name, "Typed");
  // The source panel puts the parsed preset in both fields. The bullet in the title below shows
  // that unsaved changes are not judged by baseline, since the two are equal here.
  EXPECT_EQ(editor.baseline, editor.preset);
  EXPECT_EQ(editor.selected, std::optional<std::size_t>(0));
  EXPECT_EQ(editor.title, "Nimbrell 0.6.3 - Typed •");  // changed since opened
  frame(editor, host);
  EXPECT_EQ(*editor.shown, editor.preset);
}

TEST_F(EditorTest, PanelChangesRewriteTheSourceInTheSameFrame) {
  // Writing to the preset directly stands in for an edit in a panel. The error planted next
  // belongs to the old text, and must go when the source is rewritten.
  editor.preset.name = "Renamed";
  editor.source_error = "line 2: stale";
  frame(editor, host);
  EXPECT_EQ(editor.source, kesp::write(editor.preset));
  EXPECT_FALSE(editor.source_error);
  EXPECT_EQ(editor.title, "Nimbrell 0.6.3 - Renamed •");
  EXPECT_EQ(*editor.shown, editor.preset);
}

TEST_F(EditorTest, SavePreset) {
  // A built-in proposes its slug; the save shows the path and names the file.
  host.answers.push_back(Saved{"/home/me/night.kesp"});
  // The queued answer has only the path to display and no file path to write to, so the saves
  // further down open the dialog again instead of writing over the file.
  editor.save_preset(host);
  ASSERT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(host.saves[0].file_name, "archipelago.kesp");
  EXPECT_EQ(host.saves[0].kind, "Nimbrell preset");
  EXPECT_EQ(host.saves[0].extension, "kesp");
  EXPECT_EQ(host.saves[0].bytes, bytes_of(kesp::write(editor.preset)));
  EXPECT_EQ(editor.status, "Saved /home/me/night.kesp.");
  // The name is the last part of the path the host reported, and replaces the slug as the next
  // proposal.
  EXPECT_EQ(editor.file_name, std::optional<std::string>("night.kesp"));

  // Cancelled: nothing changes. Failed: the proposed name and the host's error.
  editor.status = "before";
  // No answer is queued for this save, which the fake host treats as a cancelled dialog.
  editor.save_preset(host);
  EXPECT_EQ(host.saves.back().file_name, "night.kesp");
  EXPECT_EQ(editor.status, "before");
  host.answers.push_back(Failed{"No space left on device"});
  editor.save_preset(host);
  // A failed save brings back no path, so the message falls back on the proposed name.
  EXPECT_EQ(editor.status, "Could not save night.kesp: No space left on device");
  EXPECT_EQ(editor.file_name, std::optional<std::string>("night.kesp"));

  // A built-in preset brings back the slug.
  editor.set_preset(builtin("red-canyon.kesp"), std::nullopt);
  editor.save_preset(host);
  EXPECT_EQ(host.saves.back().file_name, "red-canyon.kesp");
}

TEST_F(EditorTest, SavePresetRefusesAnEmptyName) {
  editor.preset.name = "";
  editor.save_preset(host);
  // The refusal comes before the dialog: the host is never asked.
  EXPECT_TRUE(host.saves.empty());
  EXPECT_EQ(editor.status, "A preset needs a name before it can be saved.");
}

TEST_F(EditorTest, ShortcutsOpenAndSave) {
  frame(editor, host);
  press(editor, host, 'O', true);
  EXPECT_EQ(host.picks, 1);
  press(editor, host, 'S', true);
  ASSERT_EQ(host.saves.size(), 1u);
  // Without Control the letters are only letters.
  press(editor, host, 'O');
  EXPECT_EQ(host.picks, 1);
}

// A shortcut acts only with exactly its modifiers: an extra Shift, Alt or Super
// makes another shortcut or none.
TEST_F(EditorTest, ShortcutsCompareTheModifiersExactly) {
  struct Case {
    char key;
    Modifiers mods;
    const char* action;  // what the editor did: "open", "save", "save as", "export", ""
  };
  // Each letter appears with its right modifiers and with at least one extra or wrong one, which
  // must do nothing unless that makes another shortcut, as Shift does for S.
  const Case cases[] = {
      {'S', {.ctrl = true}, "save"},
      {'S', {.ctrl = true, .shift = true}, "save as"},
      {'S', {.ctrl = true, .alt = true}, ""},
      {'S', {.ctrl = true, .super = true}, ""},
      {'O', {.ctrl = true}, "open"},
      {'O', {.ctrl = true, .shift = true}, ""},
      {'E', {.ctrl = true}, "export"},
      {'E', {.ctrl = true, .shift = true}, ""},
      {'E', {.shift = true}, ""},
  };
  frame(editor, host);
  ImGuiIO& io = ImGui::GetIO();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " ctrl " << c.mods.ctrl << " shift "
                                      << c.mods.shift << " alt " << c.mods.alt << " super "
                                      << c.mods.super);
    // A file to save over without a dialog, so that Save and Save As differ.
    editor.file_path = "/presets/mine.kesp";
    // The host lives through all the cases, so each one is judged by how far these counts move,
    // not by their totals.
    int picks = host.picks;
    std::size_t dialogs = host.saves.size(), writes = host.writes.size();
    editor.status = "before";
    io.KeyCtrl = c.mods.ctrl;
    io.KeyShift = c.mods.shift;
    io.KeyAlt = c.mods.alt;
    io.KeySuper = c.mods.super;
    // The key is down for exactly one frame, and the frame after the release lets the next case
    // start from a fresh press, even of the same letter.
    io.KeysDown[static_cast<int>(c.key)] = true;
    frame(editor, host);
    io.KeysDown[static_cast<int>(c.key)] = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    frame(editor, host);
    // The first trace found names the action. The status has to come last: a plain save changes it
    // too, so only a change with no pick, write or dialog means export.
    std::string action = host.picks > picks                 ? "open"
                         : host.writes.size() > writes       ? "save"
                         : host.saves.size() > dialogs       ? "save as"
                         : editor.status != "before"         ? "export"
                                                             : "";
    EXPECT_EQ(action, c.action);
  }
}

TEST_F(EditorTest, SetPresetKeepsTheViewAndTheStatus) {
  // Values unlike the ones a new editor starts with, so that a reset by set_preset would show.
  editor.yaw = 30;
  editor.mode = PreviewMode::strip;
  editor.status = "Started from Grey Moon.";
  kesp::Preset empty = builtin("grey-moon.kesp");
  empty.layers.clear();
  editor.set_preset(empty, std::string("x.kesp"));
  // With no layers there is no valid index, so the selection is empty and not 0.
  EXPECT_FALSE(editor.selected);
  EXPECT_EQ(editor.yaw, 30);
  EXPECT_EQ(editor.mode, PreviewMode::strip);
  EXPECT_EQ(editor.status, "Started from Grey Moon.");
  EXPECT_EQ(editor.source, kesp::write(empty));
  EXPECT_EQ(editor.baseline, empty);
}

}  // namespace
}  // namespace nimbrell::ui

namespace nimbrell::ui {
namespace {

class PanelTest : public testing::ImGuiContextFixture {
 protected:
  Nimbrell editor{nullptr};
  FakeHost host;
  // Drags with the left button from x, halfway down the window, by dx pixels. The pointer rests on
  // the edge for a frame before the press, then moves in ten equal steps of one frame each, and a
  // last frame sees the release. x must be where the edge is now, or the drag takes hold of
  // something else.
  void drag(float x, float dx) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, kHeight / 2);
    frame(editor, host);
    io.MouseDown[0] = true;
    frame(editor, host);
    for (int i = 0; i < 10; ++i) {
      io.MousePos.x += dx / 10;
      frame(editor, host);
    }
    io.MouseDown[0] = false;
    frame(editor, host);
  }
};

TEST_F(PanelTest, SidePanelsResizeAndKeepTheirMinimums) {
  frame(editor, host);
  EXPECT_EQ(editor.left_width, 290);
  EXPECT_EQ(editor.right_width, 260);
  // Each drag starts where the one before left the edge. The left panel goes from 290 to 390; 400
  // back would make it -10, so it stops at its minimum of 240.
  drag(290, 100);
  EXPECT_EQ(editor.left_width, 390);
  drag(390, -400);
  EXPECT_EQ(editor.left_width, 240);
  // The right panel is measured from the window's right side, so moving left widens it: 260 + 100
  // = 360. Moving 500 right would make it -140, and it stops at 180. The steps are whole pixels,
  // which lets the widths be compared exactly.
  drag(kWidth - 260, -100);
  EXPECT_EQ(editor.right_width, 360);
  drag(kWidth - 360, 500);
  EXPECT_EQ(editor.right_width, 180);
}

}  // namespace
}  // namespace nimbrell::ui
