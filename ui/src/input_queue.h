// The window's input on its way to ImGui. Dear ImGui 1.86 reads the keys and the
// pointer's buttons once a frame, as they are at its start: a key pressed and
// released within one frame is never seen, and keys pressed one after the other
// within one frame look like a chord. The window system's callbacks put every
// event here, in order; each frame takes only as many as ImGui can tell apart
// and leaves the rest for the frames after, so nothing is lost or reordered
// however long a frame takes.
//
// A frame takes events in order and stops before the first one that would blur
// what happened:
// - a second change of a key or of a button (a tap takes two frames: down, up);
// - anything of the keyboard after a key press: another key, a modifier, a
//   character (ImGui reads a frame's characters before its keys, and a press is
//   seen with exactly the keys and modifiers that were down with it);
// - after a press of a key or button, an event with other modifiers;
// - a move or a wheel turn after a button changed (it acts where it happened),
//   and a button's release after a move while it was held (the move is a drag).
// Characters otherwise flow as they come. So a key press takes a frame of its
// own: a typist faster than the frames falls behind for a moment but loses
// nothing, and the shell keeps drawing frames while events wait.
//
// Double clicks are measured between the events' own times, not between frames:
// on a slow frame the two clicks of one double click arrive frames apart.
//
// Knows nothing of the window system: key codes are the indices into
// ImGuiIO::KeysDown that the shell's ImGui key map uses.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace nimbrell::ui {

// The modifiers held with an event.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Modifiers&) const = default;
};

class InputQueue {
 public:
  // A key went down or up; `mods` as they are with this event (a modifier's own
  // press includes it). `time` in seconds on one clock for all events.
  void key(int code, bool down, Modifiers mods, double time);
  // A character typed (a Unicode code point).
  void character(unsigned codepoint);
  // A pointer button (0 primary, 1 secondary, 2 middle, up to 4) went down or up.
  void button(int button, bool down, Modifiers mods, double time);
  // The pointer moved to `to` (ImGui's coordinates); (-FLT_MAX, -FLT_MAX) when it
  // left the window.
  void move(ImVec2 to);
  // The wheel turned: x sideways, y up positive, in notches.
  void wheel(ImVec2 by);

  // True while events wait for a frame: the shell must keep drawing frames.
  bool waiting() const { return !events_.empty(); }

  // Before ImGui::NewFrame (and after the platform backend's NewFrame, whose live
  // pointer state it replaces): this frame's share of the events into `io`.
  void feed(ImGuiIO& io);
  // After ImGui::NewFrame: the click counts of this frame's presses, as measured
  // between the events' times against io.MouseDoubleClickTime and
  // io.MouseDoubleClickMaxDist.
  void count_clicks(ImGuiIO& io) const;

 private:
  enum class Kind : std::uint8_t { key, character, button, move, wheel };
  struct Event {
    Kind kind;
    int code = 0;  // the key, the button or the character
    bool down = false;
    Modifiers mods;
    double time = 0;
    ImVec2 at;  // where the pointer moved, or the wheel's turn
  };
  static constexpr int kButtons = 5;
  struct Clicks {
    double time = -1e30;  // of the last press that counted
    ImVec2 at;
    int count = 0;
  };

  std::deque<Event> events_;
  // What ImGui was last given.
  Modifiers mods_;
  std::array<bool, kButtons> buttons_{};
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  std::array<Clicks, kButtons> clicks_{};
  std::array<int, kButtons> counted_{};  // this frame's click counts, 0 for no press
};

}  // namespace nimbrell::ui
