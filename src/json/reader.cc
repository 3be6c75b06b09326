#include "json/reader.h"

#include "base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace corvale::json {

namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rust's Debug form of a string: quoted, with \" \\ \n \r \t \0 and \u{..}
// for other control characters.
std::string debug_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          auto res = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
          out.append("\\u{").append(buf, res.ptr).append("}");
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

// Magnitude of the digits of an integer text (no sign); false on overflow.
bool parse_magnitude(std::string_view digits, uint64_t& out) {
  uint64_t v = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Converts a well-formed JSON number text to double. Returns false when the
// value is too large for a double; values too small become zero.
bool number_to_double(std::string_view text, double& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  if (res.ec == std::errc()) return std::isfinite(out);
  if (res.ec != std::errc::result_out_of_range) return false;
  // Out of range: decide between overflow and underflow from the decimal
  // exponent of the first significant digit.
  bool neg = text[0] == '-';
  size_t i = neg ? 1 : 0;
  long long point = 0;  // position of the decimal point relative to the first significant digit
  bool seen_sig = false;
  bool after_dot = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    char c = text[i];
    if (c == '.') {
      after_dot = true;
      continue;
    }
    if (!seen_sig) {
      if (c == '0') {
        if (after_dot) --point;
        continue;
      }
      seen_sig = true;
    }
    if (!after_dot) ++point;
  }
  long long exp = 0;
  if (i < text.size()) {
    ++i;
    bool eneg = false;
    if (text[i] == '+' || text[i] == '-') eneg = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exp < 100000000) exp = exp * 10 + (text[i] - '0');
    }
    if (eneg) exp = -exp;
  }
  if (seen_sig && point + exp > 0) return false;
  out = neg ? -0.0 : 0.0;
  return true;
}

}  // namespace

bool number_text_to_double(std::string_view text, double& out) {
  return number_to_double(text, out);
}

std::string format_unexpected_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  size_t i = 0;
  if (s[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  size_t e_pos = s.find('e');
  std::string digits;
  for (size_t k = i; k < e_pos; ++k)
    if (s[k] != '.') digits.push_back(s[k]);
  int exp = 0;
  std::from_chars(s.data() + e_pos + 1 + (s[e_pos + 1] == '+'), s.data() + s.size(), exp);
  if (digits == "0") return out + "0.0";
  int length = static_cast<int>(digits.size());
  int kk = exp + 1;  // digits before the decimal point
  int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string one_of(const std::string_view* names, size_t count) {
  std::string out;
  auto quoted = [&](std::string_view n) { out.append("`").append(n).append("`"); };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    out.append(" or ");
    quoted(names[1]);
  } else {
    out.append("one of ");
    for (size_t i = 0; i < count; ++i) {
      if (i) out.append(", ");
      quoted(names[i]);
    }
  }
  return out;
}

Reader::Reader(std::string_view text, ReadOptions options) : text_(text), options_(options) {
  if (options_.max_depth > kMaxDepthCeiling) options_.max_depth = kMaxDepthCeiling;
}

JsonError Reader::error_at(size_t offset, std::string message) const {
  if (offset > text_.size()) offset = text_.size();
  uint64_t line = 1;
  size_t line_start = 0;
  const char* base = text_.data();
  const char* p = base;
  const char* end = base + offset;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!nl) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(p - base);
  }
  return JsonError{std::move(message), line, offset - line_start};
}

int Reader::peek_byte() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

Token Reader::peek() {
  int c = peek_byte();
  switch (c) {
    case -1: return Token::End;
    case 'n': return Token::Null;
    case 't': return Token::True;
    case 'f': return Token::False;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    default: return (c == '-' || is_digit(c)) ? Token::Number : Token::Other;
  }
}

Status Reader::enter() {
  if (depth_ >= options_.max_depth) return Err{error_at(pos_ + 1, "recursion limit exceeded")};
  ++depth_;
  return {};
}

JsonError Reader::expected_value_error() {
  int c = peek_byte();
  if (c < 0) return error("EOF while parsing a value");
  return error_at(pos_ + 1, "expected value");
}

