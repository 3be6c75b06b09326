/*
 * Judges image paths as covers and decides which folder names are too generic to title a work.
 * cover_rank reduces a path to three facts (secondary, cover-named, depth) and better_cover
 * compares two such ranks. File names are folded by folded_stem and folder names by
 * normalize_folder_name before they meet the word tables, so table entries have to be written in
 * that folded, lower-case form. The functions look at names only and keep no state.
 */
#include "catalog/cover_choice.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/utf8.h"
#include "catalog/generic_folders.h"
#include "catalog/path_parts.h"
#include "catalog/track_place.h"
#include "catalog/work_identity.h"
#include "storage/query_helpers.h"
#include "text/unicode.h"

namespace corvale::catalog {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool has_part(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The file name's stem, folded: NFKC, then full lower case.
std::string folded_stem(std::string_view path) {
  const std::string_view name = path_file_name(path);
  std::string_view stem = name;
  // Only the last dot counts, so "a.b.jpg" gives "a.b"; a name whose only dot is its first
  // character, such as ".jpg", is kept whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
  return text::to_lower_full(text::to_nfkc(utf8_lossy(stem)));
}

// Lower case is enough because the text tested has already been through folded_stem.
bool is_ascii_letter(char c) { return c >= 'a' && c <= 'z'; }

constexpr std::array<std::string_view, 8> kSecondaryWords = {
    "back", "rear", "bonus", "omake", "tokuten", "backcover", "coverback", "jacketback"};
constexpr std::array<std::string_view, 3> kSecondaryParts = {"裏", "特典", "おまけ"};

// Compared with whole pieces of a folder name, so "extra" matches as a separate word but not
// inside a longer one.
constexpr std::array<std::string_view, 5> kBonusFolderWords = {"bonus", "omake", "tokuten", "extra",
                                                               "extras"};
constexpr std::array<std::string_view, 2> kBonusPrefixes = {"特典", "おまけ"};

// Image folders that the container words do not already name.
constexpr std::array<std::string_view, 24> kImageFolderWords = {
    "scan",         "スキャン",      "スキャン画像", "イラスト",  "illust",     "illusts",
    "illustration", "illustrations", "jacket",       "jackets",   "ジャケット", "表紙",
    "booklet",      "ブックレット",  "cg",           "cgs",       "wallpaper",  "wallpapers",
    "壁紙",         "gallery",       "画像集",       "thumbnail", "thumbnails", "サムネイル"};

// The words of a normalised name joined without separators ("特典 イラスト"
// and "特典_イラスト" both read "特典イラスト").
std::string joined_words(std::string_view normalized) {
  std::string out;
  for (std::string_view piece : storage::split_name_separators(normalized)) out.append(piece);
  return out;
}

}  // namespace

// Japanese parts match anywhere in the stem, while English words must fill a whole run of letters:
// "cover_back2" splits into "cover" and "back" and is secondary, "background" is a single run and
// is not.
bool is_secondary_cover_name(std::string_view path) {
  const std::string stem = folded_stem(path);
  for (std::string_view part : kSecondaryParts)
    if (has_part(stem, part)) return true;
  size_t i = 0;
  while (i < stem.size()) {
    // Stepping by bytes is fine here: bytes of multi-byte UTF-8 characters lie outside a to z and
    // simply end a run.
    if (!is_ascii_letter(stem[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < stem.size() && is_ascii_letter(stem[j])) ++j;
    if (contains(kSecondaryWords, std::string_view(stem).substr(i, j - i))) return true;
    i = j;
  }
  return false;
}

bool is_main_image_name(std::string_view path) {
  return !path_file_name(path).empty() && folded_stem(path).ends_with("img_main");
}

// The Japanese words are searched anywhere in the name, although is_untitled_folder_name accepts
// the same table only at the start.
bool is_bonus_folder_name(std::string_view name) {
  const std::string n = normalize_folder_name(name);
  for (std::string_view part : kBonusPrefixes)
    if (has_part(n, part)) return true;
  for (std::string_view piece : storage::split_name_separators(n))
    if (contains(kBonusFolderWords, piece)) return true;
  return false;
}

bool is_untitled_folder_name(std::string_view name) {
  const std::string n = normalize_folder_name(name);
  if (n.empty()) return false;
  // Comes before the word lists, so a folder recognised as a disc is never reported as untitled,
  // whatever they contain.
  if (disc_folder_number(n)) return false;
  if (is_generic_folder_name(name)) return true;
  std::string words = joined_words(strip_part_number(n));
  if (contains(kImageFolderWords, words) || contains(generic_folder_words, words)) return true;
  // A bonus word counts only with a listed word directly after it: "特典イラスト" leaves "イラスト", which
  // is in the image list.
  for (std::string_view prefix : kBonusPrefixes) {
    if (!words.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(words).substr(prefix.size());
    if (contains(kImageFolderWords, rest) || contains(generic_folder_words, rest)) return true;
  }
  return false;
}

CoverRank cover_rank(std::string_view relative_path) {
  CoverRank rank;
  const std::vector<PathPart> parts = split_path(relative_path);
  rank.components = parts.size();
  const bool named = !path_file_name(relative_path).empty();
  rank.cover_named = named && (is_cover_name(relative_path) || is_main_image_name(relative_path));
  rank.secondary = named && is_secondary_cover_name(relative_path);
  // Looks at the folders only, leaving out the last part. Writing i + 1 < size() also keeps an
  // empty list from wrapping around, as size() - 1 would.
  for (size_t i = 0; i + 1 < parts.size() && !rank.secondary; ++i)
    if (parts[i].has_name && is_bonus_folder_name(parts[i].name)) rank.secondary = true;
  return rank;
}

// The tests go in order of weight: a secondary image loses even if it is named as a cover and lies
// higher up. Equal ranks give false both ways, so the relation can serve as a sort order, and
// callers needing a fixed winner must break ties themselves.
bool better_cover(const CoverRank& a, const CoverRank& b) {
  if (a.secondary != b.secondary) return !a.secondary;
  if (a.cover_named != b.cover_named) return a.cover_named;
  return a.components < b.components;
}

}  // namespace corvale::catalog
