// Writer: builds JSON text with exact bytes.
//
// Compact by default (no blanks, no line breaks). The pretty form indents by
// two spaces per level, writes `": "` after each key, keeps empty containers
// as `{}` and `[]` and ends without a newline.
//
// Numbers: integers in plain decimal; f32 and f64 each in the shortest text
// that reads back as the same value of that width, whole numbers with ".0",
// exponent form ("1e-7", "1.5e13") when the decimal exponent is outside -6..12,
// a value that is not finite as `null`, negative zero as "-0.0".
// Strings: only `"`, `\` and U+0000..U+001F are escaped (\b \f \n \r \t, else
// \u00xx with lower-case hex); everything else is copied as raw UTF-8.
//
//   Writer w;
//   w.begin_object();
//   w.key("id"); w.write_u64(7);
//   w.key("tags"); w.begin_array(); w.write_string("a"); w.end_array();
//   w.end_object();
//   std::string text = w.take();   // {"id":7,"tags":["a"]}
//
// The writer trusts its caller to nest calls correctly (a key before every
// object member, balanced begin/end); it asserts in debug builds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::json {

struct WriteOptions {
  // Indented form for files meant for people.
  bool pretty = false;
  // Objects of the generic `Value` are written with their keys sorted by
  // bytes (payloads that are built as maps). Records always keep their
  // declaration order.
  bool sort_keys = false;
};

class Writer {
 public:
  explicit Writer(WriteOptions options = {});

  const WriteOptions& options() const { return options_; }

  void write_null();
  void write_bool(bool v);
  void write_i64(int64_t v);
  void write_u64(uint64_t v);
  void write_f32(float v);
  void write_f64(double v);
  void write_string(std::string_view utf8);
  // A complete JSON value that is already encoded; copied unchanged.
  void write_raw(std::string_view json);

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(size_t depth);

  WriteOptions options_;
  std::string out_;
  // One entry a open container: whether it holds an element yet.
  std::vector<uint8_t> open_;
  bool after_key_ = false;
};

// Text forms of single values, as the writer puts them.
std::string format_f64(double v);
std::string format_f32(float v);
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
void append_escaped(std::string& out, std::string_view utf8);  // with the quotes

}  // namespace corvale::json
