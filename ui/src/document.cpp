// The preset as a document: replacing it (files, built-ins, New), saving it, its
// undo history, the question before unsaved changes are lost, and the recent
// files.
#include <algorithm>

#include "base/utf8.h"
#include "editor.h"
#include "kesp/reader.h"
#include "kesp/writer.h"

namespace nimbrell::ui {

// The mark comes from comparing whole presets, so an edit undone back to the saved state clears
// it. Call this after changing preset or saved_: settle_request relies on modified_ to decide
// whether to ask.
void Nimbrell::set_title() {
  modified_ = !(preset == saved_);
  title = "Nimbrell " + std::string(kVersion) + " - " + preset.name + (modified_ ? " •" : "");
}

// File name and path travel with the preset, so undoing past an opened file also restores where a
// save goes. saved_ is not included, so after an undo the preset is still compared with the one
// last opened, started or saved.
Snapshot Nimbrell::snapshot() const { return {preset, selected, file_name, file_path}; }

// Replaces the document and records that as a step in the history. The text, baseline and saved_
// are taken from next before it is moved away. The members must be set before record(), since
// snapshot() reads them, and set_title() comes last to compare the new pair.
void Nimbrell::set_preset(kesp::Preset next, std::optional<std::string> name,
                          std::optional<std::filesystem::path> path) {
  selected = next.layers.empty() ? std::nullopt : std::optional<std::size_t>(0);
  source = kesp::write(next);
  source_error.reset();
  fixing_.reset();
  baseline = next;
  saved_ = next;
  std::string what = name ? "opening " + *name : "starting from " + next.name;
  preset = std::move(next);
  file_name = std::move(name);
  file_path = std::move(path);
  source_rewritten_ = true;
  history_.record(snapshot(), std::move(what));
  history_.seal();
  set_title();
}

// Puts a recorded state back without recording a new one; baseline and saved_ stay as they are. A
// selection past the end moves to the last layer: index 2 with two layers becomes 1, and with no
// layers there is no selection.
void Nimbrell::restore(Snapshot state) {
  preset = std::move(state.preset);
  selected = state.selected;
  if (selected && *selected >= preset.layers.size()) {
    selected = preset.layers.empty() ? std::nullopt
                                     : std::optional<std::size_t>(preset.layers.size() - 1);
  }
  file_name = std::move(state.file_name);
  file_path = std::move(state.file_path);
  source_follows_preset();
  set_title();
}

// With unread text in the source field this returns before history_.undo(), so dropping that text
// uses up no step.
void Nimbrell::undo() {
  if (source_error) {
    // Text that does not parse yet never reached the preset: undoing the typing
    // puts back the preset's own text.
    source_follows_preset();
    history_.seal();
    return;
  }
  if (auto state = history_.undo()) restore(std::move(*state));
}

void Nimbrell::redo() {
  if (auto state = history_.redo()) restore(std::move(*state));
}

// A file that cannot be used leaves the preset and its history alone and only reports. If it is
// text but does not parse, its bytes are also kept in broken_, where fix_in_source can fetch them.
void Nimbrell::open_bytes(std::string_view name, std::span<const std::uint8_t> bytes,
                          std::optional<std::filesystem::path> path) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_utf8(text)) {
    status = std::string(name) + " is not text: a .kesp is a text file.";
    return;
  }
  auto read = kesp::parse(text);
  if (!read) {
    status = std::string(name) + ": " + read.error().display();
    broken_ = BrokenFile{{std::string(name), Bytes(bytes.begin(), bytes.end()), std::move(path)},
                         read.error(),
                         status};
    return;
  }
  broken_.reset();
  status = "Opened " + std::string(name) + ".";
  set_preset(std::move(read).value(), std::string(name), std::move(path));
}

void Nimbrell::fix_in_source() {
  if (!broken_) return;
  // Moved out first, because the reset destroys what broken_ holds.
  BrokenFile broken = std::move(*broken_);
  broken_.reset();
  const Bytes& bytes = broken.file.bytes;
  source.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  source_error = broken.error.display();
  source_error_line = broken.error.line;
  source_rewritten_ = true;  // the field lets go of its own copy
  scroll_to_error_ = 2;  // the field measures the new text in the frame after
  fixing_ = Origin{std::move(broken.file.name), std::move(broken.file.path)};
  // `preset` and `baseline` stay: the text has not read.
  history_.seal();
}

// Returns true only once the preset is written; answer() goes on with the waiting request on that
// alone. saved_ changes after the write, so a failed save leaves the preset marked as modified.
bool Nimbrell::save_preset(Host& host) {
  if (!file_path) return save_preset_as(host);
  if (preset.name.empty()) {
    status = "A preset needs a name before it can be saved.";
    return false;
  }
  std::string text = kesp::write(preset);
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string shown_path = lossy_utf8(file_path->native());
  auto written = host.write(*file_path, bytes);
  if (!written) {
    status = "Could not save " + shown_path + ": " + written.error();
    return false;
  }
  status = "Saved " + shown_path + ".";
  saved_ = preset;
  note_recent(host, *file_path);
  set_title();
  return true;
}

