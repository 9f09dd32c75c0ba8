#include "shell.h"

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_vulkan.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fonts.h"
#include "style.h"

// Last: X11's macros (None, Bool, Status) must not reach the code above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace nimbrell::app {
namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 880;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 560;
constexpr const char* kNoGpu = "Nimbrell needs a GPU it can reach through Vulkan";

// The last error GLFW reported, for the start-up's message.
std::string& glfw_error() {
  static std::string error;  // written only by GLFW's callback on the one thread
  return error;
}

void on_glfw_error(int, const char* description) { glfw_error() = description; }

void check_imgui(VkResult result) { gpu::check(result, "ImGui's Vulkan renderer"); }

ui::Modifiers modifiers(int mods) {
  return {.ctrl = (mods & GLFW_MOD_CONTROL) != 0,
          .shift = (mods & GLFW_MOD_SHIFT) != 0,
          .alt = (mods & GLFW_MOD_ALT) != 0,
          .super = (mods & GLFW_MOD_SUPER) != 0};
}

// Every glyph the interface prints: Latin-1 (° × ² É), the general punctuation
// (… and the dashes), the minus sign, the arrows ⬆ ⬇ and the replacement character.
const ImWchar* glyph_ranges() {
  static const ImWchar ranges[] = {0x0020, 0x00ff, 0x2010, 0x2027, 0x2212, 0x2212,
                                   0x2b06, 0x2b07, 0xfffd, 0xfffd, 0};
  return ranges;
}

// The interface's scale: NIMBRELL_SCALE when it holds a number (limited to 0.5
// to 4), else the primary monitor's content scale.
float display_scale() {
  if (const char* asked = std::getenv("NIMBRELL_SCALE"); asked && *asked) {
    char* end = nullptr;
    double value = std::strtod(asked, &end);
    if (end != asked && *end == 0 && std::isfinite(value) && value > 0) {
      return std::clamp(static_cast<float>(value), 0.5f, 4.0f);
    }
  }
  float x = 1, y = 1;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
  float scale = std::max(x, y);
  return scale > 0 ? std::clamp(scale, 0.5f, 4.0f) : 1.0f;
}

}  // namespace

Result<std::unique_ptr<Shell>, std::string> Shell::create() {
  std::unique_ptr<Shell> shell(new Shell());
  auto made = shell->init();
  if (!made) return made.error();
  return shell;
}

