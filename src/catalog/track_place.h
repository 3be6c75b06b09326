// Where a track sits inside its work, read from its path: the disc folder
// ("Disc 1", "CD2", "ディスク1", "DISC_3") that gives its disc number, the
// variant folders ("mp3", "wav", "FLAC 24bit", "ハイレゾ", "SEなし") that hold
// one copy of the work's tracks each, the bonus folders ("おまけ", "特典音声",
// "Bonus Tracks") whose tracks come after the main ones, and the one track
// order of a work: main tracks before bonus tracks, then folder (disc
// folders left out), disc, number, natural name order.
// Pure; safe on any thread.
//
//   TrackPlace p = track_place("RJ01234567/wav/Disc 2/03 end.wav");
//   // p.folder "RJ01234567/wav", p.disc 2, p.variant "wav"
#pragma once  // Map: docs/architecture.md#catalog

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::catalog {

// How many folders above a file are read for its disc and variant folders:
// "Work/Disc 1/本編/mp3/01.mp3" has all three below the work's folder.
inline constexpr int kTrackPlaceDepth = 3;

// The disc number of a folder name that matches disc_folder_pattern()
// after normalize_folder_name(): its digits as a number above 0, or a
// single letter a..z as 1..26 ("Disc 2", "Disc1_本編", "2枚目" give 2, 1,
// 2); none for any other name, for "Disc 0", and for a disc whose label is
// a variant folder name ("Disc 1 FLAC" is one copy of the tracks).
std::optional<int64_t> disc_folder_number(std::string_view folder_name);

// The disc number of a file: that of the nearest of its kTrackPlaceDepth
// parent folders that is a disc folder, else none. '/' separates
// components.
std::optional<int64_t> path_disc_number(std::string_view path);

// Whether a folder of this name holds one copy of a work's tracks in a
// format or edition of its own: only format words (mp3, wav, flac, hires,
// ハイレゾ, …) and bitrate words ("24bit", "96kHz", "320kbps"), mixed with
// neutral words ("版", "ver", "files"), at least one of the first two kinds;
// or a with/without sound-effect or music folder ("SEなし", "BGMあり",
// "no se"). Disc, bonus and main-program folders are not variants.
bool is_variant_folder_name(std::string_view name);

struct TrackPlace {
  // The parent folder with its disc folders left out ("Work/mp3").
  std::string folder;
  // From the nearest disc folder; none when there is none.
  std::optional<int64_t> disc;
  // The variant folders' names as written, outermost first, joined by
  // " / " ("wav / SEなし"); empty when the track is in none.
  std::string variant;
  // The same names normalised (normalize_folder_name), joined by "/": two
  // tracks of one work are copies of one variant when these are equal.
  std::string variant_key;
  // The file name, and its extension lower-cased without the dot ("wav";
  // empty when the name has none).
  std::string name;
  std::string format;
  // A folder of the path below the work's own folder is a bonus folder
  // (is_bonus_folder_name: おまけ, 特典, bonus, omake, tokuten, extra, …).
  // The work's folder and those above it never are: a title such as
  // "【豪華特典付き】添い寝" names what the work comes with.
  bool bonus = false;
};

// The place of a root-relative file path; an empty path gives an empty
// place. `work_folder` is the work's own folder below the same root (see
// tracks_folder); only folders below it can make the track a bonus track.
// When it is empty or not a folder of the path, every folder can.
TrackPlace track_place(std::string_view relative_path, std::string_view work_folder = {});

// The deepest folder that holds every one of the root-relative files (their
// longest common folder, compared component by component); empty when they
// share none or there are none. The tracks of one work lie below its
// folder, so this is the folder the track order counts bonus folders from.
std::string tracks_folder(const std::vector<std::string_view>& relative_paths);

// A track of a work as the track order sees it.
struct PlacedTrack {
  TrackPlace place;
  std::optional<int64_t> disc_number;   // the stored disc, preferred to place.disc
  std::optional<int64_t> track_number;  // none sorts after every number
  int64_t id = 0;
};

// The track order: main tracks before those in bonus folders, then folder
// (natural_name_cmp), then disc (the stored one, else the folder's, else 1),
// then track number (none last), then file name (natural_name_cmp), then id.
// Bonus tracks come last whatever their folder's name ("Bonus Tracks/"
// after "wav/"), files of one variant folder come together ("mp3/" before
// "wav/"), discs in order within it, and unnumbered names as a person reads
// them ("_4" < "_05" < "_10").
bool track_order_less(const PlacedTrack& a, const PlacedTrack& b);

// The key that a track number counts in within one link batch: the file's
// parent folder and its format. Two files with one key and one number
// contradict each other; copies in other variant folders or discs, or in
// another format in one folder, do not.
std::string track_numbering_key(std::string_view path);

}  // namespace corvale::catalog
