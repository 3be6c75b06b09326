#include "exchange/exchange_format.h"


#include "base/hash.h"
#include "base/utf8.h"
#include "json/json.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace corvale::exchange {
namespace {

void write_string_list(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  w.key(key);
  w.begin_array();
  for (const std::string& item : list) w.write_string(item);
  w.end_array();
}

void write_nonempty_text(json::Writer& w, std::string_view key,
                         const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  w.key(key);
  w.write_string(*text);
}

json::Writer pretty_writer() { return json::Writer(json::WriteOptions{.pretty = true}); }

bool stays_in_stem(char32_t c) {
  return c == U' ' || c == U'-' || c == U'.' || c == U'_' || text::is_alphanumeric(c);
}

// Days since 1970-01-01 as a proleptic Gregorian date (the era-based
// civil-from-days conversion).
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                // 0..146096
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);         // 0..365
  const int64_t mp = (5 * doy + 2) / 153;                              // 0..11
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::string exchange_counts_json(const ExchangeCounts& counts) {
  json::Writer w;
  w.begin_object();
  w.key("performers");
  w.write_u64(counts.performers);
  w.key("studios");
  w.write_u64(counts.studios);
  w.key("tags");
  w.write_u64(counts.tags);
  w.key("scenes");
  w.write_u64(counts.scenes);
  w.key("images");
  w.write_u64(counts.images);
  w.key("unmatched");
  w.write_u64(counts.unmatched);
  w.key("directory");
  w.write_string(counts.directory);
  if (!counts.skipped.empty()) {
    w.key("skipped");
    w.begin_array();
    for (const std::string& line : counts.skipped) w.write_string(line);
    w.end_array();
  }
  w.end_object();
  return w.take();
}

std::string performer_json_text(const PerformerJson& record) {
  json::Writer w = pretty_writer();
  w.begin_object();
  w.key("name");
  w.write_string(record.name);
  write_string_list(w, "aliases", record.aliases);
  w.end_object();
  return w.take();
}

std::string studio_json_text(const StudioJson& record) {
  json::Writer w = pretty_writer();
  w.begin_object();
  w.key("name");
  w.write_string(record.name);
  write_nonempty_text(w, "parent_studio", record.parent_studio);
  w.end_object();
  return w.take();
}

std::string tag_json_text(const TagJson& record) {
  json::Writer w = pretty_writer();
  w.begin_object();
  w.key("name");
  w.write_string(record.name);
  write_string_list(w, "aliases", record.aliases);
  write_string_list(w, "parents", record.parents);
  w.end_object();
  return w.take();
}

std::string scene_json_text(const SceneJson& r) {
  json::Writer w = pretty_writer();
  w.begin_object();
  write_nonempty_text(w, "title", r.title);
  write_nonempty_text(w, "studio", r.studio);
  write_nonempty_text(w, "url", r.url);
  write_nonempty_text(w, "date", r.date);
  if (r.rating) {
    w.key("rating");
    w.write_i64(*r.rating);
  }
  if (r.organized) {
    w.key("organized");
    w.write_bool(true);
  }
  if (r.play_count != 0) {
    w.key("play_count");
    w.write_i64(r.play_count);
  }
  if (r.play_duration != 0) {
    w.key("play_duration");
    w.write_i64(r.play_duration);
  }
  if (r.resume_time) {
    w.key("resume_time");
    w.write_f64(*r.resume_time);
  }
  write_nonempty_text(w, "details", r.details);
  write_string_list(w, "performers", r.performers);
  write_string_list(w, "tags", r.tags);
  records::write_markers_member(w, r.markers);
  write_string_list(w, "files", r.files);
  records::write_fingerprints_member(w, r.fingerprints);
  if (r.created_at) {
    w.key("created_at");
    w.write_string(*r.created_at);
  }
  if (r.updated_at) {
    w.key("updated_at");
    w.write_string(*r.updated_at);
  }
  w.end_object();
  return w.take();
}

std::string export_file_stem(std::string_view text) {
  std::u32string chars = text::decode_utf8(text);
  for (char32_t& c : chars)
    if (!stays_in_stem(c)) c = U'_';
  // Only spaces can be white space now.
  size_t begin = 0;
  size_t end = chars.size();
  while (begin < end && chars[begin] == U' ') ++begin;
  while (end > begin && chars[end - 1] == U' ') --end;
  while (begin < end && chars[begin] == U'.') ++begin;
  if (end - begin > kStemMaxScalars) end = begin + kStemMaxScalars;
  std::string stem = text::to_utf8(std::u32string_view(chars).substr(begin, end - begin));
  while (stem.size() > kStemMaxBytes) {
    // Drop the last scalar value: back over its continuation bytes.
    size_t cut = stem.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (stem.empty()) return "item";
  return stem;
}

std::string scene_stem_source(const SceneJson& record) {
  if (!record.files.empty()) {
    std::string_view path = record.files.front();
    // Trailing separators do not end a path's final component.
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!name.empty() && name != ".") {
      const size_t dot = name.rfind('.');
      if (name != ".." && dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
      return utf8_lossy(name);
    }
  }
  if (record.title && !record.title->empty()) return *record.title;
  return {};
}

std::string files_digest_suffix(const SceneJson& record) {
  std::string joined;
  for (size_t i = 0; i < record.files.size(); ++i) {
    if (i > 0) joined.push_back('|');
    joined += record.files[i];
  }
  return sha256_hex(joined).substr(0, 8);
}

std::string scene_suffix(const SceneJson& record) {
  for (const records::FingerprintJson& print : record.fingerprints)
    if (print.type == "oshash") return print.fingerprint;
  return files_digest_suffix(record);
}

std::string format_utc_timestamp(int64_t ms) {
  const int64_t seconds = floor_div(ms, 1000);
  const int64_t days = floor_div(seconds, 86400);
  const int64_t second_of_day = seconds - days * 86400;
  const CivilDate date = civil_from_days(days);
  std::string out;
  if (date.year < 0) out.push_back('-');
  const std::string year = std::to_string(date.year < 0 ? -date.year : date.year);
  if (year.size() < 4) out.append(4 - year.size(), '0');
  out += year;
  auto two = [&out](char before, int64_t v) {
    out.push_back(before);
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
  };
  two('-', date.month);
  two('-', date.day);
  two('T', second_of_day / 3600);
  two(':', second_of_day / 60 % 60);
  two(':', second_of_day % 60);
  out.push_back('Z');
  return out;
}

}  // namespace corvale::exchange
