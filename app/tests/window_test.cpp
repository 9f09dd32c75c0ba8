// The real nimbrell in an X server (Xvfb in CI, started by scripts/test): it opens
// on the preset named on its command line, titles its window after it, draws the
// sky in the preview, and Ctrl+E leads through the native save dialog (one that
// belongs to the window) to a strip that decodes; an edit in the source text is
// undone with Ctrl+Z, Ctrl+S writes the file without a dialog, and closing the
// window with unsaved changes asks first. Keys tapped faster than frames come, and
// typed while each frame is slow, all arrive.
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
#include <iterator>
#include <string>
#include <string_view>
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

// A window's title: its UTF-8 name when it has one (a title outside Latin-1 is
// only there), else its plain name.
std::optional<std::string> window_name(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                         False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    std::string name(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (type == utf8) return name;
  }
  char* own = nullptr;
  if (!XFetchName(display, window, &own) || !own) return std::nullopt;
  std::string name(own);
  XFree(own);
  return name;
}

// A window anywhere under `root` whose name is `name`, or starts with it when
// `prefix`.
std::optional<Window> find_window(Display* display, Window root, const std::string& name,
                                  bool prefix = false) {
  if (auto title = window_name(display, root)) {
    if (prefix ? title->starts_with(name) : *title == name) return root;
  }
  Window parent, ignored;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &ignored, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    found = find_window(display, children[i], name, prefix);
  }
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

