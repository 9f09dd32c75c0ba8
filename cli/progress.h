// Progress on standard error for nimbrell-cli's long commands (render, ibl): one
// line a message, or a bar redrawn in place when standard error is a terminal.
#pragma once

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

namespace nimbrell::cli {

class Progress {
 public:
  Progress() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() { end(); }

  void show(std::string_view message, float fraction) {
    if (!terminal_) {
      std::cerr << message << '\n';
      return;
    }
    constexpr int kWidth = 24;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar = "\r\033[K[";
    for (int i = 0; i < kWidth; ++i) bar += i < filled ? "#" : "-";
    bar += "] ";
    std::cerr << bar << message << std::flush;
    drawn_ = true;
  }
  void end() {
    if (drawn_) std::cerr << '\n';
    drawn_ = false;
  }

 private:
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace nimbrell::cli
