#include "records/pack_progress.h"

namespace corvale::records {

std::string_view pack_state_word(PackState s) {
  static constexpr std::string_view kWords[] = {"missing",   "downloading", "installing",
                                                "verifying", "installed",   "failed"};
  return kWords[static_cast<size_t>(s)];
}

uint8_t pack_percent(uint64_t done_bytes, uint64_t total_bytes) {
  if (total_bytes == 0) return 0;
  // 128-bit product: byte counts near the 64-bit limit must not wrap.
  unsigned __int128 done = std::min(done_bytes, total_bytes);
  return static_cast<uint8_t>(done * 100 / total_bytes);
}

json::Value write_pack_progress(const PackProgress& p) {
  // Members in byte order of their keys, as a payload built as a map carries them.
  json::Value v = json::Value::object();
  v.set("done_bytes", p.done_bytes);
  v.set("error", p.error ? json::Value(*p.error) : json::Value());
  v.set("license", p.license);
  v.set("name", p.name);
  v.set("percent", uint64_t{p.percent});
  v.set("resumable", p.resumable);
  v.set("revision", p.revision);
  v.set("state", pack_state_word(p.state));
  v.set("total_bytes", p.total_bytes);
  return v;
}

void write_pack_status(json::Writer& w, const PackProgress& p) {
  w.key("pack");
  json::write(w, p);
}

void write_service_status(json::Writer& w, const ServiceStatus& s) {
  w.key("asr");
  json::write(w, s);
}

}  // namespace corvale::records
