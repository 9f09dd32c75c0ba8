/*
 * Callbacks append events to one queue, and feed takes them from the front until one would blur
 * the frame; that one stays in front for the next call. The state of buttons, modifiers and
 * pointer carries over between frames and is written to ImGui whole at the end. feed also counts
 * clicks from the events' times, and count_clicks puts those counts in place once NewFrame has
 * made its own, so the two must run on either side of it.
 */
#include "input_queue.h"

#include <algorithm>

namespace nimbrell::ui {

void InputQueue::key(int code, bool down, Modifiers mods, double time) {
  events_.push_back({Kind::key, code, down, mods, time, {}});
}

void InputQueue::character(unsigned codepoint) {
  events_.push_back({Kind::character, static_cast<int>(codepoint), false, {}, 0, {}});
}

void InputQueue::button(int button, bool down, Modifiers mods, double time) {
  // The code later indexes arrays of five, so other buttons must be kept out here.
  if (button < 0 || button >= kButtons) return;  // ImGui knows five
  events_.push_back({Kind::button, button, down, mods, time, {}});
}

void InputQueue::move(ImVec2 to) { events_.push_back({Kind::move, 0, false, {}, 0, to}); }

void InputQueue::wheel(ImVec2 by) { events_.push_back({Kind::wheel, 0, false, {}, 0, by}); }

void InputQueue::feed(ImGuiIO& io) {
  counted_ = {};
  std::vector<int> keys_changed;
  std::array<bool, kButtons> buttons_changed{};
  bool key_pressed = false;    // a key went down in this frame
  bool pressed = false;        // a key or a button went down in this frame
  bool button_changed = false;
  bool moved = false;
  ImVec2 wheel(0, 0);
  while (!events_.empty()) {
    const Event& e = events_.front();
    if (e.kind == Kind::key) {
      // Tested before the key is looked at, so even a release waits once a press was taken.
      if (key_pressed) break;
      if (std::find(keys_changed.begin(), keys_changed.end(), e.code) != keys_changed.end()) break;
      // Only one set of modifiers reaches ImGui per frame, and the press already taken needs its
      // own.
      if (pressed && !(e.mods == mods_)) break;
      if (e.code >= 0 && e.code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[e.code] = e.down;
      keys_changed.push_back(e.code);
      mods_ = e.mods;
      if (e.down) key_pressed = pressed = true;
    } else if (e.kind == Kind::character) {
      if (key_pressed) break;
      io.AddInputCharacter(static_cast<unsigned>(e.code));
    } else if (e.kind == Kind::button) {
      if (buttons_changed[e.code]) break;
      if (pressed && !(e.mods == mods_)) break;
      if (!e.down && buttons_[e.code] && moved) break;  // the move is seen as a drag
      buttons_changed[e.code] = true;
      button_changed = true;
      buttons_[e.code] = e.down;
      mods_ = e.mods;
      if (e.down) {
        pressed = true;
        // Counted as ImGui counts, but between the presses' own times.
        Clicks& c = clicks_[e.code];
        float dx = pointer_.x - c.at.x, dy = pointer_.y - c.at.y;
        float reach = io.MouseDoubleClickMaxDist;
        // With a limit of 0.3 seconds, presses at 1.0 and 1.2 count 1 and 2, and one at 1.6 starts
        // again at 1.
        bool again = e.time - c.time < io.MouseDoubleClickTime && dx * dx + dy * dy < reach * reach;
        c.count = again ? c.count + 1 : 1;
        c.time = e.time;
        c.at = pointer_;
        counted_[e.code] = c.count;
      }
    } else if (e.kind == Kind::move) {
      if (button_changed) break;
      pointer_ = e.at;
      moved = true;
    } else {
      if (button_changed) break;
      wheel.x += e.at.x;
      wheel.y += e.at.y;
    }
    events_.pop_front();
  }
  io.KeyCtrl = mods_.ctrl;
  io.KeyShift = mods_.shift;
  io.KeyAlt = mods_.alt;
  io.KeySuper = mods_.super;
  for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = buttons_[b];
  io.MousePos = pointer_;
  io.MouseWheel += wheel.y;
  io.MouseWheelH += wheel.x;
}

void InputQueue::count_clicks(ImGuiIO& io) const {
  for (int b = 0; b < kButtons; ++b) {
    // A zero means no press was fed for this button, so ImGui's own values stand.
    if (!io.MouseClicked[b] || counted_[b] == 0) continue;
    io.MouseClickedCount[b] = static_cast<ImU16>(std::min(counted_[b], 0xffff));
    io.MouseClickedLastCount[b] = io.MouseClickedCount[b];
    // True for exactly two, so a third quick click is not a second double click.
    io.MouseDoubleClicked[b] = counted_[b] == 2;
  }
}

}  // namespace nimbrell::ui
