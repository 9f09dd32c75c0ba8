// nimbrell: the editor's window. One optional argument, a preset file to open.
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop.h"
#include "frame_log.h"
#include "editor.h"
#include "preview.h"
#include "shell.h"

namespace {

using namespace nimbrell;

// What the shell drives once a frame: the editor over the whole window, with the
// desktop as its host, and the window's title kept in step with the editor's.
struct App {
  App(std::shared_ptr<gpu::Renderer> renderer, ui::Fonts fonts, app::Desktop host)
      : editor(std::move(renderer), fonts), desktop(std::move(host)) {}

  ui::Nimbrell editor;
  app::Desktop desktop;
  std::string title;  // the title last sent to the window

  void update(app::Shell& shell) {
    std::vector<ui::DroppedFile> dropped;
    for (auto& path : shell.take_dropped()) {
      dropped.push_back({path, ui::display_name(path), std::nullopt});
    }
    if (shell.take_close_request()) editor.request_quit();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    editor.ui(viewport->Pos, viewport->Size, desktop, dropped);
    if (editor.quit) shell.close();
    if (editor.title != title) {
      title = editor.title;
      shell.set_title(title);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> path;
  if (argc > 1) path = std::filesystem::path(argv[1]);  // further arguments are ignored

  auto shell = app::Shell::create();
  if (!shell) {
    std::fprintf(stderr, "Error: %s\n", shell.error().c_str());
    return 1;
  }
  app::Shell& window = *shell.value();

  auto renderer = ui::preview::install(window.device(), window.surface_format(),
                                       window.render_pass(), window.paint_resources());
  if (!renderer) {
    std::fprintf(stderr, "Error: %s\n", renderer.error().c_str());
    return 1;
  }
  app::Desktop desktop;
  desktop.set_owner(window.x11_window(), [&window] { window.repaint(); });
  if (path) {
    auto opened = desktop.open_path(*path);
    if (!opened) std::fprintf(stderr, "%s: %s\n", path->c_str(), opened.error().c_str());
  }
  const app::ShellFonts& fonts = window.fonts();
  auto app = std::make_unique<App>(renderer.value(),
                                   ui::Fonts{fonts.text, fonts.small, fonts.mono, fonts.heading},
                                   std::move(desktop));
  app->editor.scale = window.scale();
  std::optional<app::FrameLog> log = app::FrameLog::from_environment();
  std::uint64_t submitted = window.device()->last_serial();
  auto framed = [&](app::Shell::FrameClock::time_point start,
                    app::Shell::FrameClock::duration took) {
    // The frame's own submission is one; an export's work adds more.
    std::uint64_t now = window.device()->last_serial();
    bool gpu = app->editor.preview_rendered() || now - submitted > 1;
    submitted = now;
    log->frame(start, took, gpu);
  };
  window.run([&] { app->update(window); }, [&] { return app->editor.wants_frames(); },
             log ? std::function(framed) : nullptr);
  app.reset();
  return 0;
}
