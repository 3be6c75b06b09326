/*
 * Decides whether an imported record is refused whole or merely loses single values, and words the
 * notice for each case; nothing here touches the database. The refused_record overloads leave the
 * record alone and stop at the first reason found. The left_out_values overloads edit the record
 * in place, so a caller has to go on with the record as they leave it. The saturating codecs work
 * ahead of both: they turn an integer too big for 64 bits into a limit value, which the rating
 * test and check_count then reject with a notice.
 */
#include "exchange/import_checks.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "catalog_ext/name_lookups.h"

namespace corvale::exchange {

namespace {

// Why `name` cannot be stored, or none.
std::optional<std::string> refused_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "a name holds a NUL character, skipped";
  // The limit counts bytes and is inclusive: 1024 bytes pass, while 400 characters of three bytes
  // each make 1200 and are refused.
  if (name.size() > kMaxImportedNameBytes)
    return "a name longer than " + std::to_string(kMaxImportedNameBytes) + " bytes, skipped";
  return std::nullopt;
}

// Takes pointers so that no name is copied; each must be non-null. Single names are checked before
// the lists, which settles the reason reported when several names are bad.
std::optional<std::string> refused_names(std::initializer_list<const std::vector<std::string>*> lists,
                                         std::initializer_list<const std::string*> names) {
  for (const std::string* name : names)
    if (auto why = refused_name(*name)) return why;
  for (const std::vector<std::string>* list : lists)
    for (const std::string& name : *list)
      if (auto why = refused_name(name)) return why;
  return std::nullopt;
}

// Stands in for an absent optional name: being empty, it passes refused_name, and its static
// lifetime keeps the pointer valid.
const std::string kNone;

constexpr std::string_view kBlankName = "an empty or blank name, skipped";

// The blank test comes last, so a name of 2000 spaces is reported as too long, not as blank. Only
// the record's own name is tested; blank aliases and parents pass.
std::optional<std::string> refused_named(std::string_view name,
                                         std::optional<std::string> why) {
  if (why) return why;
  if (catalog_ext::trim_name(name).empty()) return std::string(kBlankName);
  return std::nullopt;
}

// These limits double as the marks of a saturated read, so a number exactly equal to one of them
// is also worded as beyond the range.
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();

// The integer as text, or the words for one saturated by the reader.
std::string integer_text(int64_t v) {
  if (v == kMaxInt64 || v == kMinInt64) return "beyond the 64-bit range";
  return std::to_string(v);
}

bool usable_time(double seconds) {
  return std::isfinite(seconds) && seconds >= 0.0 && seconds <= kMaxImportedSeconds;
}

// The shortest text that reads back as the same number.
std::string seconds_text(double seconds) {
  // The shortest form of a double needs at most 24 characters, so the buffer suffices. 1e9 comes
  // out as "1e+09", which is how the limit reads in the notices.
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string time_notice(std::string_view what, double seconds) {
  return std::string(what) + " " + seconds_text(seconds) + " s is not from 0 to " +
         seconds_text(kMaxImportedSeconds) + " s, left out";
}

// A count or duration the catalogue keeps as a non-negative integer (a
// duration in milliseconds, so `scale` times the value must fit).
void check_count(int64_t& value, std::string_view what, int64_t scale,
                 std::vector<std::string>& out) {
  // Dividing the limit, not multiplying the value, keeps the test itself from overflowing. With
  // scale 1000 the largest value kept is 9223372036854775; with scale 1 the division excludes
  // nothing, so the comparison with kMaxInt64 is what catches a saturated count.
  if (value >= 0 && value != kMaxInt64 && value <= kMaxInt64 / scale) return;
  out.push_back(std::string(what) + " " + integer_text(value) + " is out of range, left out");
  value = 0;
}

}  // namespace

std::optional<std::string> refused_record(const PerformerJson& record) {
  return refused_named(record.name, refused_names({&record.aliases}, {&record.name}));
}

std::optional<std::string> refused_record(const StudioJson& record) {
  return refused_named(record.name, refused_names({}, {&record.name, record.parent_studio
                                                                          ? &*record.parent_studio
                                                                          : &kNone}));
}

std::optional<std::string> refused_record(const TagJson& record) {
  return refused_named(record.name, refused_names({&record.aliases, &record.parents}, {&record.name}));
}

// Blank aliases use up none of the allowance and stay in the list. With 300 aliases of which the
// first 10 are blank, the cut falls at index 266 and the notice names 34.
std::vector<std::string> left_out_values(PerformerJson& record) {
  std::vector<std::string> out;
  size_t kept = 0;
  for (size_t at = 0; at < record.aliases.size(); ++at) {
    if (catalog_ext::trim_name(record.aliases[at]).empty()) continue;
    if (kept == kMaxImportedAliases) {
      size_t rest = 0;
      for (size_t k = at; k < record.aliases.size(); ++k)
        rest += catalog_ext::trim_name(record.aliases[k]).empty() ? 0 : 1;
      out.push_back(std::to_string(rest) + " aliases beyond the first " +
                    std::to_string(kMaxImportedAliases) + ", left out");
      // Has to follow the count above, which still reads the strings that resize destroys.
      record.aliases.resize(at);
      break;
    }
    ++kept;
  }
  return out;
}

std::vector<std::string> left_out_values(SceneJson& record) {
  std::vector<std::string> out;
  if (record.rating && (*record.rating < 0 || *record.rating > 100)) {
    out.push_back("the rating " + integer_text(*record.rating) + " is not from 0 to 100, left out");
    record.rating.reset();
  }
  check_count(record.play_count, "the play count", 1, out);
  check_count(record.play_duration, "the play duration", 1000, out);
  if (record.resume_time && !usable_time(*record.resume_time)) {
    out.push_back(time_notice("the resume time", *record.resume_time));
    record.resume_time.reset();
  }
  // Each notice is built before its marker could be moved away, so the title is still readable.
  // The order of the kept markers is unchanged.
  std::vector<records::MarkerJson> markers;
  markers.reserve(record.markers.size());
  for (records::MarkerJson& marker : record.markers) {
    if (!usable_time(marker.seconds)) {
      out.push_back(time_notice("the marker \"" + marker.title + "\" at", marker.seconds));
      continue;
    }
    // An end that lies before the start passes here; add_marker drops it when it writes the
    // marker.
    if (marker.end_seconds && !usable_time(*marker.end_seconds)) {
      out.push_back(time_notice("the end of the marker \"" + marker.title + "\",", *marker.end_seconds));
      marker.end_seconds.reset();
    }
    markers.push_back(std::move(marker));
  }
  record.markers = std::move(markers);
  return out;
}

void SaturatingInt64Codec::write(json::Writer& w, int64_t v) { w.write_i64(v); }

json::Status SaturatingInt64Codec::read(json::Reader& r, int64_t& v) {
  if (r.peek() != json::Token::Number) return Err{r.invalid_type("i64")};
  std::string_view text;
  bool integral = false;
  TRY(r.read_number_text(text, integral, "i64"));
  // The conversion to double only serves the wording of the error; both branches fail.
  if (!integral) {
    double d = 0;
    if (!json::number_text_to_double(text, d)) return Err{r.error("number out of range")};
    return Err{r.error("invalid type: floating point `" + json::format_unexpected_float(d) +
                       "`, expected i64")};
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars leaves v untouched on overflow, so the sign picks the end: -99999999999999999999
  // becomes kMinInt64.
  if (ec == std::errc::result_out_of_range) v = text.front() == '-' ? kMinInt64 : kMaxInt64;
  return {};
}

void SaturatingOptionalInt64Codec::write(json::Writer& w, const std::optional<int64_t>& v) {
  if (v)
    w.write_i64(*v);
  else
    w.write_null();
}

json::Status SaturatingOptionalInt64Codec::read(json::Reader& r, std::optional<int64_t>& v) {
  if (r.peek() == json::Token::Null) {
    v.reset();
    return r.read_null();
  }
  int64_t x = 0;
  // Reading into a local first leaves v as it was when the read fails.
  TRY(SaturatingInt64Codec::read(r, x));
  v = x;
  return {};
}

// Unlike the other overloads this has no blank test: apply_exchanged_media skips blank names one
// by one.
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
  // The month has to be checked before it indexes kDays below.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024-02-29 passes, as 28 + 1 = 29; 1900-02-29 fails, because 1900 divides by 100 but not by
  // 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string date_left_out_notice(std::string_view date) {
  return "the date \"" + std::string(date) + "\" is not a day of the calendar, left out";
}

std::string tag_parent_cycle_notice(std::string_view parent) {
  return "the parent tag \"" + std::string(parent) + "\" would make a cycle, left out";
}

std::string parent_cycle_notice(std::string_view parent) {
  return "the parent studio \"" + std::string(parent) + "\" would make a cycle, left out";
}

}  // namespace corvale::exchange
