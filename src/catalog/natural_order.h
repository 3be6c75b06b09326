// Sort keys of file and track names shared across the catalogue: the
// natural (human) order of names and the track number at the start of a
// file name. Pure; safe on any thread (the pattern is compiled once).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}

namespace corvale::catalog {

// Orders a against b (negative, 0, positive). Both names are lower-cased
// per character (full Unicode mapping) and cut into runs of ASCII digits
// and runs of other characters; digit runs compare by value, then the run
// with fewer leading zeros first ("1" < "01"); other runs compare by UTF-8
// bytes, a proper prefix first. When every compared run is equal, the name
// with fewer runs is smaller. Bytes that are not UTF-8 read as U+FFFD.
int natural_name_cmp(std::string_view a, std::string_view b);

// The track number written at the start of a file name: the stem of the
// path's last component (before its last '.', unless the only '.' is the
// first character) matched against track_number_pattern(); the number of
// 1 to 4 ASCII digits when it is above 0, else none ("01 Opening" -> 1,
// "Track_12 end" -> 12, "トラック3" -> 3, "12345", "0.mp3", "intro" -> none).
std::optional<int64_t> stem_track_number(std::string_view path);

// "(?i)^(?:track[ _-]*|トラック[ _-]*)?([0-9]{1,4})(?:[^0-9]|$)"
const re2::RE2& track_number_pattern();

// The track order key of a name: its number, or the largest value when it
// has none, so that unnumbered names sort after numbered ones.
int64_t track_sort_key(std::string_view name);

}  // namespace corvale::catalog
