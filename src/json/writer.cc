#include "json/writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corvale::json {

namespace {

// Lays out the shortest scientific text of a float ("1.5e+13") in the
// writer's form: plain decimal for decimal exponents -6..12, else exponent
// form with no "+" and no leading zeros.
void append_float(std::string& out, const char* sci, size_t len) {
  std::string_view s(sci, len);
  size_t i = 0;
  if (s[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  size_t e_pos = s.find('e');
  char digits[32];
  size_t nd = 0;
  for (size_t k = i; k < e_pos; ++k)
    if (s[k] != '.') digits[nd++] = s[k];
  int exp = 0;
  std::from_chars(s.data() + e_pos + 1 + (s[e_pos + 1] == '+'), s.data() + s.size(), exp);
  if (exp >= -6 && exp <= 12) {
    if (exp >= 0) {
      size_t int_len = static_cast<size_t>(exp) + 1;
      if (nd <= int_len) {
        out.append(digits, nd);
        out.append(int_len - nd, '0');
        out.append(".0");
      } else {
        out.append(digits, int_len);
        out.push_back('.');
        out.append(digits + int_len, nd - int_len);
      }
    } else {
      out.append("0.");
      out.append(static_cast<size_t>(-exp - 1), '0');
      out.append(digits, nd);
    }
    return;
  }
  out.push_back(digits[0]);
  if (nd > 1) {
    out.push_back('.');
    out.append(digits + 1, nd - 1);
  }
  out.push_back('e');
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, exp);
  out.append(buf, res.ptr);
}

// Bytes that a JSON string must escape.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

namespace {

// Shortest round-trip digits of `v` at its own width, in the writer's form.
template <class F>
void append_finite_or_null(std::string& out, F v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  append_float(out, buf, static_cast<size_t>(res.ptr - buf));
}

}  // namespace

void append_f64(std::string& out, double v) { append_finite_or_null(out, v); }

void append_f32(std::string& out, float v) { append_finite_or_null(out, v); }

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

std::string format_f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.push_back('"');
}

Writer::Writer(WriteOptions options) : options_(options) { out_.reserve(128); }

void Writer::newline_indent(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back()) out_.push_back(',');
  open_.back() = 1;
  if (options_.pretty) newline_indent(open_.size());
}

void Writer::write_null() {
  before_value();
  out_.append("null");
}

void Writer::write_bool(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void Writer::write_i64(int64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::write_u64(uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::write_f32(float v) {
  before_value();
  append_f32(out_, v);
}

void Writer::write_f64(double v) {
  before_value();
  append_f64(out_, v);
}

void Writer::write_string(std::string_view utf8) {
  before_value();
  append_escaped(out_, utf8);
}

void Writer::write_raw(std::string_view json) {
  before_value();
  out_.append(json);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back(0);
}

void Writer::key(std::string_view name) {
  assert(!open_.empty() && !after_key_);
  if (open_.back()) out_.push_back(',');
  open_.back() = 1;
  if (options_.pretty) newline_indent(open_.size());
  append_escaped(out_, name);
  out_.push_back(':');
  if (options_.pretty) out_.push_back(' ');
  after_key_ = true;
}

void Writer::end_object() {
  assert(!open_.empty() && !after_key_);
  bool had = open_.back();
  open_.pop_back();
  if (options_.pretty && had) newline_indent(open_.size());
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back(0);
}

void Writer::end_array() {
  assert(!open_.empty());
  bool had = open_.back();
  open_.pop_back();
  if (options_.pretty && had) newline_indent(open_.size());
  out_.push_back(']');
}

}  // namespace corvale::json