Result<bool, std::string> Shell::init() {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    return glfw_error().empty() ? std::string("no display") : glfw_error();
  }
  if (!glfwVulkanSupported()) return std::string(kNoGpu);

  std::uint32_t count = 0;
  const char** names = glfwGetRequiredInstanceExtensions(&count);
  auto instance = gpu::Instance::create(std::span<const char* const>(names, count));
  if (!instance) return std::string(kNoGpu);

  // The window's sizes are points, so many pixels each at the interface's scale,
  // but never more than the screen's work area holds.
  scale_ = display_scale();
  int width = static_cast<int>(std::lround(kWidth * scale_));
  int height = static_cast<int>(std::lround(kHeight * scale_));
  int min_width = static_cast<int>(std::lround(kMinWidth * scale_));
  int min_height = static_cast<int>(std::lround(kMinHeight * scale_));
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
    if (w > 0 && h > 0) {
      width = std::min(width, w);
      height = std::min(height, h);
      min_width = std::min(min_width, w);
      min_height = std::min(min_height, h);
    }
  }
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  window_ = glfwCreateWindow(width, height, "Nimbrell", nullptr, nullptr);
  if (!window_) return glfw_error().empty() ? std::string("no window") : glfw_error();
  glfwSetWindowSizeLimits(window_, min_width, min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwSetWindowUserPointer(window_, this);
  // Closing is the editor's to allow: it may ask about unsaved changes first.
  glfwSetWindowCloseCallback(window_, [](GLFWwindow* w) {
    auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(w));
    glfwSetWindowShouldClose(w, GLFW_FALSE);
    shell->close_asked_ = true;
    shell->activity_ = true;
  });

  VkInstance vk_instance = instance.value()->handle();
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (glfwCreateWindowSurface(vk_instance, window_, nullptr, &surface) != VK_SUCCESS) {
    return std::string(kNoGpu);
  }
  instance_ = instance.value();
  surface_ = gpu::WindowSurface(vk_instance, surface);
  gpu::DeviceChoice choice;
  choice.usable = [vk_instance, surface](VkPhysicalDevice physical, std::uint32_t family) {
    VkBool32 present = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(physical, family, surface, &present);
    return present == VK_TRUE &&
           glfwGetPhysicalDevicePresentationSupport(vk_instance, physical, family) == GLFW_TRUE;
  };
  choice.graphics = true;  // the interface draws on the queue the renderer computes on
  choice.extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  auto device = gpu::Device::create(instance.value(), choice);
  if (!device) return std::string(kNoGpu);
  device_ = device.value();

  // The surface's format: 8-bit BGRA or RGBA, unorm before sRGB (ImGui's colours
  // are meant for a target that does not encode; the blit encodes the picture).
  std::uint32_t formats = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical(), surface, &formats, nullptr);
  std::vector<VkSurfaceFormatKHR> available(formats);
  vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical(), surface, &formats, available.data());
  if (available.empty()) return std::string(kNoGpu);
  surface_format_ = available[0];
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
    auto found = std::find_if(available.begin(), available.end(), [&](auto& f) {
      return f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    });
    if (found != available.end()) {
      surface_format_ = *found;
      break;
    }
  }
  format_ = surface_format_.format;

  render_pass_ =
      gpu::colour_render_pass(device_->handle(), format_, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);

  const VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  acquired_ = gpu::make_owned<gpu::Fence>(device_->handle(), vkCreateFence, fence, "vkCreateFence");

  if (!recreate_swapchain() && !swapchain_) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    if (w > 0 && h > 0) return std::string(kNoGpu);
  }

  // Input goes through the queue, which hands ImGui each frame what it can tell
  // apart; any input or window event asks for frames.
  glfwSetKeyCallback(window_, on_key);
  glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned codepoint) {
    shell_of(w).input_.character(codepoint);
    note_activity(w);
  });
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int mods) {
    shell_of(w).input_.button(button, action == GLFW_PRESS, modifiers(mods), glfwGetTime());
    note_activity(w);
  });
  glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
    shell_of(w).input_.move(ImVec2(static_cast<float>(x), static_cast<float>(y)));
    note_activity(w);
  });
  glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
    double x = -FLT_MAX, y = -FLT_MAX;
    if (entered) glfwGetCursorPos(w, &x, &y);
    shell_of(w).input_.move(ImVec2(static_cast<float>(x), static_cast<float>(y)));
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
    note_activity(w);
  });
  glfwSetScrollCallback(window_, [](GLFWwindow* w, double x, double y) {
    shell_of(w).input_.wheel(ImVec2(static_cast<float>(x), static_cast<float>(y)));
    note_activity(w);
  });
  glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int focused) {
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
    note_activity(w);
  });
  glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { note_activity(w); });
  glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* w, int, int) {
    auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(w));
    shell->stale_ = true;
    shell->activity_ = true;
  });
  glfwSetDropCallback(window_, [](GLFWwindow* w, int count, const char** paths) {
    auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(w));
    for (int i = 0; i < count; ++i) shell->dropped_.emplace_back(paths[i]);
    shell->activity_ = true;
  });

  init_imgui();
  return true;
}

Shell& Shell::shell_of(GLFWwindow* window) {
  return *static_cast<Shell*>(glfwGetWindowUserPointer(window));
}

void Shell::note_activity(GLFWwindow* window) { shell_of(window).activity_ = true; }

