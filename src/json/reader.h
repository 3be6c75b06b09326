// Reader: a strict pull parser over one JSON text.
//
// The typed readers of codec.h drive it; custom codecs may use it directly.
// Every call skips leading whitespace (space, tab, line feed, carriage
// return). Arrays and objects nest at most `max_depth` levels (128, and never
// more than kMaxDepthCeiling whatever the options say, so that the recursive
// readers stay within a thread's stack); a deeper value fails with
// "recursion limit exceeded". Strings must be valid UTF-8 and
// may not hold raw control characters. Error texts follow the wording of Rust's
// serde_json, which the peers of this program print:
//   "invalid type: string \"a\", expected u64", "invalid value: integer `256`,
//   expected u8", "EOF while parsing a value", "trailing characters",
//   "expected `,` or `]`", "key must be a string", "invalid number", ...
// each with the line and column where it was found.
//
//   Reader r(text);
//   TRY(r.begin_object("struct Point"));
//   std::string_view key;
//   while (TRY(r.next_key(key))) {
//     if (key == "x") TRY(r.read_int(x, INT64_MIN, INT64_MAX, "i64"));
//     else TRY(r.skip_value());
//   }
//   TRY(r.finish());
//
// The reader keeps a pointer into `text`, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/error.h"

namespace corvale::json {

// The deepest nesting any reader accepts, whatever its options.
inline constexpr uint32_t kMaxDepthCeiling = 1024;

struct ReadOptions {
  // Longest input `from_json`/`parse` accept, in bytes.
  size_t max_bytes = size_t{64} << 20;
  // Deepest nesting of arrays and objects; values above kMaxDepthCeiling
  // count as the ceiling.
  uint32_t max_depth = 128;
};

// What kind of value starts at the cursor.
enum class Token { Null, True, False, Number, String, Array, Object, End, Other };

class Reader {
 public:
  explicit Reader(std::string_view text, ReadOptions options = {});

  const ReadOptions& options() const { return options_; }
  // Bytes consumed so far.
  size_t offset() const { return pos_; }

  // Skips whitespace and classifies the next value without consuming it.
  Token peek();

  // Scalars. On a value of the wrong JSON type each fails with
  // "invalid type: <found>, expected <expected>".
  Status read_null(std::string_view expected = "unit");
  Status read_bool(bool& out, std::string_view expected = "a boolean");
  // Integers without fraction or exponent within [min, max]; a value outside
  // fails with "invalid value: integer `N`, expected <expected>"; a number
  // with fraction or exponent, or beyond 64 bits, with
  // "invalid type: floating point `X`, expected <expected>".
  Status read_int(int64_t& out, int64_t min, int64_t max, std::string_view expected);
  Status read_uint(uint64_t& out, uint64_t max, std::string_view expected);
  // Any JSON number.
  Status read_f64(double& out, std::string_view expected = "f64");
  // f64 rounded to single precision; beyond the float range it becomes
  // infinite (which the writer then writes as null).
  Status read_f32(float& out, std::string_view expected = "f32");
  Status read_string(std::string& out, std::string_view expected = "a string");
  // Any JSON number as its text; `integral` when it has neither fraction nor
  // exponent.
  Status read_number_text(std::string_view& text, bool& integral,
                          std::string_view expected = "a number");
  // As read_string; the view stays valid until the next call on the reader.
  Result<std::string_view, JsonError> read_string_view(std::string_view expected = "a string");

  // Arrays: begin_array consumes `[`; then each next_element() either finds
  // another element (consuming the separating comma) and returns true, or
  // consumes the closing `]` and returns false.
  Status begin_array(std::string_view expected = "a sequence");
  Result<bool, JsonError> next_element();
  // For fixed-size containers: after the last wanted element, the array must
  // close; another element fails with "trailing characters".
  Status end_array();

  // Objects: begin_object consumes `{`; then each next_key() reads a key and
  // its colon (returning true; `key` stays valid until the next call on the
  // reader) or consumes the closing `}` (returning false).
  Status begin_object(std::string_view expected = "a map");
  Result<bool, JsonError> next_key(std::string_view& key);
  // Offset just past the closing quote of the last key read: errors about a
  // key (duplicate, unknown) point there.
  size_t key_end() const { return key_end_; }

  // Skips one well-formed value of any kind.
  Status skip_value();

  // Only whitespace may follow; anything else fails with "trailing characters".
  Status finish();

  // Error builders. `error` places the error at the bytes consumed so far,
  // `error_at` at `offset` bytes (the column counts the byte before it).
  JsonError error(std::string message) const { return error_at(pos_, std::move(message)); }
  JsonError error_at(size_t offset, std::string message) const;
  // "invalid type: <found>, expected <expected>" for the value at the cursor;
  // scalar values are consumed (the position is then just past them), arrays
  // and objects are not.
  JsonError invalid_type(std::string_view expected);
  // "invalid type: <unexpected>, expected <expected>" at the cursor, for a
  // found thing described by the caller (e.g. "unit variant").
  JsonError invalid_type_of(std::string_view unexpected, std::string_view expected) const;
  // "invalid value: <unexpected>, expected <expected>" at the cursor.
  JsonError invalid_value(std::string_view unexpected, std::string_view expected) const;
  // "invalid length N, expected <expected>" at the cursor.
  JsonError invalid_length(size_t length, std::string_view expected) const;

  // Low-level steps used by the typed readers.
  // Skips whitespace; returns the next byte without consuming it, or -1 at end.
  int peek_byte();
  void advance(size_t n = 1) { pos_ += n; }
  // Enters / leaves one level of nesting; entering beyond max_depth fails.
  Status enter();
  void leave() { --depth_; }
  // "expected value" (or "EOF while parsing a value" at end) at the cursor.
  JsonError expected_value_error();

 private:
  Status parse_string_into(std::string& scratch, std::string_view& view);
  Status scan_number(std::string_view& text, bool& integral);
  Status expect_literal(std::string_view rest);
  JsonError number_type_error(std::string_view text, bool integral, std::string_view expected,
                              size_t end);

  std::string_view text_;
  ReadOptions options_;
  size_t pos_ = 0;
  size_t key_end_ = 0;
  uint32_t depth_ = 0;
  std::string scratch_;
  std::string key_scratch_;
};

// The double nearest to a well-formed JSON number text; false when it is
// too large for a double (values too small become zero).
bool number_text_to_double(std::string_view text, double& out);
// serde's rendering of a float in an "invalid type" text ("1.0", "1e20").
std::string format_unexpected_float(double v);
// serde's list of names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, size_t count);

}  // namespace corvale::json
