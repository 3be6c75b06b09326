#include "exchange/import_checks.h"

#include <initializer_list>
#include <vector>

namespace corvale::exchange {

namespace {

// Why `name` cannot be stored, or none.
std::optional<std::string> refused_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "a name holds a NUL character, skipped";
  if (name.size() > kMaxImportedNameBytes)
    return "a name longer than " + std::to_string(kMaxImportedNameBytes) + " bytes, skipped";
  return std::nullopt;
}

std::optional<std::string> refused_names(std::initializer_list<const std::vector<std::string>*> lists,
                                         std::initializer_list<const std::string*> names) {
  for (const std::string* name : names)
    if (auto why = refused_name(*name)) return why;
  for (const std::vector<std::string>* list : lists)
    for (const std::string& name : *list)
      if (auto why = refused_name(name)) return why;
  return std::nullopt;
}

const std::string kNone;

}  // namespace

std::optional<std::string> refused_record(const PerformerJson& record) {
  return refused_names({&record.aliases}, {&record.name});
}

std::optional<std::string> refused_record(const StudioJson& record) {
  return refused_names({}, {&record.name, record.parent_studio ? &*record.parent_studio : &kNone});
}

std::optional<std::string> refused_record(const TagJson& record) {
  return refused_names({&record.aliases, &record.parents}, {&record.name});
}

std::optional<std::string> refused_record(const SceneJson& record) {
  if (auto why = refused_names({&record.performers, &record.tags},
                               {record.studio ? &*record.studio : &kNone}))
    return why;
  for (const records::MarkerJson& marker : record.markers) {
    if (auto why = refused_names({&marker.tags}, {marker.primary_tag ? &*marker.primary_tag : &kNone}))
      return why;
  }
  return std::nullopt;
}

bool is_calendar_date(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  for (size_t i = 0, part = 0; i < d.size(); ++i) {
    if (i == 4 || i == 7) {
      ++part;
      continue;
    }
    if (d[i] < '0' || d[i] > '9') return false;
    parts[part] = parts[part] * 10 + (d[i] - '0');
  }
  const int year = parts[0], month = parts[1], day = parts[2];
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string date_left_out_notice(std::string_view date) {
  return "the date \"" + std::string(date) + "\" is not a day of the calendar, left out";
}

std::string parent_cycle_notice(std::string_view parent) {
  return "the parent studio \"" + std::string(parent) + "\" would make a cycle, left out";
}

}  // namespace corvale::exchange
