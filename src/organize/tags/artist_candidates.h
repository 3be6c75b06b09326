// Voice-actor evidence from the artist tags of a work's audio files. Tags
// also name circles, labels, rights holders and placeholders ("Various
// Artists"), and may hold text decoded with the wrong code page; those names
// are left out. Every candidate has field voice_actor, source file and
// confidence 9000, its value_key is fold_name_key(value), and its detail is
// "TPE1 <value, 80 characters> ← <file name, 60 characters>".
//
//   auto found = artist_tag_candidates(records, circle_keys);
//
// Pure functions, safe on any thread; the one pattern is compiled once.
#pragma once  // Map: docs/architecture.md#organize

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "organize/evidence/evidence.h"
#include "organize/tags/audio_tags.h"

namespace corvale::organize {

// Names that are not persons, compared by fold_name_key.
inline constexpr std::array<std::string_view, 21> kArtistStopWords = {
    "various artists", "various", "va",     "unknown artist", "unknown", "artist", "アーティスト",
    "不明",            "none",    "cv",     "voice",          "ボイス",  "声優",   "サークル",
    "circle",          "dlsite",  "同人音声", "asmr",         "音声",    "anonymous", "匿名"};

// Endings of the lower-cased name that mark a company, shop, label, project
// or circle.
inline constexpr std::array<std::string_view, 37> kCompanySuffixes = {
    "研究所", "研究室", "実験室", "製作所", "制作所", "工房",    "飯店",      "商店",  "本舗",
    "屋",     "堂",     "舎",     "座",     "社",     "組",      "団",        "團",    "会",
    "部",     "labo",   "lab",    "studio", "studios", "project", "works",    "factory", "soft",
    "records", "channel", "チャンネル", "サークル", "circle", "レーベル", "label", "ボイス",
    "voice",  "音声"};

inline constexpr uint32_t kArtistTagConfidenceBp = 9000;
// Names taken from one record, dropped ones included.
inline constexpr size_t kArtistTagNamesPerRecord = 8;

// The candidates of the records, in record order and within a record in
// name order. A single album-artist name (TPE2 and the like) joins the
// excluded keys for all records and is never proposed; a name whose key is
// excluded, a rights line ("(C) 2020 X", "℗ X"), text holding C1 control
// characters or two of "ƒ" and "‚" (mojibake), and names check_artist_name
// rejects give nothing. A name holding a CV credit gives the credited name,
// "Character (Name)" gives the name in the parentheses. `excluded_keys` is
// not changed.
std::vector<EvidenceCandidate> artist_tag_candidates(const std::vector<ArtistTagRecord>& records,
                                                     const std::set<std::string>& excluded_keys);

// The cleaned name (clean_candidate_name), or nothing when it is a stop
// word, an ASCII-only name of at most 3 letters and digits, or ends with a
// company suffix.
std::optional<std::string> check_artist_name(std::string_view name);

// The text inside one parenthesised part that ends the name ("Alice (Name)"
// gives "Name"), trimmed; nothing without one.
std::optional<std::string> bracketed_qualifier(std::string_view name);

}  // namespace corvale::organize
