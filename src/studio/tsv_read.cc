#include "studio/tsv_read.h"

#include <charconv>

#include "base/utf8.h"
#include "studio/studio_codes.h"
#include "text/legacy_text.h"
#include "text/unicode.h"

namespace corvale::studio {
namespace {

// Whether well-formed UTF-8 holds a halfwidth katakana (U+FF61..U+FF9F:
// EF BD A1..BF and EF BE 80..9F), read byte by byte rather than decoded.
bool has_halfwidth_katakana(std::string_view utf8) {
  for (size_t at = utf8.find('\xEF'); at != std::string_view::npos && at + 2 < utf8.size();
       at = utf8.find('\xEF', at + 1)) {
    const auto second = static_cast<unsigned char>(utf8[at + 1]);
    const auto third = static_cast<unsigned char>(utf8[at + 2]);
    if (second == 0xBD && third >= 0xA1) return true;
    if (second == 0xBE && third <= 0x9F) return true;
  }
  return false;
}

// The line at the start of `text` and what follows it: the line ends at LF,
// one CR before it dropped; `text` moves past the LF.
std::string_view take_line(std::string_view& text) {
  const size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  if (lf == std::string_view::npos) {
    text = {};
  } else {
    text.remove_prefix(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line;
}

// The cell `index` of a line split at every TAB; none past its last cell.
std::optional<std::string_view> cell_at(std::string_view line, size_t index) {
  for (size_t i = 0; i < index; ++i) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

// The header names are at most 11 characters, and lower-casing never makes
// a text shorter in characters, so a longer cell names no column: it is not
// lower-cased at all (a header of one huge cell costs nothing).
constexpr size_t kLongestNameBytes = 11 * 4;

std::string header_name(std::string_view cell) {
  cell = text::trim_white_space(cell);
  if (cell.empty() || cell.size() > kLongestNameBytes) return {};
  return text::to_utf8(text::lower_full(text::decode_utf8(cell)));
}

// An optional sign and one or more ASCII digits, within 64 bits.
std::optional<int64_t> read_span_id(std::string_view cell) {
  std::string_view digits = cell;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars reads a minus sign but not a plus sign.
  std::string_view number = cell.front() == '+' ? digits : cell;
  int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string cell_text(std::string_view line, std::optional<size_t> at) {
  if (!at) return {};
  const std::optional<std::string_view> cell = cell_at(line, *at);
  return cell ? tsv_unescape(*cell) : std::string();
}

}  // namespace

std::optional<std::string> decode_import_text(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                      bytes.starts_with("\xFE\xFF");
  if (marked || is_well_formed_utf8(bytes)) return text::decode_text_bytes(bytes);
  // The Korean reading is made only when the Japanese one is not taken.
  auto japanese = text::decode_charset(text::kShiftJis, bytes);
  if (japanese && !has_halfwidth_katakana(*japanese)) return japanese;
  auto korean = text::decode_charset(text::kEucKr, bytes);
  if (korean) return korean;
  return japanese;
}

Result<TsvRowReader, std::string_view> TsvRowReader::open(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  if (text.empty()) return Err{kTsvEmpty};

  TsvRowReader reader;
  const std::string_view header = take_line(text);
  reader.rest_ = text;
  std::optional<size_t> id_at, translation_at;
  std::string_view cells = header;
  for (size_t i = 0;; ++i) {
    const size_t tab = cells.find('\t');
    const std::string name = header_name(cells.substr(0, tab));
    if (name == "id" && !id_at) id_at = i;
    if (name == "translation" && !translation_at) translation_at = i;
    if (name == "note" && !reader.note_at_) reader.note_at_ = i;
    if (tab == std::string_view::npos) break;
    cells.remove_prefix(tab + 1);
  }
  if (!id_at) return Err{kTsvNoId};
  if (!translation_at) return Err{kTsvNoTranslation};
  reader.id_at_ = *id_at;
  reader.translation_at_ = *translation_at;
  return reader;
}

std::optional<TsvEditRow> TsvRowReader::next() {
  while (!rest_.empty()) {
    const std::string_view line = take_line(rest_);
    if (text::trim_white_space(line).empty()) continue;
    const std::optional<std::string_view> id_cell = cell_at(line, id_at_);
    if (!id_cell) continue;
    const auto span_id = read_span_id(text::trim_white_space(*id_cell));
    if (!span_id) continue;
    return TsvEditRow{.span_id = *span_id,
                      .translation = cell_text(line, translation_at_),
                      .note = cell_text(line, note_at_)};
  }
  return std::nullopt;
}

Result<std::vector<TsvEditRow>, std::string_view> studio_import_tsv_lines(std::string_view text) {
  TsvRowReader reader = TRY(TsvRowReader::open(text));
  std::vector<TsvEditRow> rows;
  while (std::optional<TsvEditRow> row = reader.next()) rows.push_back(std::move(*row));
  return rows;
}

std::string tsv_unescape(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\\' && i + 1 < cell.size()) {
      if (cell[i + 1] == '\\') {
        out += '\\';
        ++i;
        continue;
      }
      if (cell[i + 1] == 'n') {
        out += '\n';
        ++i;
        continue;
      }
    }
    out += cell[i];
  }
  return out;
}

}  // namespace corvale::studio