void Shell::on_key(GLFWwindow* window, int key, int, int action, int mods) {
  note_activity(window);
  // ImGui repeats a held key itself, by frames; the window system's repeats,
  // queued behind a slow frame, would go on deleting long after the key is let go.
  if (action == GLFW_REPEAT) return;
  bool down = action == GLFW_PRESS;
  // X11 reports the modifiers as they were before the event: a modifier's own
  // press or release changes them.
  int own = 0;
  if (key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL) own = GLFW_MOD_CONTROL;
  if (key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT) own = GLFW_MOD_SHIFT;
  if (key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT) own = GLFW_MOD_ALT;
  if (key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER) own = GLFW_MOD_SUPER;
  mods = down ? mods | own : mods & ~own;
  shell_of(window).input_.key(key, down, modifiers(mods), glfwGetTime());
}

void Shell::init_imgui() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is kept between runs
  io.LogFilename = nullptr;
  // A steady text cursor: a blinking one would need frames while nothing happens.
  io.ConfigInputTextCursorBlink = false;
  ui::apply_style(ImGui::GetStyle(), scale_);

  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes are the program's own
  auto* sans = const_cast<unsigned char*>(dejavu_sans_data);
  auto* mono = const_cast<unsigned char*>(dejavu_sans_mono_data);
  int sans_size = static_cast<int>(dejavu_sans_size);
  int mono_size = static_cast<int>(dejavu_sans_mono_size);
  // Rasterised at the interface's scale, so that text stays sharp on a dense screen.
  auto add = [&](unsigned char* data, int size, float points) {
    return io.Fonts->AddFontFromMemoryTTF(data, size, std::round(points * scale_), &config,
                                          glyph_ranges());
  };
  fonts_.text = add(sans, sans_size, 15);
  fonts_.small = add(sans, sans_size, 12);
  fonts_.mono = add(mono, mono_size, 13);
  fonts_.heading = add(sans, sans_size, 19);

  VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16}};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool.maxSets = 16;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = sizes;
  imgui_pool_ = gpu::make_owned<gpu::DescriptorPool>(device_->handle(), vkCreateDescriptorPool,
                                                     pool, "vkCreateDescriptorPool");

  // The shell's own callbacks feed ImGui, through the input queue.
  ImGui_ImplGlfw_InitForVulkan(window_, false);
  imgui_glfw_ = true;
  ImGui_ImplVulkan_InitInfo info{};
  info.Instance = device_->instance().handle();
  info.PhysicalDevice = device_->physical();
  info.Device = device_->handle();
  info.QueueFamily = device_->queue_family();
  info.Queue = device_->queue();
  info.DescriptorPool = imgui_pool_.handle();
  info.MinImageCount = std::max<std::uint32_t>(image_count_, 2);
  info.ImageCount = std::max<std::uint32_t>(image_count_, 2);
  info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  info.CheckVkResultFn = check_imgui;
  ImGui_ImplVulkan_Init(&info, render_pass_.handle());
  imgui_vulkan_ = true;

  auto commands = device_->begin();
  if (!commands) return;
  ImGui_ImplVulkan_CreateFontsTexture(commands.value().handle());
  auto serial = device_->submit(std::move(commands).value());
  if (serial) device_->wait(serial.value());
  ImGui_ImplVulkan_DestroyFontUploadObjects();
}

