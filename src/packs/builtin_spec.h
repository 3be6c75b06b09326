// The built-in translation pack: the Hy-MT2 1.8B model in GGUF form with its
// licence text, fetched from the model hub or its mirror, and its prompt
// recipe.
//
// The hub addresses and the two expected SHA-256 digests are fixed when the
// program is built (CMake cache variables CORVALE_MODEL_HUB,
// CORVALE_MODEL_MIRROR, CORVALE_TRANSLATION_MODEL_SHA256 and
// CORVALE_TRANSLATION_LICENSE_SHA256).
//
//   records::PackSpec spec = builtin_translation_spec();
#pragma once  // Map: docs/architecture.md#module-map

#include "records/pack_spec.h"

namespace corvale::packs {

// The hub addresses and digests this build was configured with.
records::TranslationPackSource builtin_translation_source();

// A freshly built PackSpec of the built-in pack; no input or output.
records::PackSpec builtin_translation_spec();

}  // namespace corvale::packs
