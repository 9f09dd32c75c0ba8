/*
 * Shows GTK file dialogs, reads and writes whole files, and keeps settings files. A preset follows
 * one path whether it comes from a dialog or a direct open_path call: it is read, queued in
 * opened_ and collected later through take_opened. Both dialogs go through run, which blocks until
 * the user answers and repaints the owner meanwhile, so set_owner has to come before the first
 * dialog. Successful opens and saves move directory_, where the next dialog starts; settings leave
 * it alone.
 */
#include "desktop.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/utf8.h"

namespace nimbrell::app {
namespace {

// GTK is started on the first dialog; numbers stay in the C locale.
bool gtk_ready() {
  // The static runs this once, so a failed start is remembered and later dialogs give up at once.
  // The locale call must precede gtk_init_check, which would otherwise adopt the user's locale.
  static const bool ready = [] {
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

// Lets GTK finish closing a dialog before the editor draws again.
void settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void start_in(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& directory) {
  // An empty path is the parent of a bare file name such as "night.kesp"; GTK then picks the
  // folder itself.
  if (directory && !directory->empty()) {
    gtk_file_chooser_set_current_folder(chooser, directory->c_str());
  }
}

// The views may lack a terminating null, hence the std::string copies. The new filter holds a
// floating reference that gtk_file_chooser_add_filter takes over, so callers do not free it.
GtkFileFilter* filter(std::string_view name, std::string_view extension) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, std::string(name).c_str());
  gtk_file_filter_add_pattern(f, ("*." + std::string(extension)).c_str());
  return f;
}

// Keeps GTK's own dialog (the one a chooser shows without a portal) above the
// owner's window, as a dialog of it.
void stay_above([[maybe_unused]] unsigned long owner) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (owner == 0 || !display || !GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, owner);
  if (!parent) return;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at; at = at->next) {
    GtkWidget* widget = GTK_WIDGET(at->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(widget)) continue;
    // A toplevel that is not realized yet has no GdkWindow, which is why run shows the dialog and
    // settles before calling this.
    if (GdkWindow* own = gtk_widget_get_window(widget)) gdk_window_set_transient_for(own, parent);
  }
  g_list_free(windows);
  g_object_unref(parent);
#endif
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (!path.has_parent_path()) {
    // A single component's parent is the empty path; a root has none.
    if (path.has_relative_path()) return std::filesystem::path();
    return std::nullopt;
  }
  // The parent of "/" is "/" itself, so a root ends here with nothing.
  if (path.parent_path() == path) return std::nullopt;
  return path.parent_path();
}

struct Response {
  bool done = false;
  int id = GTK_RESPONSE_CANCEL;
};

}  // namespace

void Desktop::set_owner(unsigned long x11_window, std::function<void()> repaint) {
  owner_ = x11_window;
  repaint_ = std::move(repaint);
}

// Shows the dialog and, until it closes, lets GTK work and paints the owner
// again, so that the window behind it never shows stale or torn contents. The
// picked path, or nothing when the user cancelled.
std::optional<std::filesystem::path> Desktop::run(GtkFileChooserNative* dialog) {
  Response response;
  // The lambda captures nothing, so + can turn it into a C function pointer. It reaches response
  // through the data pointer, which stays valid because run waits for the handler to fire.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, gint id, gpointer data) {
                     auto* r = static_cast<Response*>(data);
                     r->done = true;
                     r->id = id;
                   }),
                   &response);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  settle();
  stay_above(owner_);
  auto last = std::chrono::steady_clock::now();
  while (!response.done) {
    // FALSE keeps this from blocking, so the loop comes round about every 10 ms and can repaint,
    // at most every 50 ms, even when GTK has no events.
    gtk_main_iteration_do(FALSE);
    settle();
    auto now = std::chrono::steady_clock::now();
    if (repaint_ && now - last >= std::chrono::milliseconds(50)) {
      repaint_();
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<std::filesystem::path> picked;
  if (response.id == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path; that ends like a cancel. The name is allocated by
    // GTK, hence g_free.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  // Drops the reference the caller got from gtk_file_chooser_native_new, so callers must not touch
  // the dialog after run.
  g_object_unref(dialog);
  settle();
  return picked;
}

Result<bool, std::string> write_replacing(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  auto written = write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return written.error().message;
  return true;
}

std::filesystem::path with_extension(const std::filesystem::path& picked,
                                     std::string_view extension) {
  // A name such as "night.v2" counts as having an extension and stays, while ".kesp" counts as
  // having none and becomes ".kesp.kesp".
  if (picked.has_extension() || !picked.has_filename() || extension.empty()) return picked;
  std::filesystem::path amended = picked;
  amended += "." + std::string(extension);
  return amended;
}

std::optional<std::filesystem::path> settings_directory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / "nimbrell";
  }
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / "nimbrell";
  return std::nullopt;
}