Shell::~Shell() {
  if (device_) vkDeviceWaitIdle(device_->handle());
  forget_last_frame();
  resources_ = ui::PaintResources();
  if (imgui_vulkan_) ImGui_ImplVulkan_Shutdown();
  if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  release_window_objects();
  device_.reset();
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

void Shell::release_window_objects() {
  destroy_swapchain();
  swapchain_.reset();
  imgui_pool_.reset();
  acquired_.reset();
  render_pass_.reset();
  surface_.reset();  // before the window it was made for
}

void Shell::destroy_swapchain() {
  framebuffers_.clear();
  views_.clear();
}

// Makes the swapchain for the window's current size; false when there is nothing
// to draw into (a minimised window) or the surface refused.
bool Shell::recreate_swapchain() {
  VkDevice d = device_->handle();
  vkDeviceWaitIdle(d);
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physical(), surface_.handle(), &caps) !=
      VK_SUCCESS) {
    return false;
  }
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == 0xffffffffu) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    extent.width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(w, 0)),
                                             caps.minImageExtent.width,
                                             caps.maxImageExtent.width);
    extent.height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(h, 0)),
                                              caps.minImageExtent.height,
                                              caps.maxImageExtent.height);
  }
  if (extent.width == 0 || extent.height == 0) return false;

  std::uint32_t images = caps.minImageCount + 1;
  if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface_.handle();
  info.minImageCount = images;
  info.imageFormat = surface_format_.format;
  info.imageColorSpace = surface_format_.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  for (auto alpha : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                     VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                     VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
    if (caps.supportedCompositeAlpha & alpha) {
      info.compositeAlpha = alpha;
      break;
    }
  }
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // vsync; always offered
  info.clipped = VK_TRUE;
  info.oldSwapchain = swapchain_.handle();
  VkSwapchainKHR made = VK_NULL_HANDLE;
  VkResult result = vkCreateSwapchainKHR(d, &info, nullptr, &made);
  // The old swapchain is retired either way, its views and framebuffers first.
  destroy_swapchain();
  swapchain_.reset();
  if (result != VK_SUCCESS) return false;
  swapchain_ = gpu::Swapchain(d, made);
  extent_ = extent;

  std::uint32_t count = 0;
  vkGetSwapchainImagesKHR(d, made, &count, nullptr);
  std::vector<VkImage> list(count);
  vkGetSwapchainImagesKHR(d, made, &count, list.data());
  for (VkImage image : list) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format_;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    views_.push_back(
        gpu::make_owned<gpu::ImageView>(d, vkCreateImageView, view, "vkCreateImageView"));
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = render_pass_.handle();
    fb.attachmentCount = 1;
    fb.pAttachments = views_.back().address();
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    framebuffers_.push_back(
        gpu::make_owned<gpu::Framebuffer>(d, vkCreateFramebuffer, fb, "vkCreateFramebuffer"));
  }
  if (imgui_vulkan_ && count != image_count_) {
    ImGui_ImplVulkan_SetMinImageCount(std::max<std::uint32_t>(count, 2));
  }
  image_count_ = count;
  stale_ = false;
  return true;
}

void Shell::set_title(const std::string& title) { glfwSetWindowTitle(window_, title.c_str()); }

bool Shell::take_close_request() { return std::exchange(close_asked_, false); }

void Shell::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

unsigned long Shell::x11_window() const { return glfwGetX11Window(window_); }

void Shell::forget_last_frame() {
  for (ImDrawList* list : last_lists_) IM_DELETE(list);
  last_lists_.clear();
}

void Shell::keep_last_frame(const ImDrawData* data) {
  forget_last_frame();
  for (int i = 0; i < data->CmdListsCount; ++i) last_lists_.push_back(data->CmdLists[i]->CloneOutput());
  last_pos_ = data->DisplayPos;
  last_size_ = data->DisplaySize;
  last_scale_ = data->FramebufferScale;
}

void Shell::repaint() {
  if (last_lists_.empty()) return;
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = last_lists_.data();
  data.CmdListsCount = static_cast<int>(last_lists_.size());
  for (ImDrawList* list : last_lists_) {
    data.TotalVtxCount += list->VtxBuffer.Size;
    data.TotalIdxCount += list->IdxBuffer.Size;
  }
  data.DisplayPos = last_pos_;
  data.DisplaySize = last_size_;
  data.FramebufferScale = last_scale_;
  present(&data);
}