Status Reader::expect_literal(std::string_view lit) {
  for (size_t i = 0; i < lit.size(); ++i) {
    if (pos_ >= text_.size()) return Err{error("EOF while parsing a value")};
    if (text_[pos_] != lit[i]) return Err{error_at(pos_ + 1, "expected ident")};
    ++pos_;
  }
  return {};
}

Status Reader::scan_number(std::string_view& out, bool& integral) {
  const size_t n = text_.size();
  size_t start = pos_;
  size_t p = pos_;
  auto digit_at = [&](size_t i) { return i < n && is_digit(text_[i]); };
  auto fail = [&](size_t at) -> Status {
    if (at >= n) {
      pos_ = n;
      return Err{error("EOF while parsing a value")};
    }
    return Err{error_at(at + 1, "invalid number")};
  };
  if (text_[p] == '-') ++p;
  if (!digit_at(p)) return fail(p);
  if (text_[p] == '0') {
    ++p;
    if (digit_at(p)) return fail(p);
  } else {
    while (digit_at(p)) ++p;
  }
  integral = true;
  if (p < n && text_[p] == '.') {
    ++p;
    integral = false;
    if (!digit_at(p)) return fail(p);
    while (digit_at(p)) ++p;
  }
  if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
    ++p;
    integral = false;
    if (p < n && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (!digit_at(p)) return fail(p);
    while (digit_at(p)) ++p;
  }
  out = text_.substr(start, p - start);
  pos_ = p;
  return {};
}

JsonError Reader::number_type_error(std::string_view text, bool integral, std::string_view expected,
                                    size_t end) {
  if (integral) {
    bool neg = text[0] == '-';
    uint64_t mag = 0;
    if (parse_magnitude(text.substr(neg ? 1 : 0), mag)) {
      if (!neg)
        return error_at(end, "invalid type: integer `" + std::string(text) + "`, expected " +
                                 std::string(expected));
      if (mag <= (uint64_t{1} << 63))
        return error_at(end, "invalid type: integer `" + std::string(text) + "`, expected " +
                                 std::string(expected));
    }
  }
  double d = 0;
  if (!number_to_double(text, d)) return error_at(end, "number out of range");
  return error_at(end, "invalid type: floating point `" + format_unexpected_float(d) +
                           "`, expected " + std::string(expected));
}

