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

// "^(?:disc|disk|cd|dvd|ディスク)[\s._\-]*(?:\d{1,3}|[a-z])$", Unicode \s, \d.
const re2::RE2& disc_folder_pattern();
// "^\d{1,4}(?:\.\d)?(?:kbps|k|khz|bit|bits)$", Unicode \d.
const re2::RE2& bitrate_word_pattern();

// The name normalised for the tests: NFKC, full lower case, trimmed of
// white space. Bytes that are not UTF-8 read as U+FFFD.
std::string normalize_folder_name(std::string_view name);

// Whether a folder of this name is a container inside a work: one of the
// generic words (also after removing trailing "版"), a disc folder, or only
// format words mixed with neutral and bitrate words ("MP3 320kbps",
// "wav版"); a name of only bitrate or neutral words ("24bit", "Files") is
// not.
bool is_generic_folder_name(std::string_view name);

// The content folder of a root-relative file path: its parent folder,
// climbing out of at most two container folders ("Work/mp3/Disc 1/01.mp3"
// gives "Work"). Empty for the root itself. '/' separates components.
std::string climb_generic_folders(std::string_view relative_path);

// The parent of a '/'-separated path, empty when it has none.
std::string_view parent_path(std::string_view path);

}  // namespace corvale::catalog
