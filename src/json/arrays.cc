/*
 * Writes the elements in input order through a Writer, which supplies the separators; duplicates
 * are kept, and an empty vector gives "[]".
 */
#include "json/arrays.h"

#include "json/writer.h"

namespace corvale::json {

std::string int_array(const std::vector<int64_t>& values) {
  json::Writer w;
  w.begin_array();
  for (int64_t v : values) w.write_i64(v);
  w.end_array();
  return w.take();
}

std::string text_array(const std::vector<std::string>& values) {
  json::Writer w;
  w.begin_array();
  for (const std::string& v : values) w.write_string(v);
  w.end_array();
  return w.take();
}

}  // namespace corvale::json