JsonError Reader::invalid_type(std::string_view expected) {
  int c = peek_byte();
  std::string found;
  switch (c) {
    case -1: return error("EOF while parsing a value");
    case 'n': {
      auto s = expect_literal("null");
      if (!s.ok()) return std::move(s).error();
      found = "null";
      break;
    }
    case 't':
    case 'f': {
      auto s = expect_literal(c == 't' ? "true" : "false");
      if (!s.ok()) return std::move(s).error();
      found = c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '"': {
      std::string_view v;
      auto s = parse_string_into(scratch_, v);
      if (!s.ok()) return std::move(s).error();
      found = "string " + debug_string(v);
      break;
    }
    case '[':
      return error_at(pos_ + 1, "invalid type: sequence, expected " + std::string(expected));
    case '{': return error_at(pos_ + 1, "invalid type: map, expected " + std::string(expected));
    default: {
      if (c != '-' && !is_digit(c)) return error_at(pos_ + 1, "expected value");
      std::string_view t;
      bool integral = false;
      auto s = scan_number(t, integral);
      if (!s.ok()) return std::move(s).error();
      return number_type_error(t, integral, expected, pos_);
    }
  }
  return error("invalid type: " + found + ", expected " + std::string(expected));
}

JsonError Reader::invalid_type_of(std::string_view unexpected, std::string_view expected) const {
  return error("invalid type: " + std::string(unexpected) + ", expected " + std::string(expected));
}

JsonError Reader::invalid_value(std::string_view unexpected, std::string_view expected) const {
  return error("invalid value: " + std::string(unexpected) + ", expected " + std::string(expected));
}

JsonError Reader::invalid_length(size_t length, std::string_view expected) const {
  return error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Status Reader::read_null(std::string_view expected) {
  if (peek_byte() != 'n') return Err{invalid_type(expected)};
  return expect_literal("null");
}

Status Reader::read_bool(bool& out, std::string_view expected) {
  int c = peek_byte();
  if (c == 't') {
    TRY(expect_literal("true"));
    out = true;
    return {};
  }
  if (c == 'f') {
    TRY(expect_literal("false"));
    out = false;
    return {};
  }
  return Err{invalid_type(expected)};
}

Status Reader::read_uint(uint64_t& out, uint64_t max, std::string_view expected) {
  int c = peek_byte();
  if (c != '-' && !is_digit(c)) return Err{invalid_type(expected)};
  std::string_view t;
  bool integral = false;
  TRY(scan_number(t, integral));
  if (integral) {
    bool neg = t[0] == '-';
    uint64_t mag = 0;
    if (parse_magnitude(t.substr(neg ? 1 : 0), mag)) {
      if (neg && mag == 0) {
        out = 0;
        return {};
      }
      if (neg) {
        if (mag <= (uint64_t{1} << 63))
          return Err{invalid_value("integer `" + std::string(t) + "`", expected)};
      } else if (mag > max) {
        return Err{invalid_value("integer `" + std::string(t) + "`", expected)};
      } else {
        out = mag;
        return {};
      }
    }
  }
  double d = 0;
  if (!number_to_double(t, d)) return Err{error("number out of range")};
  return Err{invalid_type_of("floating point `" + format_unexpected_float(d) + "`", expected)};
}

Status Reader::read_int(int64_t& out, int64_t min, int64_t max, std::string_view expected) {
  int c = peek_byte();
  if (c != '-' && !is_digit(c)) return Err{invalid_type(expected)};
  std::string_view t;
  bool integral = false;
  TRY(scan_number(t, integral));
  if (integral) {
    bool neg = t[0] == '-';
    uint64_t mag = 0;
    if (parse_magnitude(t.substr(neg ? 1 : 0), mag)) {
      if (neg && mag <= (uint64_t{1} << 63)) {
        int64_t v = mag == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(mag);
        if (v < min) return Err{invalid_value("integer `" + std::string(t) + "`", expected)};
        out = v;
        return {};
      }
      if (!neg) {
        if (mag > static_cast<uint64_t>(max))
          return Err{invalid_value("integer `" + std::string(t) + "`", expected)};
        out = static_cast<int64_t>(mag);
        return {};
      }
    }
  }
  double d = 0;
  if (!number_to_double(t, d)) return Err{error("number out of range")};
  return Err{invalid_type_of("floating point `" + format_unexpected_float(d) + "`", expected)};
}

Status Reader::read_f64(double& out, std::string_view expected) {
  int c = peek_byte();
  if (c != '-' && !is_digit(c)) return Err{invalid_type(expected)};
  std::string_view t;
  bool integral = false;
  TRY(scan_number(t, integral));
  if (!number_to_double(t, out)) return Err{error("number out of range")};
  return {};
}

Status Reader::read_number_text(std::string_view& text, bool& integral, std::string_view expected) {
  int c = peek_byte();
  if (c != '-' && !is_digit(c)) return Err{invalid_type(expected)};
  return scan_number(text, integral);
}

Status Reader::read_f32(float& out, std::string_view expected) {
  double d = 0;
  TRY(read_f64(d, expected));
  // Rounded to the nearest float; a value past the float range becomes
  // infinite, as serde's `as f32` does (the cast itself would be undefined).
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kOverflow = 0x1p128 - 0x1p103;  // halfway past the largest float
  if (std::fabs(d) > kMax) {
    float big = std::fabs(d) >= kOverflow ? std::numeric_limits<float>::infinity()
                                          : std::numeric_limits<float>::max();
    out = d < 0 ? -big : big;
  } else {
    out = static_cast<float>(d);
  }
  return {};
}

Status Reader::parse_string_into(std::string& scratch, std::string_view& view) {
  const size_t n = text_.size();
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  size_t p = pos_ + 1;  // past the opening quote
  const size_t start = p;
  // Fast path: no escapes.
  while (p < n) {
    unsigned char c = base[p];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      size_t len = utf8_sequence(text_, p);
      if (len == 0) return Err{error_at(p + 1, "invalid unicode code point")};
      p += len;
      continue;
    }
    break;
  }
  if (p >= n) return Err{error_at(n, "EOF while parsing a string")};
  if (base[p] == '"') {
    view = text_.substr(start, p - start);
    pos_ = p + 1;
    return {};
  }
  // Slow path: decode escapes into scratch.
  scratch.assign(text_.data() + start, p - start);
  while (true) {
    if (p >= n) return Err{error_at(n, "EOF while parsing a string")};
    unsigned char c = base[p];
    if (c == '"') {
      pos_ = p + 1;
      view = scratch;
      return {};
    }
    if (c < 0x20)
      return Err{
          error_at(p + 1, "control character (\\u0000-\\u001F) found while parsing a string")};
    if (c >= 0x80) {
      size_t len = utf8_sequence(text_, p);
      if (len == 0) return Err{error_at(p + 1, "invalid unicode code point")};
      scratch.append(text_.data() + p, len);
      p += len;
      continue;
    }
    if (c != '\\') {
      size_t run = p;
      while (p < n && base[p] >= 0x20 && base[p] < 0x80 && base[p] != '"' && base[p] != '\\') ++p;
      scratch.append(text_.data() + run, p - run);
      continue;
    }
    // Escape.
    ++p;
    if (p >= n) return Err{error_at(n, "EOF while parsing a string")};
    char e = static_cast<char>(base[p++]);
    switch (e) {
      case '"': scratch.push_back('"'); break;
      case '\\': scratch.push_back('\\'); break;
      case '/': scratch.push_back('/'); break;
      case 'b': scratch.push_back('\b'); break;
      case 'f': scratch.push_back('\f'); break;
      case 'n': scratch.push_back('\n'); break;
      case 'r': scratch.push_back('\r'); break;
      case 't': scratch.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](uint32_t& cp) -> Status {
          cp = 0;
          for (int k = 0; k < 4; ++k) {
            if (p >= n) return Err{error_at(n, "EOF while parsing a string")};
            int h = hex_value(static_cast<char>(base[p++]));
            if (h < 0) return Err{error_at(p, "invalid escape")};
            cp = cp * 16 + static_cast<uint32_t>(h);
          }
          return {};
        };
        uint32_t cp = 0;
        TRY(hex4(cp));
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return Err{error_at(p, "lone leading surrogate in hex escape")};
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p + 1 >= n || base[p] != '\\' || base[p + 1] != 'u') {
            if (p >= n || (base[p] == '\\' && p + 1 >= n))
              return Err{error_at(n, "EOF while parsing a string")};
            return Err{error_at(p, "lone leading surrogate in hex escape")};
          }
          p += 2;
          uint32_t lo = 0;
          TRY(hex4(lo));
          if (lo < 0xDC00 || lo > 0xDFFF)
            return Err{error_at(p, "lone leading surrogate in hex escape")};
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(scratch, static_cast<char32_t>(cp));
        break;
      }
      default: return Err{error_at(p, "invalid escape")};
    }
  }
}

