#include "records/browse_rows.h"

namespace corvale::records {

std::string_view cut_chars(std::string_view utf8, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Every byte that is not a continuation byte starts a character.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return utf8.substr(0, i);
      ++chars;
    }
  }
  return utf8;
}

void write_media_row(json::Writer& w, const MediaRow& row) {
  std::string_view title = cut_chars(row.title, kMediaRowTitleChars);
  if (title.size() == row.title.size()) {
    json::write(w, row);
    return;
  }
  MediaRow cut = row;
  cut.title = std::string(title);
  json::write(w, cut);
}

void write_media_rows(json::Writer& w, const std::vector<MediaRow>& rows) {
  w.begin_array();
  for (const MediaRow& row : rows) write_media_row(w, row);
  w.end_array();
}

void write_work_row(json::Writer& w, std::string_view key, const std::vector<WorkRow>& rows) {
  w.key(key);
  json::write(w, rows);
}

void write_name_count_row(json::Writer& w, const NameCount& row) { json::write(w, row); }

void write_name_count_rows(json::Writer& w, const std::vector<NameCount>& rows) {
  json::write(w, rows);
}

void write_tags_field(json::Writer& w, const std::vector<NameCount>& tags) {
  w.key("tags");
  json::write(w, tags);
}

void write_translations_field(json::Writer& w,
                              const std::map<std::string, std::string>& translations) {
  // std::map orders std::string keys by their bytes (char_traits compare as
  // unsigned char).
  w.key("translations");
  w.begin_object();
  for (const auto& [lang, text] : translations) {
    w.key(lang);
    w.write_string(text);
  }
  w.end_object();
}

}  // namespace corvale::records