std::vector<std::filesystem::path> Shell::take_dropped() { return std::exchange(dropped_, {}); }

void Shell::frame(const std::function<void()>& update) {
  ImGui_ImplVulkan_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  input_.feed(io);  // in place of the backend's live pointer state
  ImGui::NewFrame();
  input_.count_clicks(io);
  update();
  ImGui::Render();
  keep_last_frame(ImGui::GetDrawData());
  present(ImGui::GetDrawData());
}

void Shell::present(ImDrawData* data) {
  // The swapchain's image comes first: the preview's work and the caches it
  // updates go only into a command buffer that is submitted.
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  if (w == 0 || h == 0) {  // minimised
    stale_ = true;
    return;
  }
  if (stale_ && !recreate_swapchain()) return;  // nothing to draw into: skip the frame
  VkDevice d = device_->handle();
  std::uint32_t index = 0;
  VkFence fence = acquired_.handle();
  VkResult acquired = vkAcquireNextImageKHR(d, swapchain_.handle(), UINT64_MAX, VK_NULL_HANDLE,
                                            fence, &index);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    stale_ = true;
    activity_ = true;  // draw again at the new size
    return;
  }
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
    // A surface error: skip the frame; the next one tries again.
    stale_ = true;
    return;
  }
  if (acquired == VK_SUBOPTIMAL_KHR) stale_ = true;
  gpu::check(vkWaitForFences(d, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  gpu::check(vkResetFences(d, 1, &fence), "vkResetFences");

  auto commands = device_->begin();
  if (!commands) return;
  ui::PaintContext context{*device_,        commands.value(),       resources_,
                           data->DisplayPos, data->FramebufferScale, extent_};
  ui::PaintCallback::prepare_all(data, context);

  VkClearValue clear{};
  clear.color = {{0.05f, 0.05f, 0.06f, 1.0f}};
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = render_pass_.handle();
  begin.framebuffer = framebuffers_[index].handle();
  begin.renderArea.extent = extent_;
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  VkCommandBuffer cb = commands.value().handle();
  vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
  ImGui_ImplVulkan_RenderDrawData(data, cb);
  vkCmdEndRenderPass(cb);

  // One queue and a fence: the frame is done before it is presented, so no
  // semaphores are needed between rendering and presentation.
  auto serial = device_->submit(std::move(commands).value());
  if (!serial) return;
  device_->wait(serial.value());

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.swapchainCount = 1;
  present.pSwapchains = swapchain_.address();
  present.pImageIndices = &index;
  VkResult presented = vkQueuePresentKHR(device_->queue(), &present);
  if (presented != VK_SUCCESS) stale_ = true;
}

void Shell::run(const std::function<void()>& update, const std::function<bool()>& busy,
                const std::function<void(FrameClock::time_point, FrameClock::duration)>& framed) {
  using Clock = std::chrono::steady_clock;
  // Frames are paced at the display's rate even where presenting does not wait
  // for it (a virtual X server).
  int rate = 60;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor); mode && mode->refreshRate > 0) {
      rate = mode->refreshRate;
    }
  }
  auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  auto last = Clock::now() - period;
  int pending = 3;  // ImGui settles its layout over a few frames after each change
  while (!glfwWindowShouldClose(window_)) {
    if (pending > 0 || busy() || input_.waiting()) {
      auto next = last + period;
      if (Clock::now() < next) std::this_thread::sleep_until(next);
      glfwPollEvents();
    } else {
      glfwWaitEvents();  // idle: no frames, no CPU
    }
    if (std::exchange(activity_, false) || input_.waiting()) pending = 3;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    if ((w == 0 || h == 0) && !busy()) {
      pending = 0;  // minimised: nothing to draw; a running export still steps
      continue;
    }
    last = Clock::now();
    frame(update);
    if (framed) framed(last, Clock::now() - last);
    if (pending > 0) --pending;
  }
}

}  // namespace nimbrell::app
