/*
 * Works out from a track's path where it belongs in its work, and orders and groups tracks by
 * that. folders_of splits the path, disc_folder_number and is_variant_folder_name classify the
 * folders near the file, and track_place gathers the results for track_order_less and
 * track_numbering_key. Disc folders are left out of the place's folder, so tracks on different
 * discs of one album compare equal there and are then ordered by disc number.
 */
#include "catalog/track_place.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/ascii.h"
#include "catalog/cover_choice.h"
#include "catalog/generic_folders.h"
#include "catalog/natural_order.h"
#include "catalog/path_parts.h"
#include "storage/query_helpers.h"
#include "text/unicode.h"

namespace corvale::catalog {

namespace {

// The with/without sound-effect and background-music folders: each holds
// the whole work once more, with or without them.
constexpr std::array<std::string_view, 20> kEditionFolders = {
    "効果音なし", "効果音あり", "効果音無し", "効果音有り", "効果音無", "効果音有", "seなし",
    "seあり",     "se無し",     "se有り",     "se無",       "se有",     "no se",    "with se",
    "bgmなし",    "bgmあり",    "bgm無し",    "bgm有り",    "no bgm",   "with bgm"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The folders of a '/'-separated path above its last component, nearest
// first, at most kTrackPlaceDepth of them; `outer` receives the folders
// above those, outermost first.
struct Folders {
  std::vector<std::string_view> outer;
  std::vector<std::string_view> near;  // outermost first
};

// The views point into `path`, which must outlive the result.
Folders folders_of(std::string_view path) {
  Folders f;
  std::vector<std::string_view> all;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) break;
    // Empty components are skipped: "a//b/01.mp3" gives "a" and "b". The file name has no slash
    // after it and is never added.
    if (slash > start) all.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // The comparison comes first because the unsigned subtraction would wrap for a short path.
  const size_t near_from = all.size() > kTrackPlaceDepth ? all.size() - kTrackPlaceDepth : 0;
  f.outer.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(near_from));
  f.near.assign(all.begin() + static_cast<std::ptrdiff_t>(near_from), all.end());
  return f;
}

void append_component(std::string& path, std::string_view name) {
  if (!path.empty()) path += '/';
  path += name;
}

}  // namespace

std::optional<int64_t> disc_folder_number(std::string_view folder_name) {
  const std::string n = normalize_folder_name(folder_name);
  std::string number, label, direct_label, letter, count, count_label;
  if (!re2::RE2::FullMatch(n, disc_folder_pattern(), &number, &label, &direct_label, &letter,
                           &count, &count_label))
    return std::nullopt;
  // Letters count from a = 1, so "c" is disc 3.
  if (!letter.empty()) return static_cast<int64_t>(letter[0] - 'a' + 1);
  // A label that names a format or edition ("Disc 1 FLAC") makes the folder
  // one copy of the tracks, not a disc of them.
  for (const std::string* l : {&label, &direct_label, &count_label})
    if (!l->empty() && is_variant_folder_name(*l)) return std::nullopt;
  if (number.empty()) number = count;
  int64_t value = 0;
  for (char c : number) value = value * 10 + (c - '0');
  // Zero is not a disc, so track_place treats such a folder like any other.
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<int64_t> path_disc_number(std::string_view path) {
  const Folders f = folders_of(path);
  // Nearest folder first: "Disc 1/Disc 2/01.mp3" is on disc 2.
  for (auto it = f.near.rbegin(); it != f.near.rend(); ++it)
    if (auto disc = disc_folder_number(*it)) return disc;
  return std::nullopt;
}

bool is_variant_folder_name(std::string_view name) {
  const std::string n = normalize_folder_name(name);
  const std::string_view m = text::trim_white_space(strip_trailing_edition(n));
  if (contains(kEditionFolders, n) || contains(kEditionFolders, m) ||
      contains(format_folder_words, m))
    return true;
  // The name as a whole is not listed, so its words decide: at least one must be a format or
  // bitrate word, and the others must be neutral. A single other word makes it an ordinary folder,
  // and neutral words alone are not enough.
  bool any_word = false;
  bool variant_word = false;
  for (std::string_view w : storage::split_name_separators(n)) {
    any_word = true;
    const std::string_view s = strip_trailing_edition(w);
    if (contains(format_folder_words, s) || re2::RE2::FullMatch(w, bitrate_word_pattern())) {
      variant_word = true;
    } else if (!contains(neutral_folder_words, w) && !s.empty()) {
      return false;
    }
  }
  return any_word && variant_word;
}

namespace {

// The number of components of `folder` when it is a folder of `path` (the
// path starts with it and a '/' follows); 0 otherwise.
size_t folder_depth_in(std::string_view path, std::string_view folder) {
  // The slash test keeps "Work" from counting as a folder of "Workshop/01.mp3"; the size test
  // before it keeps the index in range.
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder) ||
      path[folder.size()] != '/')
    return 0;
  size_t depth = 1;
  for (char c : folder)
    if (c == '/') ++depth;
  return depth;
}

}  // namespace