// A click of the primary button at (x, y) in `window`.
void click(Display* display, Window window, int x, int y) {
  // Moved there, as a hand moves it.
  XWarpPointer(display, 0, window, 0, 0, 0, 0, x - 40, y - 40);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XWarpPointer(display, 0, window, 0, 0, 0, 0, x, y);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XTestFakeButtonEvent(display, 1, True, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// What the window manager sends when the user closes the window.
void ask_to_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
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

  // Waits for the preview to show a sky: many colours, not the panel's fill.
  bool sky_drawn(Window window) {
    return wait_for(30, [&] {
      int w = 0, h = 0;
      auto pixels = screenshot(window, &w, &h);
      if (pixels.empty()) return false;
      std::set<std::uint32_t> colours;
      for (int y = h / 4; y < h * 3 / 4; y += 8) {
        for (int x = 320; x < w - 290; x += 8) colours.insert(pixels[y * w + x]);
      }
      return colours.size() > 50;
    });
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
  EXPECT_TRUE(sky_drawn(*window)) << "the preview shows no sky";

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
  // The dialog belongs to the editor's window.
  Window owner = 0;
  EXPECT_TRUE(wait_for(5, [&] {
    return XGetTransientForHint(display, *dialog, &owner) && owner == *window;
  })) << "the dialog is not transient for the window";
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

TEST_F(WindowTest, UndoAfterASourceEditSaveWithoutADialogAndCloseAsks) {
  fs::path preset = dir / "studio.kesp";
  std::string original(nimbrell::presets::find("softbox-studio.kesp")->text);
  std::ofstream(preset) << original;
  start(preset);
  Window root = DefaultRootWindow(display);
  std::optional<Window> window;
  const std::string title = "Nimbrell 0.6.3 - Softbox Studio";
  ASSERT_TRUE(wait_for(60, [&] {
    window = find_window(display, root, title);
    return window.has_value();
  })) << "no window titled after the preset";
  ASSERT_TRUE(sky_drawn(*window)) << "the preview shows no sky";
  XWindowAttributes attributes;
  XGetWindowAttributes(display, *window, &attributes);
  XSetInputFocus(display, *window, RevertToParent, CurrentTime);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // The software renderer takes a while over a frame of the whole preview: keys
  // come one to a frame or two, as a typist's would.
  auto type = [&](KeySym sym, bool control = false) {
    key(display, sym, control);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  };
  // Into the source text, at the end of its fourth line, "name Softbox Studio".
  auto edit_name = [&] {
    click(display, *window, attributes.width - 130, attributes.height / 2);
    // The field takes the keyboard over the next frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    type(XK_Home, true);
    for (int i = 0; i < 3; ++i) type(XK_Down);
    type(XK_End);
    type(XK_x);
    return wait_for(10, [&] {
      return find_window(display, root, title + "x", true).has_value();
    });
  };
  ASSERT_TRUE(edit_name()) << "typing in the source did not rename the preset";

  // Ctrl+Z: the source text and the preset as they were, unmodified again.
  key(display, XK_z, true);
  EXPECT_TRUE(wait_for(10, [&] { return find_window(display, root, title).has_value(); }))
      << "Ctrl+Z did not take the edit back";

  // Ctrl+S writes the file it came from, with no dialog.
  fs::remove(preset);
  key(display, XK_s, true);
  EXPECT_TRUE(wait_for(10, [&] { return fs::exists(preset); })) << "Ctrl+S wrote nothing";
  EXPECT_FALSE(find_window(display, root, "Save Nimbrell preset"));
  std::ifstream written(preset);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, original);
  // The file is among the recent files, in the configuration directory.
  EXPECT_TRUE(fs::exists(dir / ".config" / "nimbrell" / "recent"));

  // Closing with unsaved changes asks first: Escape cancels, and the window stays.
  ASSERT_TRUE(edit_name());
  ask_to_close(display, *window);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "closed without asking";
  key(display, XK_Escape);
  ask_to_close(display, *window);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "closed without asking";
  // Discard, the middle of the question's three buttons, just under the window's
  // centre.
  click(display, *window, attributes.width / 2, attributes.height / 2 + 33);
  int status = -1;
  EXPECT_TRUE(wait_for(10, [&] { return waitpid(child, &status, WNOHANG) == child; }))
      << "Discard did not close the window";
  if (WIFEXITED(status)) child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A window titled `title` from the nimbrell started on `preset`, with the sky drawn
// and the keyboard's focus.
std::optional<Window> open_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  std::optional<Window> window;
  if (!wait_for(60, [&] {
        window = find_window(display, root, title);
        return window.has_value();
      })) {
    return std::nullopt;
  }
  XSetInputFocus(display, *window, RevertToParent, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return window;
}

// Keys tapped faster than frames come: a press and its release in one batch of
// events, as a quick finger or a long frame makes them.
TEST_F(WindowTest, AQuickCtrlETapStartsTheExport) {
  fs::path preset = dir / "studio.kesp";
  std::ofstream(preset) << nimbrell::presets::find("softbox-studio.kesp")->text;
  start(preset);
  auto window = open_window(display, "Nimbrell 0.6.3 - Softbox Studio");
  ASSERT_TRUE(window) << "no window titled after the preset";
  ASSERT_TRUE(sky_drawn(*window)) << "the preview shows no sky";
  KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  KeyCode e = XKeysymToKeycode(display, XK_e);
  XTestFakeKeyEvent(display, ctrl, True, 0);
  XTestFakeKeyEvent(display, e, True, 0);
  XTestFakeKeyEvent(display, e, False, 0);
  XTestFakeKeyEvent(display, ctrl, False, 0);
  XFlush(display);
  EXPECT_TRUE(wait_for(240, [&] {
    return find_window(display, DefaultRootWindow(display), "Save PNG image").has_value();
  })) << "the tap started no export";
}

// Six BackSpace presses 30 ms apart while every edit costs the software renderer a
// new picture: each press deletes one character of the seed.
TEST_F(WindowTest, KeysTypedDuringSlowFramesAreNotLost) {
  fs::path preset = dir / "studio.kesp";
  std::string text(nimbrell::presets::find("softbox-studio.kesp")->text);
  const std::string seed = "seed 1\n";
  ASSERT_NE(text.find(seed), std::string::npos);
  text.replace(text.find(seed), seed.size(), "seed 1234567890\n");
  std::ofstream(preset) << text;
  start(preset);
  auto window = open_window(display, "Nimbrell 0.6.3 - Softbox Studio");
  ASSERT_TRUE(window) << "no window titled after the preset";
  ASSERT_TRUE(sky_drawn(*window)) << "the preview shows no sky";
  XWindowAttributes attributes;
  XGetWindowAttributes(display, *window, &attributes);

  // The caret to the end of the sixth line, "seed 1234567890".
  click(display, *window, attributes.width - 130, attributes.height / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  key(display, XK_Home, true);
  for (int i = 0; i < 5; ++i) key(display, XK_Down);
  key(display, XK_End);
  KeyCode backspace = XKeysymToKeycode(display, XK_BackSpace);
  for (int i = 0; i < 6; ++i) {
    XTestFakeKeyEvent(display, backspace, True, 0);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XTestFakeKeyEvent(display, backspace, False, 0);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Ctrl+S, queued behind them, writes the file it came from.
  fs::remove(preset);
  key(display, XK_s, true);
  ASSERT_TRUE(wait_for(120, [&] { return fs::exists(preset); })) << "Ctrl+S wrote nothing";
  std::string written;
  ASSERT_TRUE(wait_for(5, [&] {
    std::ifstream in(preset);
    written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return written.find("\nturn ") != std::string::npos;
  }));
  EXPECT_NE(written.find("\nseed 1234\n"), std::string::npos) << written.substr(0, 200);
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
