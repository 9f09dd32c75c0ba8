// The preset as a document: the question before unsaved changes are lost, saving
// over the file it came from, and the recent files.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <functional>
#include <memory>

#include "fixture.h"
#include "kesp/reader.h"
#include "kesp/writer.h"
#include "presets/presets.h"

namespace nimbrell::ui {
namespace {

using testing::bytes_of;
using testing::FakeHost;
using Answer = Nimbrell::Answer;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class DocumentTest : public testing::ImGuiContextFixture {
 protected:
  std::unique_ptr<Nimbrell> editor = std::make_unique<Nimbrell>(nullptr);
  FakeHost host;
  std::string dusk = std::string(presets::find("red-canyon.kesp")->text);

  void frame() { ImGuiContextFixture::frame(*editor, host); }
  void press(int key, bool control = false, bool shift = false) {
    ImGuiContextFixture::press(*editor, host, key, control, shift);
  }
  // Opens dusk.kesp from /p and changes its name.
  void open_and_change() {
    host.files["/p/dusk.kesp"] = bytes_of(dusk);
    host.opened.push_back({"dusk.kesp", bytes_of(dusk), "/p/dusk.kesp"});
    frame();
    editor->preset.name = "Changed";
    frame();
  }
};

TEST_F(DocumentTest, TheQuestionsThreeAnswers) {
  struct Request {
    const char* what;
    std::function<void()> ask;
    std::function<bool()> done;
  };
  kesp::Preset moon = kesp::parse(presets::find("grey-moon.kesp")->text).value();
  const Request requests[] = {
      {"open", [this] { press('O', true); }, [this] { return host.picks == 1; }},
      {"New", [this] { press('N', true); },
       [this] { return editor->preset == kesp::Preset{} && !editor->file_name; }},
      {"a built-in", [this, moon] { editor->start_from(moon); frame(); },
       [this, moon] { return editor->preset == moon && editor->status == "Started from Grey Moon."; }},
      {"quit", [this] { press('Q', true); }, [this] { return editor->quit; }},
      {"two dropped files, one question for both, the last wins",
       [this] {
         DroppedFile drops[] = {
             {std::nullopt, "canyon.kesp", bytes_of(presets::find("red-canyon.kesp")->text)},
             {std::nullopt, "moon.kesp", bytes_of(presets::find("grey-moon.kesp")->text)}};
         ImGuiContextFixture::frame(*editor, host, drops);
         frame();
       },
       [this, moon] { return editor->preset == moon && editor->file_name == "moon.kesp"; }},
  };
  for (const Request& request : requests) {
    for (Answer answer : {Answer::cancel, Answer::discard, Answer::save}) {
      SCOPED_TRACE(::testing::Message() << request.what << ", answer " << static_cast<int>(answer));
      editor = std::make_unique<Nimbrell>(nullptr);
      host = FakeHost{};
      open_and_change();
      ASSERT_TRUE(editor->modified());
      EXPECT_EQ(editor->title, "Nimbrell 0.6.3 - Changed •");
      request.ask();
      EXPECT_FALSE(request.done()) << "acted before the answer";
      ASSERT_EQ(editor->question(), std::optional<std::string>("Save changes to dusk.kesp?"));
      // The question holds the shortcuts back while it is open.
      press('O', true);
      EXPECT_EQ(host.picks, 0);

      editor->answer(answer, host);
      frame();
      EXPECT_FALSE(editor->question());
      EXPECT_EQ(request.done(), answer != Answer::cancel);
      if (answer == Answer::save) {
        // Saved over the file it came from, with no dialog.
        EXPECT_TRUE(host.saves.empty());
        EXPECT_EQ(host.writes, std::vector<std::string>{"/p/dusk.kesp"});
        EXPECT_EQ(kesp::parse(text_of(host.files["/p/dusk.kesp"])).value().name, "Changed");
      } else {
        EXPECT_TRUE(host.writes.empty());
      }
      if (answer == Answer::cancel) {
        EXPECT_EQ(editor->preset.name, "Changed");
        EXPECT_TRUE(editor->modified());
      }
    }
  }
}

TEST_F(DocumentTest, NothingToLoseNothingAsked) {
  frame();
  press('N', true);
  EXPECT_FALSE(editor->question());
  EXPECT_EQ(editor->preset, kesp::Preset{});
  EXPECT_EQ(editor->status, "Started a new preset.");
  editor->request_quit();
  frame();
  EXPECT_TRUE(editor->quit);
}

TEST_F(DocumentTest, SaveThatCannotGoAheadKeepsTheQuestionsAction) {
  // A preset with no file asks where; cancelling that dialog cancels the quit.
  frame();
  editor->preset.name = "Mine";
  frame();
  editor->request_quit();
  frame();
  ASSERT_EQ(editor->question(), std::optional<std::string>("Save changes to Mine?"));
  editor->answer(Answer::save, host);
  EXPECT_EQ(host.saves.size(), 1u);
  EXPECT_FALSE(editor->quit);
  EXPECT_TRUE(editor->modified());
  // Once the preset has a file, a write that fails does not quit either.
  host.answers.push_back(Saved{"/p/mine.kesp", "/p/mine.kesp"});
  ASSERT_TRUE(editor->save_preset_as(host));
  editor->preset.name = "Mine again";
  frame();
  host.write_error = "Disk full";
  editor->request_quit();
  frame();
  editor->answer(Answer::save, host);
  EXPECT_EQ(editor->status, "Could not save /p/mine.kesp: Disk full");
  EXPECT_FALSE(editor->quit);
  EXPECT_TRUE(editor->modified());
}

TEST_F(DocumentTest, TheQuestionsButtons) {
  open_and_change();
  editor->request_new();
  frame();
  frame();
  ImGuiWindow* popup = ImGui::FindWindowByName("Unsaved changes");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  // Save, Discard and Cancel in one row at the bottom: the middle one discards.
  ImVec2 centre(popup->Pos.x + popup->Size.x / 2,
                popup->Pos.y + popup->Size.y - ImGui::GetStyle().WindowPadding.y -
                    ImGui::GetFrameHeight() / 2);
  click(*editor, host, centre.x, centre.y);
  EXPECT_FALSE(editor->question());
  EXPECT_EQ(editor->preset, kesp::Preset{});
}

TEST_F(DocumentTest, SaveWritesTheFileItCameFromAndSaveAsAsks) {
  open_and_change();
  press('S', true);
  EXPECT_TRUE(host.saves.empty());
  ASSERT_EQ(host.writes, std::vector<std::string>{"/p/dusk.kesp"});
  EXPECT_EQ(text_of(host.files["/p/dusk.kesp"]), kesp::write(editor->preset));
  EXPECT_EQ(editor->status, "Saved /p/dusk.kesp.");
  EXPECT_FALSE(editor->modified());
  EXPECT_EQ(editor->title, "Nimbrell 0.6.3 - Changed");

  // Save As: the dialog, proposing the file's name; then saves go to the new file.
  host.answers.push_back(Saved{"/q/night.kesp", "/q/night.kesp"});
  press('S', true, true);
  ASSERT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(host.saves[0].file_name, "dusk.kesp");
  EXPECT_EQ(editor->file_path, std::optional<std::filesystem::path>("/q/night.kesp"));
  editor->preset.seed = 77;
  frame();
  press('S', true);
  EXPECT_EQ(host.writes.back(), "/q/night.kesp");
  EXPECT_EQ(host.saves.size(), 1u);

  // A write that fails says so and keeps the changes marked.
  host.write_error = "Permission denied";
  editor->preset.seed = 78;
  frame();
  press('S', true);
  EXPECT_EQ(editor->status, "Could not save /q/night.kesp: Permission denied");
  EXPECT_TRUE(editor->modified());
}

TEST_F(DocumentTest, RecentFilesKeptCappedAndCleaned) {
  // What the setting held: a duplicate, a file that went, blank lines.
  std::string listed;
  for (int i = 0; i < 12; ++i) {
    std::string path = "/r/" + std::to_string(i) + ".kesp";
    if (i != 3) host.files[path] = bytes_of(dusk);
    listed += path + "\n" + (i == 5 ? "/r/0.kesp\n\n" : "");
  }
  host.settings["recent"] = bytes_of(listed);
  frame();
  std::vector<std::filesystem::path> expected;
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9}) expected.push_back("/r/" + std::to_string(i) + ".kesp");
  // The first ten files are read, each once; the one that went is dropped.
  EXPECT_EQ(editor->recent, expected);

