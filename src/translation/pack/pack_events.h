// The two pack emitters: each writes the snapshot as the `PackProgress`
// payload (or null when writing fails) and sends it as the interface event
// "translation-pack" or "asr-pack". A sender that throws is ignored.
//
//   auto pack = make_pack_handle(root, spec, translation_pack_progress_emitter(send));
#pragma once

#include <functional>
#include <string_view>

#include "translation/pack/pack_handle.h"

namespace corvale::translation {

inline constexpr std::string_view kTranslationPackEvent = "translation-pack";
inline constexpr std::string_view kAsrPackEvent = "asr-pack";

// Sends a named event with its JSON text to the interface.
using PackEventSender = std::function<void(std::string_view name, std::string_view payload)>;

PackEmitter translation_pack_progress_emitter(PackEventSender send);
PackEmitter asr_pack_progress_emitter(PackEventSender send);

}  // namespace corvale::translation
