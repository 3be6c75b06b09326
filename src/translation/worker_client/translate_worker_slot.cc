#include "translation/worker_client/translate_worker_slot.h"

#include <utility>

namespace corvale::translation {

TranslateWorkerSlot new_translate_worker_slot(std::string executable, bool test) {
  TranslateWorkerSlot slot;
  slot.executable = std::move(executable);
  slot.test = test;
  return slot;
}

}  // namespace corvale::translation
