// Reading an edited studio TSV table: its bytes turned into text
// (decode_import_text), the text into rows of span id, translation and note
// (TsvRowReader one row at a time, studio_import_tsv_lines all of them;
// cells unescaped by tsv_unescape). Pure functions; what the rows do to a
// project is tsv_import.h's.
//
// Memory: the reader holds nothing of a line but the row it hands back, so
// a file of millions of empty lines or cells costs no more than its text;
// decoding holds at most the bytes and two readings of them.
//
// The reader accepts more than the exporter writes: the columns are found
// by header name in any order, and only `id`, `translation` and `note` are
// read. Bad data lines are dropped without a trace; only the header can fail
// the parse.
//
//   auto text = decode_import_text(bytes);            // none: TSV_ENCODING
//   auto rows = TRY(studio_import_tsv_lines(*text));  // or a TSV_ code
//   auto reader = TRY(TsvRowReader::open(*text));     // the text must outlive it
//   while (auto row = reader.next()) use(*row);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::studio {

// One data row of the file.
struct TsvEditRow {
  int64_t span_id = 0;
  std::string translation;  // unescaped, not trimmed; "" without the cell
  std::string note;         // unescaped, not trimmed; "" without the column or cell

  friend bool operator==(const TsvEditRow&, const TsvEditRow&) = default;
};

// The file's text, or none when the bytes cannot be decoded: empty bytes
// give empty text; bytes with a byte-order mark, or well-formed UTF-8, are
// read by text::decode_text_bytes; anything else is read as Shift_JIS and
// as EUC-KR, and of two clean readings the Shift_JIS one is taken unless it
// holds halfwidth katakana (U+FF61..U+FF9F).
std::optional<std::string> decode_import_text(std::string_view bytes);

// The data rows of a text one at a time, in the order of its lines. It
// views the text, which must outlive it and stay unchanged.
class TsvRowReader {
 public:
  // The reader after the header line, or the code "TSV_EMPTY" (no line once
  // leading U+FEFF are removed), "TSV_NO_ID" or "TSV_NO_TRANSLATION" (the
  // header lacks that column). Lines end at LF, one CR before it dropped.
  static Result<TsvRowReader, std::string_view> open(std::string_view text);

  // The next data row; none once the text is read. Blank lines and lines
  // without a whole-number id cell are passed over.
  std::optional<TsvEditRow> next();

 private:
  std::string_view rest_;
  size_t id_at_ = 0;
  size_t translation_at_ = 0;
  std::optional<size_t> note_at_;
};

// Every row of TsvRowReader, or its code.
Result<std::vector<TsvEditRow>, std::string_view> studio_import_tsv_lines(std::string_view text);

// One cell's text: "\\" gives a backslash, "\n" a line feed; any other
// backslash is kept as written.
std::string tsv_unescape(std::string_view cell);

}  // namespace corvale::studio
