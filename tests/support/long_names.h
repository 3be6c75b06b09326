// File names around the file system's 255-byte limit, for the tests of
// every writer of names taken from user data.
//
//   for (const LongName& n : long_names(".mp3")) { ... n.name ... n.bytes ... }
//
// Each is `bytes` bytes of UTF-8: "x" padding, then as many copies of one
// character (kana, kanji or an emoji) as fit, then the extension; the
// padding puts the 255-byte cut of the longer ones inside a character.
#pragma once

#include <string>
#include <vector>

namespace corvale::testing {

struct LongName {
  std::string what;
  std::string name;
  size_t bytes = 0;
};

inline std::string sized_name(const std::string& piece, size_t bytes, const std::string& extension) {
  const size_t room = bytes - extension.size();
  const size_t copies = room / piece.size();
  std::string name(room - copies * piece.size(), 'x');
  for (size_t i = 0; i < copies; ++i) name += piece;
  return name + extension;
}

inline std::vector<LongName> long_names(const std::string& extension) {
  std::vector<LongName> out;
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"kana", "あ"}, {"kanji", "漢"}, {"emoji", "\xF0\x9F\x8E\xA7"}};  // U+1F3A7
  for (const auto& [what, piece] : pieces)
    for (size_t bytes : {254, 255, 256, 300})
      out.push_back({what + " " + std::to_string(bytes), sized_name(piece, bytes, extension), bytes});
  return out;
}

}  // namespace corvale::testing