bool Nimbrell::save_preset_as(Host& host) {
  // An empty name writes a text that cannot be read back.
  if (preset.name.empty()) {
    status = "A preset needs a name before it can be saved.";
    return false;
  }
  std::string proposed = file_name ? *file_name : kesp::slug(preset.name) + ".kesp";
  std::string text = kesp::write(preset);
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  SaveResult result = host.save(proposed, "Nimbrell preset", "kesp", bytes);
  if (auto* failed = std::get_if<Failed>(&result)) {
    status = "Could not save " + proposed + ": " + failed->error;
    return false;
  }
  auto* saved = std::get_if<Saved>(&result);
  // Neither failed nor saved: the status line keeps its text, and the preset still counts as
  // unsaved.
  if (!saved) return false;
  status = "Saved " + saved->path + ".";
  std::filesystem::path where = saved->file.empty() ? std::filesystem::path(saved->path)
                                                    : saved->file;
  file_name = display_name(where);
  // A result without a file still gives a name to show, but file_path stays unset, so the next
  // save_preset comes back here.
  file_path = saved->file.empty() ? std::nullopt : std::optional(saved->file);
  saved_ = preset;
  // The file belongs to the state now; undoing past it does not take it back.
  history_.amend(snapshot());
  if (file_path) note_recent(host, *file_path);
  set_title();
  return true;
}

// The action is only stored; settle_request later runs it or turns it into a question. A request
// made while another waits is dropped.
void Nimbrell::ask_then(std::function<void(Host&)> action) {
  if (pending_) return;  // one question at a time
  pending_ = std::move(action);
}

void Nimbrell::request_open() {
  ask_then([](Host& host) { host.pick_preset(); });
}

void Nimbrell::request_new() {
  ask_then([this](Host&) {
    status = "Started a new preset.";
    set_preset(kesp::Preset{}, std::nullopt);
  });
}

void Nimbrell::start_from(const kesp::Preset& built_in) {
  // Captured by value, since the action may run only after the user has answered, when the
  // caller's reference may be gone.
  ask_then([this, built_in](Host&) {
    status = "Started from " + built_in.name + ".";
    set_preset(built_in, std::nullopt);
  });
}

void Nimbrell::request_recent(const std::filesystem::path& path) {
  // The path is copied, so it stays valid even if the caller passed an entry of recent, which the
  // erase below changes.
  ask_then([this, path](Host& host) {
    std::string name = display_name(path);
    auto read = host.read(path);
    if (!read) {
      status = "Could not read " + name + ".";
      std::erase(recent, path);
      write_recent(host);
      return;
    }
    open_file(host, {name, std::move(read).value(), path});
  });
}

void Nimbrell::request_quit() {
  ask_then([this](Host&) { quit = true; });
}

std::optional<std::string> Nimbrell::question() const {
  if (!asking_) return std::nullopt;
  return "Save changes to " + (file_name ? *file_name : preset.name) + "?";
}

// The request is taken out of pending_ whatever the answer, so a cancel or a failed save drops it
// and it must be made again. Saving comes before the action, which may replace the preset.
void Nimbrell::answer(Answer answer, Host& host) {
  if (!asking_) return;
  asking_ = false;
  auto action = std::exchange(pending_, nullptr);
  if (answer == Answer::cancel) return;
  if (answer == Answer::save && !save_preset(host)) return;  // cancelled or failed
  action(host);
}

// Runs the waiting request now when there is nothing to lose, else asks.
void Nimbrell::settle_request(Host& host) {
  if (!pending_ || asking_) return;
  if (modified_) {
    asking_ = true;
    return;
  }
  // Emptied before the call, so that a request made from within the action is not turned away by
  // ask_then.
  auto action = std::exchange(pending_, nullptr);
  action(host);
}

void Nimbrell::load_recent(Host& host) {
  // Set before reading, so a missing setting is not looked up again by note_recent.
  recent_loaded_ = true;
  auto text = host.read_setting(kRecentSetting);
  if (!text) return;
  RecentFiles listed =
      parse_recent(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  // Files that went since are dropped; what the user opened this run stays first.
  for (auto& path : listed) {
    if (recent.size() >= kRecentFiles) break;
    if (std::find(recent.begin(), recent.end(), path) == recent.end() && host.exists(path)) {
      recent.push_back(std::move(path));
    }
  }
}

void Nimbrell::note_recent(Host& host, const std::filesystem::path& path) {
  // write_recent stores the whole list, so writing before the stored one is loaded would lose its
  // entries.
  if (!recent_loaded_) load_recent(host);
  add_recent(recent, path);
  write_recent(host);
}

void Nimbrell::write_recent(Host& host) {
  std::string text = recent_text(recent);
  host.write_setting(kRecentSetting, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

}  // namespace nimbrell::ui
