/*
 * Maps the four target codes to their enum values and back by exact byte comparison, so "KO" or
 * "zh " gives std::nullopt.
 */
#include "worker/runner/engines.h"

namespace corvale::worker {

std::optional<TranslationTarget> translation_target(std::string_view code) {
  if (code == "ko") return TranslationTarget::Ko;
  if (code == "en") return TranslationTarget::En;
  if (code == "zh") return TranslationTarget::Zh;
  if (code == "zh-hant") return TranslationTarget::ZhHant;
  return std::nullopt;
}

std::string_view translation_target_code(TranslationTarget target) {
  switch (target) {
    case TranslationTarget::Ko: return "ko";
    case TranslationTarget::En: return "en";
    case TranslationTarget::Zh: return "zh";
    case TranslationTarget::ZhHant: return "zh-hant";
  }
  // Reached only by a value that no case names, such as an integer cast to the enum.
  return "ko";
}

}  // namespace corvale::worker
