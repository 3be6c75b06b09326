/*
 * Holds the parts of the codecs that need no template: error texts, the frame around an externally
 * tagged variant, and integer map keys. read_tag and finish_tagged bracket the variant's data, the
 * first entering the object and the second leaving it. Keys are parsed by a second Reader over the
 * key's text, and its errors are moved to the key's place in the whole input.
 */
#include "json/codec.h"

namespace corvale::json {

// Line and column are 0 because the text is refused by its size before a Reader exists.
JsonError too_large_error(size_t size, size_t limit) {
  return JsonError{"input of " + std::to_string(size) + " bytes exceeds the limit of " +
                       std::to_string(limit) + " bytes",
                   0, 0};
}

namespace detail {

JsonError unknown_variant(const Reader& r, size_t offset, std::string_view name,
                          const std::string_view* names, size_t count) {
  std::string msg = "unknown variant `" + std::string(name) + "`, ";
  msg += count == 0 ? "there are no variants" : "expected " + one_of(names, count);
  return r.error_at(offset, std::move(msg));
}

JsonError unknown_field(const Reader& r, size_t offset, std::string_view name,
                        const std::string_view* names, size_t count) {
  std::string msg = "unknown field `" + std::string(name) + "`, ";
  msg += count == 0 ? "there are no fields" : "expected " + one_of(names, count);
  return r.error_at(offset, std::move(msg));
}

JsonError duplicate_field(const Reader& r, size_t offset, std::string_view name) {
  return r.error_at(offset, "duplicate field `" + std::string(name) + "`");
}

JsonError missing_field(const Reader& r, std::string_view name) {
  return r.error("missing field `" + std::string(name) + "`");
}

// With "struct Point" and 2 fields the expectation reads "struct Point with 2 elements".
JsonError record_length(const Reader& r, size_t length, std::string_view expected, size_t fields) {
  return r.invalid_length(length, std::string(expected) + " with " + std::to_string(fields) +
                                      (fields == 1 ? " element" : " elements"));
}

// Sets bare to true for "Alt", where no object was entered and finish_tagged has nothing to close,
// and to false for {"Alt":...}. An empty object is an error, as it names no variant.
Result<std::string_view, JsonError> read_tag(Reader& r, bool& bare) {
  int c = r.peek_byte();
  if (c == '"') {
    bare = true;
    return r.read_string_view("variant identifier");
  }
  if (c == '{') {
    bare = false;
    TRY(r.enter());
    r.advance();
    std::string_view key;
    if (!TRY(r.next_key(key))) return Err{r.error("expected value")};
    return key;
  }
  return Err{r.expected_value_error()};
}

// A tagged object holds exactly one key, so a comma after the data is refused like any other byte
// but the brace. A negative peek means the input has ended.
Status finish_tagged(Reader& r) {
  int c = r.peek_byte();
  if (c == '}') {
    r.advance();
    r.leave();
    return {};
  }
  if (c < 0) return Err{r.error("EOF while parsing an object")};
  return Err{r.error("expected value")};
}

namespace {
// Re-places an error found inside a key's text at the key itself.
JsonError at_key(const Reader& r, JsonError e) {
  // The inner Reader counts from the start of the key, so only its message is kept.
  return r.error_at(r.key_end(), std::move(e.message));
}

// Judges the first character only: "" and " 5" are refused here, while "-" goes on to the number
// parser.
Status check_numeric_key(const Reader& r, std::string_view key) {
  if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9')))
    return Err{r.error_at(r.key_end(), "invalid value: expected key to be a number in quotes")};
  return {};
}
}  // namespace

Status read_integer_key(Reader& r, std::string_view key, int64_t& out, int64_t min, int64_t max,
                        std::string_view expected) {
  TRY(check_numeric_key(r, key));
  Reader sub(key);
  auto s = sub.read_int(out, min, max, expected);
  if (!s.ok()) return Err{at_key(r, std::move(s).error())};
  // The number must fill the key: stopping at offset 2 of a 3-byte key is an error, even if only a
  // space is left.
  if (sub.offset() != key.size()) return Err{r.error_at(r.key_end(), "expected `\"`")};
  return {};
}

// A leading '-' passes the first check, which leaves it to read_uint to judge.
Status read_unsigned_key(Reader& r, std::string_view key, uint64_t& out, uint64_t max,
                         std::string_view expected) {
  TRY(check_numeric_key(r, key));
  Reader sub(key);
  auto s = sub.read_uint(out, max, expected);
  if (!s.ok()) return Err{at_key(r, std::move(s).error())};
  if (sub.offset() != key.size()) return Err{r.error_at(r.key_end(), "expected `\"`")};
  return {};
}

}  // namespace detail
}  // namespace corvale::json
