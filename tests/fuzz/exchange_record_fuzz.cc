// libFuzzer target for the exchange record reader: the first byte chooses
// the record (performer, studio, tag or media record, by its value modulo
// 4), the rest is a record file's text. Any text is read or refused with a
// message; a record that reads holds only well-formed UTF-8, and its text
// form reads back. Run by scripts/fuzz.sh; the test suite replays
// corpus/exchange_record (fuzz_replay_exchange_record).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "exchange/exchange_import.h"

namespace {

using namespace corvale;

bool well_formed(const std::string& s) { return is_well_formed_utf8(s); }
bool well_formed(const std::optional<std::string>& s) { return !s || is_well_formed_utf8(*s); }
bool well_formed(const std::vector<std::string>& list) {
  for (const std::string& s : list)
    if (!is_well_formed_utf8(s)) return false;
  return true;
}

template <class Record, class Check, class Text>
void check(std::string_view text, Check valid, Text text_of) {
  auto record = exchange::parse_exchange_record<Record>(text);
  if (!record) {
    if (record.error().message.empty()) std::abort();
    return;
  }
  if (!valid(*record)) std::abort();
  // The export's text of what was read is a record file the reader takes.
  if (!exchange::parse_exchange_record<Record>(text_of(*record))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      check<exchange::PerformerJson>(
          text, [](const auto& r) { return well_formed(r.name) && well_formed(r.aliases); },
          exchange::performer_json_text);
      break;
    case 1:
      check<exchange::StudioJson>(
          text, [](const auto& r) { return well_formed(r.name) && well_formed(r.parent_studio); },
          exchange::studio_json_text);
      break;
    case 2:
      check<exchange::TagJson>(
          text,
          [](const auto& r) {
            return well_formed(r.name) && well_formed(r.aliases) && well_formed(r.parents);
          },
          exchange::tag_json_text);
      break;
    default:
      check<exchange::SceneJson>(
          text,
          [](const auto& r) {
            bool ok = well_formed(r.title) && well_formed(r.studio) && well_formed(r.url) &&
                      well_formed(r.date) && well_formed(r.details) && well_formed(r.performers) &&
                      well_formed(r.tags) && well_formed(r.files);
            for (const auto& m : r.markers)
              ok = ok && well_formed(m.title) && well_formed(m.primary_tag) && well_formed(m.tags);
            for (const auto& f : r.fingerprints)
              ok = ok && well_formed(f.type) && well_formed(f.fingerprint);
            return ok;
          },
          exchange::scene_json_text);
      break;
  }
  return 0;
}
