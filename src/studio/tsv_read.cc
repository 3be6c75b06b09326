#include "studio/tsv_read.h"

#include <charconv>

#include "base/utf8.h"
#include "studio/studio_codes.h"
#include "text/legacy_text.h"
#include "text/unicode.h"

namespace corvale::studio {
namespace {

bool has_halfwidth_katakana(std::string_view utf8) {
  for (char32_t c : text::decode_utf8(utf8))
    if (c >= 0xFF61 && c <= 0xFF9F) return true;
  return false;
}

// The cells of one line, split at every TAB.
std::vector<std::string_view> split_cells(std::string_view line) {
  std::vector<std::string_view> cells;
  for (;;) {
    const size_t tab = line.find('\t');
    cells.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return cells;
    line.remove_prefix(tab + 1);
  }
}

std::string header_name(std::string_view cell) {
  return text::to_utf8(text::lower_full(text::decode_utf8(text::trim_white_space(cell))));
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

std::string cell_text(const std::vector<std::string_view>& cells, std::optional<size_t> at) {
  if (!at || *at >= cells.size()) return {};
  return tsv_unescape(cells[*at]);
}

}  // namespace

std::optional<std::string> decode_import_text(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                      bytes.starts_with("\xFE\xFF");
  if (marked || is_well_formed_utf8(bytes)) return text::decode_text_bytes(bytes);
  auto korean = text::decode_charset(text::kEucKr, bytes);
  auto japanese = text::decode_charset(text::kShiftJis, bytes);
  if (korean && japanese) return has_halfwidth_katakana(*japanese) ? korean : japanese;
  if (korean) return korean;
  return japanese;
}

Result<std::vector<TsvEditRow>, std::string_view> studio_import_tsv_lines(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());

  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(lf + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    lines.push_back(line);
  }
  if (lines.empty()) return Err{kTsvEmpty};

  std::optional<size_t> id_at, translation_at, note_at;
  const std::vector<std::string_view> header = split_cells(lines.front());
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string name = header_name(header[i]);
    if (name == "id" && !id_at) id_at = i;
    if (name == "translation" && !translation_at) translation_at = i;
    if (name == "note" && !note_at) note_at = i;
  }
  if (!id_at) return Err{kTsvNoId};
  if (!translation_at) return Err{kTsvNoTranslation};

  std::vector<TsvEditRow> rows;
  for (size_t n = 1; n < lines.size(); ++n) {
    if (text::trim_white_space(lines[n]).empty()) continue;
    const std::vector<std::string_view> cells = split_cells(lines[n]);
    if (*id_at >= cells.size()) continue;
    const auto span_id = read_span_id(text::trim_white_space(cells[*id_at]));
    if (!span_id) continue;
    rows.push_back(TsvEditRow{.span_id = *span_id,
                              .translation = cell_text(cells, translation_at),
                              .note = cell_text(cells, note_at)});
  }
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
