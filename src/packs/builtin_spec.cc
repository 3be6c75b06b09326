#include "packs/builtin_spec.h"

namespace corvale::packs {

records::TranslationPackSource builtin_translation_source() {
  return {.primary_hub = CORVALE_MODEL_HUB,
          .mirror_hub = CORVALE_MODEL_MIRROR,
          .model_sha256 = CORVALE_TRANSLATION_MODEL_SHA256,
          .license_sha256 = CORVALE_TRANSLATION_LICENSE_SHA256};
}

records::PackSpec builtin_translation_spec() {
  return records::builtin_translation_pack(builtin_translation_source());
}

}  // namespace corvale::packs
