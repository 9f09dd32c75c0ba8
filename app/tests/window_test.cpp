// The real nimbrell in an X server (Xvfb in CI, started by scripts/test): it opens
// on the preset named on its command line, titles its window after it, draws the
// sky in the preview, and Ctrl+E leads through the native save dialog to a strip
// that decodes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "presets/presets.h"

// Xlib last: its macros (None, Bool, Status) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls `done` every 50 ms until it holds or `seconds` pass.
bool wait_for(double seconds, const std::function<bool()>& done) {
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A window anywhere under `root` whose name is `name`.
std::optional<Window> find_window(Display* display, Window root, const std::string& name) {
  char* own = nullptr;
  if (XFetchName(display, root, &own) && own) {
    bool match = name == own;
    XFree(own);
    if (match) return root;
  }
  Window parent, ignored;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &ignored, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], name);
  if (children) XFree(children);
  return found;
}

void key(Display* display, KeySym sym, bool control = false) {
  KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  KeyCode code = XKeysymToKeycode(display, sym);
  if (control) XTestFakeKeyEvent(display, ctrl, True, 0);
  XTestFakeKeyEvent(display, code, True, 0);
  XFlush(display);
  // Held as a finger holds it: a press and a release in one batch of events can
  // fall between two frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  XTestFakeKeyEvent(display, code, False, 0);
  if (control) XTestFakeKeyEvent(display, ctrl, False, 0);
  XFlush(display);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    ASSERT_TRUE(name && *name) << "the window test needs an X server (scripts/test starts Xvfb)";
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "cannot open display " << name;
    // A window that is not mapped yet refuses focus and pictures; the calls are
    // tried again, so such errors must not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    dir = fs::temp_directory_path() / ("nimbrell-window-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void start(const fs::path& preset) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      chdir(dir.c_str());
      setenv("HOME", dir.c_str(), 1);  // the dialog's own files stay in the test's folder
      setenv("NO_AT_BRIDGE", "1", 1);
      setenv("GTK_USE_PORTAL", "0", 1);
      setenv("GSETTINGS_BACKEND", "memory", 1);  // no session bus here
      execl(NIMBRELL_EXE, NIMBRELL_EXE, preset.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // The window's pixels as 0xRRGGBB, row by row.
  std::vector<std::uint32_t> screenshot(Window window, int* w, int* h) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    *w = attributes.width;
    *h = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, *w, *h, AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (!image) return pixels;
    for (int y = 0; y < *h; ++y) {
      for (int x = 0; x < *w; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
    }
    XDestroyImage(image);
    return pixels;
  }

  Display* display = nullptr;
  fs::path dir;
  pid_t child = -1;
};

TEST_F(WindowTest, OpensThePresetDrawsTheSkyAndExportsThroughTheSaveDialog) {
  fs::path preset = dir / "studio.kesp";
  std::ofstream(preset) << nimbrell::presets::find("softbox-studio.kesp")->text;
  start(preset);

  Window root = DefaultRootWindow(display);
  std::optional<Window> window;
  ASSERT_TRUE(wait_for(60, [&] {
    window = find_window(display, root, "Nimbrell 0.6.3 - Softbox Studio");
    return window.has_value();
  })) << "no window titled after the preset";

  // The preview region (between the side panels, below the toolbar) shows a sky:
  // many colours, not the panel's fill.
  bool drawn = wait_for(30, [&] {
    int w = 0, h = 0;
    auto pixels = screenshot(*window, &w, &h);
    if (pixels.empty()) return false;
    std::set<std::uint32_t> colours;
    for (int y = h / 4; y < h * 3 / 4; y += 8) {
      for (int x = 320; x < w - 290; x += 8) colours.insert(pixels[y * w + x]);
    }
    return colours.size() > 50;
  });
  EXPECT_TRUE(drawn) << "the preview shows no sky";

  // Ctrl+E with the pointer over the window; the save dialog comes after the six
  // faces and the encoding.
  XWindowAttributes attributes;
  XGetWindowAttributes(display, *window, &attributes);
  XWarpPointer(display, 0, *window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
  XSetInputFocus(display, *window, RevertToParent, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key(display, XK_e, true);

  std::optional<Window> dialog;
  ASSERT_TRUE(wait_for(240, [&] {
    dialog = find_window(display, root, "Save PNG image");
    return dialog.has_value();
  })) << "no save dialog";
  // Return takes the proposed name in the preset's folder; pressed again while
  // the dialog is still there (it may not have had the keyboard yet).
  fs::path strip = dir / "softbox-studio.png";
  std::uintmax_t last = 0;
  int presses = 0;
  ASSERT_TRUE(wait_for(90, [&] {
    std::error_code error;
    auto size = fs::file_size(strip, error);
    if (error && presses < 10 && find_window(display, root, "Save PNG image")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      XSetInputFocus(display, *dialog, RevertToParent, CurrentTime);
      XFlush(display);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      key(display, XK_Return);
      ++presses;
      return false;
    }
    if (error || size == 0) return false;
    bool stable = size == last;
    last = size;
    return stable;
  })) << "no strip written at " << strip;

  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(strip.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, 6144);
  EXPECT_EQ(h, 1024);
  stbi_image_free(pixels);
}

// Runs nimbrell through the shell with `env` before it; its standard error and
// exit status.
std::pair<std::string, int> run_with(const std::string& env, const std::string& args = "") {
  std::string command = env + " " + NIMBRELL_EXE + " " + args + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int status = pipe ? pclose(pipe) : -1;
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(StartUp, WithoutADisplayOrAGpuItSaysWhyAndFails) {
  auto [no_display, status] = run_with("env -u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(no_display.starts_with("Error: ")) << no_display;
  EXPECT_EQ(std::count(no_display.begin(), no_display.end(), '\n'), 1) << no_display;

  auto [no_gpu, gpu_status] =
      run_with("env VK_ICD_FILENAMES=/nonexistent.json VK_DRIVER_FILES=/nonexistent.json");
  EXPECT_EQ(gpu_status, 1);
  EXPECT_EQ(no_gpu, "Error: Nimbrell needs a GPU it can reach through Vulkan\n");
}

}  // namespace
