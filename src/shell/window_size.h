// The window's size kept across runs: one line "<width> <height>" in a file
// of the data folder, written when the window closes and read when it is
// made.
//
//   if (auto kept = read_window_size(path)) use(kept->width, kept->height);
//   write_window_size(path, {1280, 800});
#pragma once

#include <optional>
#include <string>

namespace corvale::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The kept size, raised to the window's minimum and capped at 16384 on each
// side; none when the file is missing, unreadable or not two whole numbers
// above 0.
std::optional<WindowSize> read_window_size(const std::string& path);

// Writes the size through a temporary file beside `path`, then renames it
// into place; false when either step failed (the old file then stays).
bool write_window_size(const std::string& path, WindowSize size);

}  // namespace corvale::shell
