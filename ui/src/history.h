// The undo history of the working preset: whole snapshots, since a preset is a
// plain value that copies deeply and compares field by field. Each change is one
// step; changes made while one control stays active (a drag, a run of typing in
// one field) are folded into the step they started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kesp/model.h"

namespace nimbrell::ui {

// What the editor puts back on undo and redo.
struct Snapshot {
  kesp::Preset preset;
  std::optional<std::size_t> selected;
  std::optional<std::string> file_name;  // the file the preset belongs to
  std::optional<std::filesystem::path> file_path;
};

class History {
 public:
  static constexpr std::size_t kSteps = 256;  // the oldest steps go beyond this

  explicit History(Snapshot start);

  // The state the history stands at.
  const Snapshot& current() const { return states_[at_].state; }

  // Records `now` as the step `what` ("editing 2. Sun"). A non-zero `group` that
  // equals the last recorded step's, with no seal in between, replaces that step's
  // state instead of adding one. Any redo steps are dropped.
  void record(Snapshot now, std::string what, std::uint64_t group = 0);
  // Ends the open group: the next record is a step of its own.
  void seal() { open_ = false; }
  // The group the last record left open, 0 when none is.
  std::uint64_t open_group() const { return open_ ? states_[at_].group : 0; }
  // Replaces the current state without making a step (the file name after a save).
  void amend(Snapshot now) { states_[at_].state = std::move(now); }

  bool can_undo() const { return at_ > 0; }
  bool can_redo() const { return at_ + 1 < states_.size(); }
  // What undo and redo would take back or do again; empty when they cannot.
  const std::string& undo_what() const;
  const std::string& redo_what() const;
  // Steps back or forward; the state to show, or nothing at either end.
  std::optional<Snapshot> undo();
  std::optional<Snapshot> redo();

 private:
  struct Entry {
    Snapshot state;
    std::string what;  // the change that led to this state
    std::uint64_t group = 0;
  };
  std::vector<Entry> states_;
  std::size_t at_ = 0;
  bool open_ = false;
};

// Names the change from `before` to `after` for the Edit menu: "adding 4. Haze",
// "duplicating 2. Sun", "removing 3. Sun", "moving a layer", "editing 2. Haze", "renaming the box",
// "editing the box".
std::string change_name(const kesp::Preset& before, const kesp::Preset& after);

}  // namespace nimbrell::ui
