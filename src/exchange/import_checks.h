// The checks an imported record passes before anything of it is written,
// and the texts that name what the import passed over.
//
// A record is refused whole when one of its names (a performer's name and
// aliases, a studio's name and parent, a tag's name, aliases and parents, a
// scene's studio, performers, tags and marker tags) holds a NUL character,
// which the catalogue would keep only up to it, or is longer than
// kMaxImportedNameBytes. A scene's date that is not a day of the calendar
// is left out and the rest of the scene imported.
//
//   if (auto why = refused_record(tag)) skipped.push_back(file + ": " + *why);
#pragma once  // Map: docs/architecture.md#exchange

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/exchange_format.h"

namespace corvale::exchange {

// Longest name an imported record may hold, in UTF-8 bytes.
inline constexpr size_t kMaxImportedNameBytes = 1024;

// Why the record is refused, or none.
std::optional<std::string> refused_record(const PerformerJson& record);
std::optional<std::string> refused_record(const StudioJson& record);
std::optional<std::string> refused_record(const TagJson& record);
std::optional<std::string> refused_record(const SceneJson& record);

// "YYYY-MM-DD" naming a day of the proleptic Gregorian calendar: month 1 to
// 12, day 1 to the month's length (29 February in leap years only); year
// 0000 to 9999.
bool is_calendar_date(std::string_view date);

// The texts after "<file>: ".
inline constexpr std::string_view kOverBudgetNotice =
    "could not be written within the write budget, skipped";
std::string date_left_out_notice(std::string_view date);
std::string parent_cycle_notice(std::string_view parent);

}  // namespace corvale::exchange