Result<bool, std::string> Desktop::open_path(const std::filesystem::path& path) {
  auto read = read_file(path);
  if (!read) return read.error().message;
  // Set only after a good read, so a failed open leaves the next dialog's folder as it was.
  directory_ = parent_of(path);
  const std::string& text = read.value();
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // With /home/u as the working directory, "../a/night.kesp" is queued as "/home/a/night.kesp".
  // The dots are resolved in the text alone, without following symbolic links.
  opened_.push_back({ui::display_name(path), ui::Bytes(text.begin(), text.end()),
                     error ? path : absolute.lexically_normal()});
  return true;
}

void Desktop::pick_preset() {
  if (!gtk_ready()) return;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Open a Nimbrell preset", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter("Nimbrell preset", "kesp"));
  start_in(GTK_FILE_CHOOSER(dialog), directory_);
  auto picked = run(dialog);
  if (!picked) return;
  auto opened = open_path(*picked);
  if (!opened) {
    std::fprintf(stderr, "%s: %s\n", picked->c_str(), opened.error().c_str());
  }
}

std::optional<ui::OpenedFile> Desktop::take_opened() {
  if (opened_.empty()) return std::nullopt;
  ui::OpenedFile file = std::move(opened_.front());
  opened_.pop_front();
  return file;
}

ui::SaveResult Desktop::save(std::string_view file_name, std::string_view kind,
                             std::string_view extension, std::span<const std::uint8_t> bytes) {
  if (!gtk_ready()) return ui::Failed{"no file dialog could be shown"};
  std::string title = "Save " + std::string(kind);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter(kind, extension));
  start_in(GTK_FILE_CHOOSER(dialog), directory_);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::string(file_name).c_str());
  auto chosen = run(dialog);
  if (!chosen) return ui::Cancelled{};
  // The extension goes on before writing, so the write, directory_ and the returned path agree on
  // one name.
  std::filesystem::path picked = with_extension(*chosen, extension);
  auto written = write_replacing(picked, bytes);
  if (!written) return ui::Failed{written.error()};
  directory_ = parent_of(picked);
  return ui::Saved{lossy_utf8(picked.native()), picked};
}

Result<ui::Bytes, std::string> Desktop::read(const std::filesystem::path& path) {
  auto read = read_file(path);
  if (!read) return read.error().message;
  const std::string& text = read.value();
  return ui::Bytes(text.begin(), text.end());
}

Result<bool, std::string> Desktop::write(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes) {
  auto written = write_replacing(path, bytes);
  if (written) directory_ = parent_of(path);
  return written;
}

bool Desktop::exists(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload does not throw: a failed lookup gives false, as does a directory.
  return std::filesystem::is_regular_file(path, error);
}

std::optional<ui::Bytes> Desktop::read_setting(std::string_view name) {
  auto directory = settings_directory();
  if (!directory) return std::nullopt;
  // The call needs this-> because the local variable read hides the method in its own initializer.
  auto read = this->read(*directory / name);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

void Desktop::write_setting(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto directory = settings_directory();
  if (!directory) return;
  std::error_code error;
  std::filesystem::create_directories(*directory, error);
  // create_directories returns false for a directory that already exists, so the error code
  // decides, not the result.
  if (!error) write_replacing(*directory / name, bytes);
}

}  // namespace nimbrell::app
