#include "translation/pack/pack_events.h"

#include <string>
#include <utility>

#include "json/json.h"

namespace corvale::translation {
namespace {

void emit_pack_event(std::string_view event, const PackEventSender& send,
                     const records::PackProgress& progress) {
  std::string payload;
  try {
    payload = json::to_json(records::write_pack_progress(progress));
  } catch (...) {
    payload = "null";
  }
  if (!send) return;
  try {
    send(event, payload);
  } catch (...) {
    // Delivery is fire-and-forget; the pack's state does not depend on it.
  }
}

PackEmitter emitter_for(std::string_view event, PackEventSender send) {
  return [event, send = std::move(send)](const records::PackProgress& progress) {
    emit_pack_event(event, send, progress);
  };
}

}  // namespace

PackEmitter translation_pack_progress_emitter(PackEventSender send) {
  return emitter_for(kTranslationPackEvent, std::move(send));
}

PackEmitter asr_pack_progress_emitter(PackEventSender send) {
  return emitter_for(kAsrPackEvent, std::move(send));
}

}  // namespace corvale::translation
