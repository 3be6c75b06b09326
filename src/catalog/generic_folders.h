// Container folders inside a work: format, disc, bonus, sound-effect, video
// and image folders ("mp3", "Disc 1", "FLAC 24bit", "おまけ") that hold part
// of a work rather than being the work's own folder. Shared by the
// folder-work planner, the organizer and work removal. Pure; safe on any
// thread (the patterns are compiled once).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace corvale::catalog {

// The 85 names that are containers by themselves, compared exactly with a
// normalised folder name (NFKC, full lower case, trimmed).
extern const std::array<std::string_view, 85> generic_folder_words;

// The words of a format folder name ("mp3", "flac", "hires", "ハイレゾ")
// and the neutral words that may stand beside them ("版", "ver", "files").
extern const std::array<std::string_view, 15> format_folder_words;
extern const std::array<std::string_view, 6> neutral_folder_words;

// The text without every "版" at its end.
std::string_view strip_trailing_edition(std::string_view s);

// A disc folder's normalised name: "disc", "disk", "cd", "dvd" or
// "ディスク", then a number of 1 to 3 digits or a single letter a..z
// ("disc 2", "cd_a"), a number optionally followed by a label after a
// separator or in another script ("disc1_本編", "cd2 ボーナス"); or the
// Japanese count "N枚目" with an optional label after a separator
// ("2枚目", "1枚目_本編"). Groups: 1 the number, 2 or 3 its label, 4 the
// letter, 5 the counted number, 6 its label. disc_folder_number reads it.
const re2::RE2& disc_folder_pattern();
// "^\d{1,4}(?:\.\d)?(?:kbps|k|khz|bit|bits)$", Unicode \d.
const re2::RE2& bitrate_word_pattern();

// The name normalised for the tests: NFKC, full lower case, trimmed of
// white space. Bytes that are not UTF-8 read as U+FFFD.
std::string normalize_folder_name(std::string_view name);

// A normalised name without the part number it starts with: 1 to 3 digits
// and the separators after them ("01_本編", "1.本編", "02 - おまけ" read
// "本編", "本編", "おまけ"), so a numbered container keeps its meaning. The
// name itself when it starts otherwise or nothing follows the number.
std::string_view strip_part_number(std::string_view normalized);

// Whether a folder of this name is a container inside a work: one of the
// generic words (also after removing trailing "版"), a disc folder, or only
// format words mixed with neutral and bitrate words ("MP3 320kbps",
// "wav版"); a name of only bitrate or neutral words ("24bit", "Files") is
// not. A part number in front (strip_part_number) does not change the
// answer: "01_本編" and "2.おまけ" are containers.
bool is_generic_folder_name(std::string_view name);

// The content folder of a root-relative file path: its parent folder,
// climbing out of at most two container folders ("Work/mp3/Disc 1/01.mp3"
// gives "Work"). Empty for the root itself. '/' separates components.
std::string climb_generic_folders(std::string_view relative_path);

// The parent of a '/'-separated path, empty when it has none.
std::string_view parent_path(std::string_view path);

}  // namespace corvale::catalog