TrackPlace track_place(std::string_view relative_path, std::string_view work_folder) {
  TrackPlace place;
  const Folders f = folders_of(relative_path);
  // Folders at an index below this one are the work's folder or above it.
  const size_t first_inside = folder_depth_in(relative_path, work_folder);
  // Counts components across both loops below, to compare with first_inside. For
  // "Work/Bonus/01.mp3" and work folder "Work", first_inside is 1: "Work" at index 0 is not tested
  // for a bonus name, "Bonus" at index 1 is.
  size_t index = 0;
  auto note_bonus = [&](std::string_view name) {
    if (!place.bonus && index >= first_inside && is_bonus_folder_name(name)) place.bonus = true;
    ++index;
  };
  for (std::string_view name : f.outer) {
    append_component(place.folder, name);
    note_bonus(name);
  }
  // Stops at the nearest disc folder, as path_disc_number does.
  for (auto it = f.near.rbegin(); it != f.near.rend() && !place.disc; ++it)
    place.disc = disc_folder_number(*it);
  for (std::string_view name : f.near) {
    if (disc_folder_number(name)) {
      // A disc folder adds nothing to place.folder but still takes up an index; without this,
      // later folders would be measured against first_inside one place too low.
      ++index;
      continue;
    }
    append_component(place.folder, name);
    note_bonus(name);
    if (!is_variant_folder_name(name)) continue;
    if (!place.variant.empty()) place.variant += " / ";
    // The variant keeps the names as spelled, while the key takes their normalized form, so
    // spellings that normalize alike share a key.
    place.variant += name;
    append_component(place.variant_key, normalize_folder_name(name));
  }
  place.name = std::string(path_file_name(relative_path));
  const size_t dot = place.name.rfind('.');
  // A leading dot starts a name, not an extension: ".mp3" adds no format, "01.MP3" adds "mp3".
  if (dot != std::string::npos && dot != 0) {
    place.format += ascii_lower(std::string_view(place.name).substr(dot + 1));
  }
  return place;
}

// Bonus tracks come last; then folder, disc, track number, file name and id decide in turn. The id
// settles remaining ties, so the order does not depend on the input's.
bool track_order_less(const PlacedTrack& a, const PlacedTrack& b) {
  if (a.place.bonus != b.place.bonus) return b.place.bonus;
  if (int c = natural_name_cmp(a.place.folder, b.place.folder); c != 0) return c < 0;
  // The track's own disc number wins over the folder's; with neither, the track counts as disc 1.
  const int64_t disc_a = a.disc_number.value_or(a.place.disc.value_or(1));
  const int64_t disc_b = b.disc_number.value_or(b.place.disc.value_or(1));
  if (disc_a != disc_b) return disc_a < disc_b;
  if (a.track_number != b.track_number) {
    // The numbers differ, so at most one is absent; the track without one goes after the numbered
    // ones.
    if (!a.track_number) return false;
    if (!b.track_number) return true;
    return *a.track_number < *b.track_number;
  }
  if (int c = natural_name_cmp(a.place.name, b.place.name); c != 0) return c < 0;
  return a.id < b.id;
}

std::string tracks_folder(const std::vector<std::string_view>& relative_paths) {
  if (relative_paths.empty()) return {};
  std::string_view common = parent_path(relative_paths.front());
  for (size_t i = 1; i < relative_paths.size() && !common.empty(); ++i) {
    const std::string_view folder = parent_path(relative_paths[i]);
    // Shortens the common folder until it equals or contains this track's: "A/CD1/01.mp3" and
    // "A/CD2/01.mp3" start from "A/CD1" and end at "A". Once it is empty, the outer loop stops as
    // well.
    while (!common.empty() && !(folder == common || folder_depth_in(folder, common) > 0))
      common = parent_path(common);
  }
  return std::string(common);
}

// Tracks share a key when both parent folder and format agree, so "CD1/01.flac" and "CD1/01.mp3"
// fall into different groups. The newline marks where the folder ends and the format begins.
std::string track_numbering_key(std::string_view path) {
  std::string key(parent_path(path));
  key += '\n';
  key += track_place(path).format;
  return key;
}

}  // namespace corvale::catalog