  // Opening puts the file first, once, and writes the setting.
  host.opened.push_back({"7.kesp", bytes_of(dusk), "/r/7.kesp"});
  frame();
  EXPECT_EQ(editor->recent.front(), "/r/7.kesp");
  EXPECT_EQ(editor->recent.size(), expected.size());
  EXPECT_EQ(parse_recent(text_of(host.settings["recent"])), editor->recent);

  // At most ten, the oldest dropped.
  for (int i = 20; i < 25; ++i) {
    std::string path = "/r/" + std::to_string(i) + ".kesp";
    host.files[path] = bytes_of(dusk);
    host.opened.push_back({std::to_string(i) + ".kesp", bytes_of(dusk), path});
    frame();
  }
  EXPECT_EQ(editor->recent.size(), kRecentFiles);
  EXPECT_EQ(editor->recent.front(), "/r/24.kesp");

  // A recent file opens through the host; one that went since is dropped.
  editor->request_recent("/r/21.kesp");
  frame();
  EXPECT_EQ(editor->file_path, std::optional<std::filesystem::path>("/r/21.kesp"));
  EXPECT_EQ(editor->recent.front(), "/r/21.kesp");
  host.files.erase("/r/22.kesp");
  editor->request_recent("/r/22.kesp");
  frame();
  EXPECT_EQ(editor->status, "Could not read 22.kesp.");
  EXPECT_EQ(std::count(editor->recent.begin(), editor->recent.end(), "/r/22.kesp"), 0);
  EXPECT_EQ(parse_recent(text_of(host.settings["recent"])), editor->recent);
}

}  // namespace
}  // namespace nimbrell::ui
