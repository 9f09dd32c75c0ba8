// The export job on the machine's GPU (lavapipe in CI), driven frame by frame as
// the window drives it: its states, messages, file names and the strip it saves.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "gpu/renderer.h"
#include "preview.h"
#include "gpu/vk.h"
#include "gpu_suite.h"

namespace nimbrell::ui {
namespace {

using testing::FakeHost;

class ExportTest : public gpu::test::WithGpu<testing::ImGuiContextFixture> {
 protected:
  void SetUp() override {
    ImGuiContextFixture::SetUp();
    ASSERT_TRUE(renderer_);
    editor = std::make_unique<Nimbrell>(renderer_);
    editor->settings.size = 256;
    editor->settings.samples = 1;
    editor->settings.march = 1;
  }

  // Frames until the export is over, with every status line it showed, in order.
  std::vector<std::string> run_export() {
    std::vector<std::string> seen{editor->status};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (editor->exporting() && std::chrono::steady_clock::now() < deadline) {
      frame(*editor, host);
      if (editor->status != seen.back()) seen.push_back(editor->status);
      if (editor->status == "Encoding the strip…") {
        EXPECT_EQ(editor->export_progress(), 1.0f);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(editor->exporting());
    return seen;
  }

  std::unique_ptr<Nimbrell> editor;
  FakeHost host;
};

TEST_F(ExportTest, FaceByFaceThenTheSaveDialog) {
  frame(*editor, host);
  host.answers.push_back(Saved{"/out/archipelago.png"});
  press(*editor, host, 'E', true);
  press(*editor, host, 'E', true);  // a second Command+E while it runs does nothing
  std::vector<std::string> seen = run_export();
  ASSERT_EQ(host.saves.size(), 1u);
  const testing::SaveCall& save = host.saves[0];
  EXPECT_EQ(save.file_name, "archipelago.png");
  EXPECT_EQ(save.kind, "PNG image");
  EXPECT_EQ(save.extension, "png");

  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", save.bytes.size() / 1048576.0);
  std::vector<std::string> expected = {
      "Rendering a 1536×256 strip…",   "Rendering face 2 of 6 (-X)…",
      "Rendering face 3 of 6 (+Y)…",   "Rendering face 4 of 6 (-Y)…",
      "Rendering face 5 of 6 (+Z)…",   "Rendering face 6 of 6 (-Z)…",
      "Encoding the strip…",
      "Exported /out/archipelago.png: 1536×256, " + std::string(megabytes) + " MB."};
  // Each face may take several frames, but every message shows, in order.
  ASSERT_GE(seen.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(seen.begin() + (seen.size() - expected.size()), seen.end()),
            expected);

  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(save.bytes.data(),
                                                static_cast<int>(save.bytes.size()), &w, &h,
                                                &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, 1536);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(channels, 3);
  // +Y (the third face) looks at the sky: not black.
  const unsigned char* up = pixels + (128 * w + 2 * 256 + 128) * 3;
  EXPECT_GT(up[0] + up[1] + up[2], 100);
  stbi_image_free(pixels);
}

TEST_F(ExportTest, NamesAndOutcomesByFormat) {
  struct Case {
    std::uint8_t format;
    SaveResult answer;
    std::string file_name;
    std::string kind;
    std::string status;
  };
  const Case cases[] = {
      {1, Cancelled{}, "archipelago-rgbm.png", "PNG image", "Export cancelled."},
      {2, Failed{"No space left on device"}, "archipelago.hdr", "Radiance HDR image",
       "Could not save archipelago.hdr: No space left on device"},
      {3, Cancelled{}, "archipelago.exr", "OpenEXR image", "Export cancelled."},
  };
  for (const Case& c : cases) {
    editor->settings.format = c.format;
    host.answers.push_back(c.answer);
    editor->start_export();
    run_export();
    ASSERT_FALSE(host.saves.empty());
    EXPECT_EQ(host.saves.back().file_name, c.file_name);
    EXPECT_EQ(host.saves.back().kind, c.kind);
    EXPECT_EQ(editor->status, c.status);
  }
}

TEST_F(ExportTest, TheFileIsNamedAfterThePresetAsItIsAtTheEnd) {
  editor->start_export();
  EXPECT_EQ(editor->status, "Rendering a 1536×256 strip…");
  frame(*editor, host);
  editor->preset.name = "Red Canyon";
  run_export();
  ASSERT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(host.saves[0].file_name, "red-canyon.png");
}

TEST_F(ExportTest, TheFormatLimitsTheFaceSize) {
  editor->settings.size = 4096;
  editor->settings.format = 3;
  frame(*editor, host);
  EXPECT_EQ(editor->settings.size, 2048u);
  editor->settings.format = 0;
  editor->settings.size = 4096;
  frame(*editor, host);
  EXPECT_EQ(editor->settings.size, 4096u);
}

// The editor's loop (a step a frame, the host's save) and the command line's
// (a loop, the frame budget's bands traded for the device's) make the same file
// of the same preset, and decode to the same pixels.
TEST_F(ExportTest, TheEditorAndTheCommandLineExportTheSamePixels) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nimbrell-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    std::uint8_t format;
    std::string word;
  };
  const Case cases[] = {{0, "png"}, {1, "rgbm"}, {2, "hdr"}, {3, "exr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    editor->settings = {.size = 24, .samples = 2, .march = 2, .format = c.format};
    editor->start_export();
    run_export();
    ASSERT_FALSE(host.saves.empty());
    const Bytes& ours = host.saves.back().bytes;

    const std::filesystem::path out = dir / ("cli." + c.word);
    const std::string command = std::string(NIMBRELL_CLI) +
                                " render archipelago --size 24 --samples 2 --march 2 --format " +
                                c.word + " -o " + out.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    const Bytes theirs{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(ours, theirs);

    if (c.format == 3) continue;  // stb_image reads no EXR; the bytes are compared above
    int w[2] = {}, h[2] = {}, n[2] = {};
    const Bytes* files[2] = {&ours, &theirs};
    if (c.format == 2) {
      float* px[2];
      for (int i = 0; i < 2; ++i) {
        px[i] = stbi_loadf_from_memory(files[i]->data(), static_cast<int>(files[i]->size()), &w[i],
                                       &h[i], &n[i], 3);
        ASSERT_NE(px[i], nullptr) << stbi_failure_reason();
      }
      EXPECT_EQ(std::vector<float>(px[0], px[0] + 144 * 24 * 3),
                std::vector<float>(px[1], px[1] + 144 * 24 * 3));
      for (float* p : px) stbi_image_free(p);
    } else {
      unsigned char* px[2];
      for (int i = 0; i < 2; ++i) {
        px[i] = stbi_load_from_memory(files[i]->data(), static_cast<int>(files[i]->size()), &w[i],
                                      &h[i], &n[i], 4);
        ASSERT_NE(px[i], nullptr) << stbi_failure_reason();
      }
      EXPECT_EQ(std::vector<unsigned char>(px[0], px[0] + 144 * 24 * 4),
                std::vector<unsigned char>(px[1], px[1] + 144 * 24 * 4));
      for (unsigned char* p : px) stbi_image_free(p);
    }
    EXPECT_EQ(w[0], 144);
    EXPECT_EQ(h[0], 24);
    EXPECT_EQ(w[1], 144);
  }
  std::filesystem::remove_all(dir);
}

// Escape while an export runs, or the "Cancel" beside its progress bar, stops it
// at once: no dialog, no file, "Export cancelled.", and the next export runs
// whole and saves.
TEST_F(ExportTest, EscapeOrCancelStopsTheExportAndWritesNothing) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "escape" : "cancel");
    editor->settings.size = 512;
    editor->start_export();
    frame(*editor, host);
    ASSERT_TRUE(editor->exporting());
    if (escape) {
      press(*editor, host, testing::kKeyEscape);
    } else {
      editor->cancel_export();
    }
    EXPECT_FALSE(editor->exporting());
    EXPECT_EQ(editor->status, "Export cancelled.");
    EXPECT_TRUE(host.saves.empty());
  }
  editor->settings.size = 256;
  host.answers.push_back(Saved{"/out/archipelago.png"});
  editor->start_export();
  run_export();
  ASSERT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(editor->status.rfind("Exported /out/archipelago.png: 1536×256, ", 0), 0u) << editor->status;
}

// The faces layout: the dialog proposes +X's file and the other five are
// written beside the file chosen, named after it.
TEST_F(ExportTest, SixFacesSaveOnceAndWriteTheOthersBeside) {
  editor->settings.layout = exporting::Layout::faces;
  host.answers.push_back(Saved{"/out/sky-px.png"});
  editor->start_export();
  run_export();
  ASSERT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(host.saves[0].file_name, "archipelago-px.png");
  const std::vector<std::string> beside = {"/out/sky-nx.png", "/out/sky-py.png", "/out/sky-ny.png",
                                           "/out/sky-pz.png", "/out/sky-nz.png"};
  EXPECT_EQ(host.writes, beside);
  EXPECT_EQ(editor->status.rfind("Exported /out/sky-px.png: six faces of 256×256, ", 0), 0u)
      << editor->status;
}

// A dense display's wide window asks for no picture past the device's largest
// texture side.
TEST_F(ExportTest, ThePreviewTargetStaysWithinTheDevicesLimit) {
  ImGui::GetIO().DisplayFramebufferScale = ImVec2(40, 40);
  frame(*editor, host);
  ASSERT_EQ(editor->paint_callbacks().size(), 1u);
  const gpu::PreviewView& view = editor->paint_callbacks()[0]->view;
  std::uint32_t largest = renderer_->device().properties().limits.maxImageDimension2D;
  EXPECT_EQ(view.width, largest);
  EXPECT_EQ(view.height, largest);
}

}  // namespace
}  // namespace nimbrell::ui
