#include "records/store_records.h"

namespace corvale::records {

namespace {
// creators_json is written by this program; a text larger than this is not.
constexpr size_t kMaxCreatorsBytes = size_t{4} << 20;
}  // namespace

Result<std::vector<Creator>, json::JsonError> parse_creators(std::string_view text) {
  return json::from_json<std::vector<Creator>>(text,
                                               json::ReadOptions{.max_bytes = kMaxCreatorsBytes});
}

std::string write_creators(const std::vector<Creator>& creators) { return json::to_json(creators); }

void write_creators_field(json::Writer& w, const std::vector<Creator>& creators) {
  w.key("creators");
  json::write(w, creators);
}

std::string write_dlsite_status(const DlsiteStatus& s) { return json::to_json(s); }

}  // namespace corvale::records
