// The checks an imported record passes before anything of it is written,
// and the texts that name what the import passed over.
//
// A record is refused whole when one of its names (a performer's name and
// aliases, a studio's name and parent, a tag's name, aliases and parents, a
// scene's studio, performers, tags and marker tags) holds a NUL character,
// which the catalogue would keep only up to it, or is longer than
// kMaxImportedNameBytes, and a performer, studio or tag whose name is empty
// or blank. A scene's date that is not a day of the calendar is left out
// and the rest of the scene imported.
//
// Values the catalogue cannot hold are left out of their record, each
// named, and the rest imported (left_out_values): a rating outside 0 to
// 100 (an integer beyond the 64-bit range reads as one), a negative or
// out-of-range play count or play duration (then 0), a resume time or a
// marker's start that is not a number of seconds from 0 to
// kMaxImportedSeconds (the marker is dropped; an end out of that range is
// dropped alone), and a performer's aliases beyond the first
// kMaxImportedAliases that are not blank.
//
//   if (auto why = refused_record(tag)) skipped.push_back(file + ": " + *why);
//   for (const std::string& why : left_out_values(scene)) skipped.push_back(file + ": " + why);
#pragma once  // Map: docs/architecture.md#exchange

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange_format.h"
#include "json/json.h"

namespace corvale::exchange {

// Longest name an imported record may hold, in UTF-8 bytes.
inline constexpr size_t kMaxImportedNameBytes = 1024;
// Most aliases one performer record adds.
inline constexpr size_t kMaxImportedAliases = 256;
// Latest resume time or marker an imported record may hold, in seconds
// (about 31 years: past any recording, far within the milliseconds the
// catalogue stores).
inline constexpr double kMaxImportedSeconds = 1e9;

// Why the record is refused, or none.
std::optional<std::string> refused_record(const PerformerJson& record);
std::optional<std::string> refused_record(const StudioJson& record);
std::optional<std::string> refused_record(const TagJson& record);
std::optional<std::string> refused_record(const SceneJson& record);

// The values left out of the record, each described; the record is
// changed to hold the rest.
std::vector<std::string> left_out_values(PerformerJson& record);
std::vector<std::string> left_out_values(SceneJson& record);

// Reads a JSON integer into a signed 64-bit member as the integer codec
// does, except that an integer beyond the 64-bit range saturates to the
// range's end instead of failing the record (the checks then refuse it as
// out of range). A fraction or an exponent still fails. The optional form
// also takes null as absent.
struct SaturatingInt64Codec {
  static void write(json::Writer& w, int64_t v);
  static json::Status read(json::Reader& r, int64_t& v);
};
struct SaturatingOptionalInt64Codec {
  static void write(json::Writer& w, const std::optional<int64_t>& v);
  static json::Status read(json::Reader& r, std::optional<int64_t>& v);
};

// "YYYY-MM-DD" naming a day of the proleptic Gregorian calendar: month 1 to
// 12, day 1 to the month's length (29 February in leap years only); year
// 0000 to 9999.
bool is_calendar_date(std::string_view date);

// The texts after "<file>: ".
inline constexpr std::string_view kOverBudgetNotice =
    "could not be written within the write budget, skipped";
std::string date_left_out_notice(std::string_view date);
std::string parent_cycle_notice(std::string_view parent);
inline constexpr std::string_view kOwnParentStudioNotice = "the studio is its own parent, left out";
inline constexpr std::string_view kOwnParentTagNotice = "the tag is its own parent, left out";
std::string tag_parent_cycle_notice(std::string_view parent);
inline constexpr std::string_view kSameMediaNotice =
    "names the same media item as an earlier record, skipped";

}  // namespace corvale::exchange
