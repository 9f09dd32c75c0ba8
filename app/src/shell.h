// The desktop shell: one GLFW window with a Vulkan surface and our own swapchain,
// Dear ImGui on top, and the frame loop that runs only when there is something to
// draw. The window shares its device with the renderer.
#pragma once

#include <vulkan/vulkan.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "gpu/vk.h"
#include "input_queue.h"
#include "paint.h"

struct GLFWwindow;
struct ImFont;
struct ImDrawData;
struct ImDrawList;

namespace nimbrell::app {

struct ShellFonts {
  ImFont* text = nullptr;
  ImFont* small = nullptr;
  ImFont* mono = nullptr;
  ImFont* heading = nullptr;
};

class Shell {
 public:
  // Opens the window; the error is one line for "Error: …".
  static Result<std::unique_ptr<Shell>, std::string> create();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const std::shared_ptr<gpu::Device>& device() const { return device_; }
  VkFormat surface_format() const { return format_; }
  VkRenderPass render_pass() const { return render_pass_.handle(); }
  ui::PaintResources& paint_resources() { return resources_; }
  const ShellFonts& fonts() const { return fonts_; }

  void set_title(const std::string& title);

  // Points to pixels: NIMBRELL_SCALE, else the display's content scale. The
  // style and the fonts are scaled by it already.
  float scale() const { return scale_; }
  // Whether the user asked to close the window since the last call; the window
  // stays open until close().
  bool take_close_request();
  void close();
  // The window's X11 id, for dialogs that stay above it; 0 elsewhere.
  unsigned long x11_window() const;
  // Paints the last frame again, as it was; for the time a dialog is open in the
  // middle of a frame.
  void repaint();

  // Files dropped on the window since the last call.
  std::vector<std::filesystem::path> take_dropped();

  // Runs the loop until the window closes. `update` builds one ImGui frame;
  // `busy` says whether frames must keep coming without input; `framed`, when
  // given, hears of each frame drawn: when it started and how long it took, its
  // presentation included.
  using FrameClock = std::chrono::steady_clock;
  void run(const std::function<void()>& update, const std::function<bool()>& busy,
           const std::function<void(FrameClock::time_point, FrameClock::duration)>& framed = {});

 private:
  Shell() = default;
  Result<bool, std::string> init();
  void init_imgui();
  bool recreate_swapchain();
  void destroy_swapchain();
  void frame(const std::function<void()>& update);
  void present(ImDrawData* data);
  void keep_last_frame(const ImDrawData* data);
  void forget_last_frame();
  static Shell& shell_of(GLFWwindow* window);
  static void note_activity(GLFWwindow* window);
  static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods);

  GLFWwindow* window_ = nullptr;
  std::shared_ptr<gpu::Device> device_;
  // The window's Vulkan objects; the destructor releases them, in the reverse of
  // this order, after ImGui and before the device and the window.
  std::shared_ptr<gpu::Instance> instance_;  // the surface's, alive until it goes
  gpu::WindowSurface surface_;
  VkSurfaceFormatKHR surface_format_{};
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  gpu::RenderPass render_pass_;
  gpu::Fence acquired_;  // signalled once the acquired image may be drawn into
  gpu::DescriptorPool imgui_pool_;
  gpu::Swapchain swapchain_;
  VkExtent2D extent_{};
  std::vector<gpu::ImageView> views_;          // one for each swapchain image
  std::vector<gpu::Framebuffer> framebuffers_;  // one for each view
  std::uint32_t image_count_ = 0;
  void release_window_objects();
  bool imgui_vulkan_ = false;
  bool imgui_glfw_ = false;
  bool stale_ = true;     // the swapchain must be made again before the next frame
  bool activity_ = true;  // input or a window event arrived
  std::vector<std::filesystem::path> dropped_;
  // The keys, buttons, characters and pointer moves not yet handed to ImGui.
  ui::InputQueue input_;
  ui::PaintResources resources_;
  ShellFonts fonts_;
  float scale_ = 1;
  bool close_asked_ = false;
  // The last frame's draw lists, copied, for repaint().
  std::vector<ImDrawList*> last_lists_;
  ImVec2 last_pos_, last_size_, last_scale_;
};

}  // namespace nimbrell::app