Status Reader::read_string(std::string& out, std::string_view expected) {
  if (peek_byte() != '"') return Err{invalid_type(expected)};
  std::string_view v;
  TRY(parse_string_into(scratch_, v));
  out.assign(v.data(), v.size());
  return {};
}

Result<std::string_view, JsonError> Reader::read_string_view(std::string_view expected) {
  if (peek_byte() != '"') return Err{invalid_type(expected)};
  std::string_view v;
  TRY(parse_string_into(scratch_, v));
  return v;
}

namespace {
// The last byte before `pos` that is not whitespace, or 0.
inline char previous_token(std::string_view text, size_t pos) {
  while (pos > 0 && is_ws(text[pos - 1])) --pos;
  return pos > 0 ? text[pos - 1] : 0;
}
}  // namespace

Status Reader::begin_array(std::string_view expected) {
  if (peek_byte() != '[') return Err{invalid_type(expected)};
  TRY(enter());
  ++pos_;
  return {};
}

Result<bool, JsonError> Reader::next_element() {
  int c = peek_byte();
  if (c == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (previous_token(text_, pos_) == '[') {
    if (c < 0) return Err{error("EOF while parsing a list")};
    return true;
  }
  if (c == ',') {
    ++pos_;
    int d = peek_byte();
    if (d == ']') return Err{error_at(pos_ + 1, "trailing comma")};
    return true;
  }
  if (c < 0) return Err{error("EOF while parsing a list")};
  return Err{error_at(pos_ + 1, "expected `,` or `]`")};
}

Status Reader::end_array() {
  int c = peek_byte();
  if (c == ']') {
    ++pos_;
    leave();
    return {};
  }
  if (c < 0) return Err{error("EOF while parsing a list")};
  if (c == ',') {
    ++pos_;
    int d = peek_byte();
    if (d == ']') return Err{error_at(pos_ + 1, "trailing comma")};
    if (d < 0) return Err{error("EOF while parsing a list")};
    return Err{error_at(pos_ + 1, "trailing characters")};
  }
  if (previous_token(text_, pos_) == '[') return Err{error_at(pos_ + 1, "trailing characters")};
  return Err{error_at(pos_ + 1, "expected `,` or `]`")};
}

Status Reader::begin_object(std::string_view expected) {
  if (peek_byte() != '{') return Err{invalid_type(expected)};
  TRY(enter());
  ++pos_;
  return {};
}

Result<bool, JsonError> Reader::next_key(std::string_view& key) {
  int c = peek_byte();
  if (c == '}') {
    ++pos_;
    leave();
    return false;
  }
  if (previous_token(text_, pos_) != '{') {
    if (c == ',') {
      ++pos_;
      c = peek_byte();
      if (c == '}') return Err{error_at(pos_ + 1, "trailing comma")};
    } else if (c < 0) {
      return Err{error("EOF while parsing an object")};
    } else {
      return Err{error_at(pos_ + 1, "expected `,` or `}`")};
    }
  }
  if (c < 0) return Err{error("EOF while parsing an object")};
  if (c != '"') return Err{error_at(pos_ + 1, "key must be a string")};
  std::string_view k;
  TRY(parse_string_into(key_scratch_, k));
  key_end_ = pos_;
  c = peek_byte();
  if (c != ':') {
    if (c < 0) return Err{error("EOF while parsing an object")};
    return Err{error_at(pos_ + 1, "expected `:`")};
  }
  ++pos_;
  key = k;
  return true;
}

Status Reader::skip_value() {
  int c = peek_byte();
  switch (c) {
    case '{': {
      TRY(enter());
      ++pos_;
      std::string_view k;
      while (TRY(next_key(k))) TRY(skip_value());
      return {};
    }
    case '[': {
      TRY(enter());
      ++pos_;
      while (TRY(next_element())) TRY(skip_value());
      return {};
    }
    case '"': {
      std::string_view v;
      return parse_string_into(scratch_, v);
    }
    case 'n': return expect_literal("null");
    case 't': return expect_literal("true");
    case 'f': return expect_literal("false");
    default:
      if (c == '-' || is_digit(c)) {
        std::string_view t;
        bool integral = false;
        TRY(scan_number(t, integral));
        if (!integral) {
          double d = 0;
          if (!number_to_double(t, d)) return Err{error("number out of range")};
        }
        return {};
      }
      return Err{expected_value_error()};
  }
}

Status Reader::finish() {
  if (peek_byte() >= 0) return Err{error_at(pos_ + 1, "trailing characters")};
  return {};
}

}  // namespace corvale::json
