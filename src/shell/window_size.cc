#include "shell/window_size.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "shell/app_context.h"

namespace corvale::shell {
namespace {

constexpr int kLargestSide = 16384;
constexpr std::streamsize kLongestFile = 64;

}  // namespace

std::optional<WindowSize> read_window_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kLongestFile, '\0');
  in.read(text.data(), kLongestFile);
  text.resize(static_cast<size_t>(in.gcount()));
  std::istringstream words(text);
  long width = 0;
  long height = 0;
  std::string rest;
  if (!(words >> width >> height) || words >> rest) return std::nullopt;
  if (width <= 0 || height <= 0) return std::nullopt;
  auto side = [](long value, int minimum) {
    return static_cast<int>(std::clamp<long>(value, minimum, kLargestSide));
  };
  return WindowSize{side(width, kWindowMinWidth), side(height, kWindowMinHeight)};
}

bool write_window_size(const std::string& path, WindowSize size) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << size.width << ' ' << size.height << '\n';
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace corvale::shell
