/*
 * Parses the tag list in one forward pass over the bytes and stops at the first error, so no
 * partial list is returned. CsvRows keeps the position and line number that its methods share;
 * read_wd14_tag_csv takes the header from it, then loops over skip_blank_lines, done and next.
 * done must be asked before next, since next at the end of the text would return a record of one
 * empty field.
 */
#include "inference/wd14/tag_csv.h"

#include <charconv>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/utf8.h"
#include "records/tagger_checks.h"

namespace corvale::inference {
namespace {

records::InferenceError invalid(std::string message) {
  return {records::InferenceErrorKind::InvalidModelConfiguration, std::move(message)};
}

// Reads one CSV record at a time from the text.
class CsvRows {
 public:
  // Holds a view, so the text must outlive the reader.
  explicit CsvRows(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }

  // Steps over empty lines, as CSV readers commonly do.
  void skip_blank_lines() {
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\n') {
        ++pos_;
      } else if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        pos_ += 2;
      } else {
        break;
      }
      ++line_;
    }
  }
  size_t line() const { return line_; }

  // The fields of the next record; the error text on a broken quote.
  Result<std::vector<std::string>, std::string> next() {
    std::vector<std::string> fields;
    std::string field;
    // A quoted field may span lines, so an unterminated one is reported at the line where its
    // record began, not at the end of the text.
    const size_t start_line = line_;
    while (true) {
      if (pos_ < text_.size() && text_[pos_] == '"') {
        ++pos_;
        while (true) {
          if (pos_ >= text_.size())
            return Err{"tag CSV line " + std::to_string(start_line) + ": unterminated quoted field"};
          const char c = text_[pos_++];
          if (c == '"') {
            // Two quotes in a row stand for one and the field goes on: "a""b" reads as a"b.
            if (pos_ < text_.size() && text_[pos_] == '"') {
              field.push_back('"');
              ++pos_;
              continue;
            }
            break;
          }
          // A line feed inside quotes is data, but it is still counted to keep later line numbers
          // right.
          if (c == '\n') ++line_;
          field.push_back(c);
        }
        if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' &&
            text_[pos_] != '\r')
          return Err{"tag CSV line " + std::to_string(line_) +
                     ": unexpected character after a quoted field"};
      } else {
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
          // CR ends an unquoted field when LF or the end of the text follows; elsewhere it is part
          // of the value.
          if (text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n')) break;
          if (text_[pos_] == '"')
            return Err{"tag CSV line " + std::to_string(line_) + ": quote inside an unquoted field"};
          field.push_back(text_[pos_++]);
        }
      }
      // A moved-from string has unspecified contents, so it is cleared before the next field is
      // built in it.
      fields.push_back(std::move(field));
      field.clear();
      if (pos_ >= text_.size()) break;
      // Going round again after a comma gives a trailing comma its empty last field: "a," is two
      // fields, even at the end of the text.
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == '\r') ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ++line_;
      break;
    }
    return fields;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

std::optional<size_t> column(const std::vector<std::string>& header, std::string_view name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return std::nullopt;
}

// Accepts plain decimal digits: 007 gives 7. 4294967296 is out of range for from_chars and gives
// nothing rather than wrapping.
std::optional<uint32_t> parse_u32(std::string_view s) {
  uint32_t v = 0;
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<std::vector<Wd14Tag>, records::InferenceError> read_wd14_tag_csv(std::string_view text) {
  // In valid UTF-8 the bytes of comma, quote, CR and LF never occur inside a longer character, so
  // the reader can split byte by byte.
  if (!is_well_formed_utf8(text)) return Err{invalid("tag CSV is not valid UTF-8")};
  CsvRows rows(text);
  rows.skip_blank_lines();
  if (rows.done()) return Err{invalid("tag CSV has no header row")};
  auto header = rows.next();
  if (!header) return Err{invalid(std::move(header).error())};
  const auto name_col = column(*header, "name");
  if (!name_col) return Err{invalid("tag CSV header has no `name` column")};
  const auto category_col = column(*header, "category");
  if (!category_col) return Err{invalid("tag CSV header has no `category` column")};

  std::vector<Wd14Tag> tags;
  std::unordered_set<std::string> seen;
  while (true) {
    rows.skip_blank_lines();
    if (rows.done()) break;
    // Taken before next() moves the count on, so the messages below name the record's first line.
    const size_t line = rows.line();
    auto fields = rows.next();
    if (!fields) return Err{invalid(std::move(fields).error())};
    // Must precede the indexing below: both column numbers are known to be below the header's
    // size, not the row's.
    if (fields->size() != header->size())
      return Err{invalid("tag CSV line " + std::to_string(line) + ": expected " +
                         std::to_string(header->size()) + " fields, found " +
                         std::to_string(fields->size()))};
    const auto category = parse_u32((*fields)[*category_col]);
    if (!category)
      return Err{invalid("tag CSV line " + std::to_string(line) +
                         ": category is not an unsigned 32-bit number")};
    std::string& name = (*fields)[*name_col];
    // insert copies the name, so it can still be moved into the tag afterwards. The size test runs
    // before the push: with 100,000 tags stored, one more row fails.
    if (tags.size() >= kMaxWd14TagRows || !records::is_valid_tag_name(name) ||
        !seen.insert(name).second)
      return Err{invalid(std::string(kBadTagRow))};
    tags.push_back(Wd14Tag{std::move(name), *category});
  }
  if (tags.empty()) return Err{invalid(std::string(kEmptyTagCsv))};
  return tags;
}

}  // namespace corvale::inference
