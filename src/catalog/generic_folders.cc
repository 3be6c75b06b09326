/*
 * Tells whether a folder name marks a container inside a work, and finds a file's content folder
 * by climbing out of such containers. A raw name is normalised first, then tested against the word
 * lists, the disc pattern and a word-by-word format check, and tested once more without its
 * leading part number. The stripping helpers and parent_path return views into their argument, so
 * the caller's text must outlive the result.
 */
#include "catalog/generic_folders.h"

#include <re2/re2.h>

#include <algorithm>

#include "catalog/path_parts.h"
#include "catalog/track_place.h"
#include "catalog/unicode_classes.h"
#include "storage/query_helpers.h"
#include "text/unicode.h"

namespace corvale::catalog {

// Entries must be in normalised form (NFKC, lower case), as the comparison is exact. Too few
// entries for the array size would leave empty strings at the end, and an empty name would then
// match.
const std::array<std::string_view, 85> generic_folder_words = {
    // audio formats
    "mp3", "wav", "flac", "ogg", "opus", "m4a", "aac", "aiff", "alac", "wma", "ape", "dsd",
    // audio words
    "audio", "audios", "sound", "sounds", "音声", "音源", "音声ファイル", "オーディオ",
    // main program and bonus
    "本編", "本編音声", "おまけ", "おまけ音声", "特典", "特典音声", "bonus", "bonus tracks",
    "extra", "extras", "omake", "tokuten", "honpen",
    // sound effects and background music
    "se", "bgm", "効果音", "効果音なし", "効果音あり", "効果音無し", "効果音有り", "効果音無",
    "効果音有", "seなし", "seあり", "se無し", "se有り", "se無", "se有", "no se", "with se",
    "bgmなし", "bgmあり", "bgm無し", "bgm有り", "no bgm", "with bgm",
    // video
    "video", "videos", "movie", "movies", "mp4", "mkv", "mov", "webm", "動画", "映像",
    // images
    "image", "images", "img", "imgs", "picture", "pictures", "pic", "pics", "画像", "イラスト画像",
    "jpg", "jpeg", "png", "webp", "artwork", "artworks", "scans", "cover", "covers"};

const std::array<std::string_view, 15> format_folder_words = {
    "mp3",  "wav",  "ogg",  "m4a",  "aac",   "wma",    "mp4",     "mkv",
    "flac", "opus", "aiff", "alac", "hires", "hi-res", "ハイレゾ"};
const std::array<std::string_view, 6> neutral_folder_words = {"版",   "ver",  "files",
                                                              "形式", "音声", "version"};

namespace {

constexpr std::string_view kEdition = "版";  // U+7248

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

std::string_view strip_trailing_edition(std::string_view s) {
  // The size test comes first: without it the subtraction would wrap around for a short text and
  // substr would throw.
  while (s.size() >= kEdition.size() && s.substr(s.size() - kEdition.size()) == kEdition)
    s.remove_suffix(kEdition.size());
  return s;
}

const re2::RE2& disc_folder_pattern() {
#define CORVALE_DISC_SEPARATORS "[" CORVALE_WHITE_SPACE_CLASS "._\\-・]"
  // Allocated once and not freed, so the pattern stays usable while other statics are destroyed at
  // exit. A number or letter is required: "disc" alone and "disc1234" do not match.
  static const re2::RE2* pattern =
      new re2::RE2("^(?:(?:disc|disk|cd|dvd|ディスク)" CORVALE_DISC_SEPARATORS
                   "*(?:([0-9]{1,3})(?:" CORVALE_DISC_SEPARATORS
                   "+(.+)|([^\\x00-\\x7f].*))?|([a-z]))"
                   "|([0-9]{1,3})枚目(?:" CORVALE_DISC_SEPARATORS "+(.+))?)$");
#undef CORVALE_DISC_SEPARATORS
  return *pattern;
}

const re2::RE2& bitrate_word_pattern() {
  static const re2::RE2* pattern = new re2::RE2(
      "^[" CORVALE_DIGIT_CLASS "]{1,4}(?:\\.[" CORVALE_DIGIT_CLASS "])?(?:kbps|k|khz|bit|bits)$");
  return *pattern;
}

std::string normalize_folder_name(std::string_view name) {
  // NFKC runs before the trim, so an ideographic space at either end has become a plain space by
  // then.
  return std::string(text::trim_white_space(text::to_lower_full(text::to_nfkc(name))));
}

std::string_view strip_part_number(std::string_view normalized) {
  size_t digits = 0;
  while (digits < normalized.size() && normalized[digits] >= '0' && normalized[digits] <= '9')
    ++digits;
  // Four or more digits, such as a year, are not a part number.
  if (digits == 0 || digits > 3) return normalized;
  std::string_view rest = normalized.substr(digits);
  const std::string_view kMiddleDot = "・";
  bool separated = false;
  for (;;) {
    if (!rest.empty() &&
        (rest[0] == '_' || rest[0] == '.' || rest[0] == '-' || rest[0] == ' ' || rest[0] == ')')) {
      rest.remove_prefix(1);
    } else if (rest.starts_with(kMiddleDot)) {
      rest.remove_prefix(kMiddleDot.size());
    } else {
      break;
    }
    separated = true;
  }
  rest = text::trim_white_space(rest);
  // Without a separator the digits belong to the name: "01mp3" comes back whole, as does "01_",
  // which has nothing after its number.
  if (!separated || rest.empty()) return normalized;
  return rest;
}

namespace {

bool is_generic_normalized(std::string_view n) {
  if (contains(generic_folder_words, n)) return true;
  // The second trim matters for "mp3 版": removing the suffix leaves "mp3 " with a space that would
  // not match.
  const std::string_view m = text::trim_white_space(strip_trailing_edition(n));
  if (contains(generic_folder_words, m)) return true;
  if (disc_folder_number(n)) return true;
  bool any_word = false;
  bool format_seen = false;
  for (std::string_view w : storage::split_name_separators(n)) {
    any_word = true;
    const std::string_view s = strip_trailing_edition(w);
    if (contains(format_folder_words, s)) {
      format_seen = true;
    } else if (contains(neutral_folder_words, w)) {
      // Neutral and bitrate words neither prove nor rule out a container. In "mp3 320kbps" the
      // first word sets format_seen and the second is passed over; any unknown word ends the test
      // with false.
      continue;
    } else if (s.empty() || re2::RE2::FullMatch(w, bitrate_word_pattern())) {
      continue;
    } else {
      return false;
    }
  }
  return any_word && format_seen;
}

}  // namespace

bool is_generic_folder_name(std::string_view name) {
  const std::string n = normalize_folder_name(name);
  if (is_generic_normalized(n)) return true;
  const std::string_view unnumbered = strip_part_number(n);
  // Equal sizes mean no number was removed, so the same name is not tested twice.
  return unnumbered.size() != n.size() && is_generic_normalized(unnumbered);
}

// Extra slashes are ignored: "a//b/" gives "a". "/a" gives "/", while "a" and "/" give an empty
// view.
std::string_view parent_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return {};
  const size_t pos = path.rfind('/');
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return path.substr(0, 1);
  std::string_view parent = path.substr(0, pos);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return parent;
}

std::string climb_generic_folders(std::string_view relative_path) {
  std::string_view folder = parent_path(relative_path);
  // Two steps at most: "Work/本編/wav/cd1/01.wav" stops at "Work/本編" although that folder is generic
  // too. "mp3/01.mp3" climbs to the root and gives an empty string.
  for (int i = 0; i < 2; ++i) {
    const std::string_view last = path_file_name(folder);
    if (last.empty() || !is_generic_folder_name(last)) break;
    folder = parent_path(folder);
  }
  return std::string(folder);
}

}  // namespace corvale::catalog
