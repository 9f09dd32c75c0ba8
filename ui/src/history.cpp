/*
 * Keeps the states in one row with an index at the current one: undo and redo only move the index,
 * and record cuts off what lies after it before adding. Each entry carries the name of the change
 * that led to it, so undo is named by the current entry and redo by the next. change_name works
 * out such a name by comparing two presets.
 */
#include "history.h"

#include <algorithm>

#include "panel/panel_actions.h"

namespace nimbrell::ui {
namespace {

// The name getters return references, so the empty answer needs a string that outlives the call.
const std::string kNothing;

}  // namespace

History::History(Snapshot start) { states_.push_back({std::move(start), {}, 0}); }

void History::record(Snapshot now, std::string what, std::uint64_t group) {
  states_.resize(at_ + 1);  // a new step drops what could have been redone
  // An undo, a redo or a seal closes the group. The index check keeps the starting state from
  // being overwritten.
  if (open_ && group != 0 && states_[at_].group == group && at_ > 0) {
    states_[at_].state = std::move(now);
    return;
  }
  states_.push_back({std::move(now), std::move(what), group});
  // One entry more than the steps, since the start is a state but not a step. Erasing shifts the
  // indices, so the index is set afterwards.
  if (states_.size() > kSteps + 1) states_.erase(states_.begin());
  at_ = states_.size() - 1;
  open_ = group != 0;
}

const std::string& History::undo_what() const {
  return can_undo() ? states_[at_].what : kNothing;
}

const std::string& History::redo_what() const {
  return can_redo() ? states_[at_ + 1].what : kNothing;
}

std::optional<Snapshot> History::undo() {
  open_ = false;
  if (!can_undo()) return std::nullopt;
  return states_[--at_].state;
}

std::optional<Snapshot> History::redo() {
  open_ = false;
  if (!can_redo()) return std::nullopt;
  return states_[++at_].state;
}

std::string change_name(const kesp::Preset& before, const kesp::Preset& after) {
  const auto& old_layers = before.layers;
  const auto& new_layers = after.layers;
  if (new_layers.size() > old_layers.size()) {
    std::size_t i = 0;
    while (i < old_layers.size() && new_layers[i] == old_layers[i]) ++i;
    // From A, B to A, A, B the scan stops at 1, where the new layer equals the one before it: a
    // duplicate of layer 0.
    if (i > 0 && new_layers[i] == new_layers[i - 1]) {
      return "duplicating " + panel::layer_heading(new_layers[i - 1], i - 1);
    }
    return "adding " + panel::layer_heading(new_layers[i], i);
  }
  if (new_layers.size() < old_layers.size()) {
    // The first layer that is not where it was is the one removed.
    std::size_t i = 0;
    while (i < new_layers.size() && new_layers[i] == old_layers[i]) ++i;
    return "removing " + panel::layer_heading(old_layers[i], i);
  }
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < new_layers.size(); ++i) {
    if (!(new_layers[i] == old_layers[i])) changed.push_back(i);
  }
  if (changed.size() == 1) {
    std::size_t i = changed[0];
    const kesp::Layer& layer = new_layers[i];
    if (layer.hidden != old_layers[i].hidden) {
      kesp::Layer shown = layer;
      shown.hidden = old_layers[i].hidden;
      // With the flag put back the layers match, so nothing else was changed.
      if (shown == old_layers[i]) {
        return (layer.hidden ? "hiding " : "showing ") + panel::layer_heading(layer, i);
      }
    }
    return "editing " + panel::layer_heading(layer, i);
  }
  if (changed.size() > 1) {
    // Both lists have equal length here, which this form of is_permutation needs.
    bool moved = std::is_permutation(new_layers.begin(), new_layers.end(), old_layers.begin());
    return moved ? "moving a layer" : "editing the layers";
  }
  if (after.name != before.name) return "renaming the box";
  return "editing the box";
}

}  // namespace nimbrell::ui
