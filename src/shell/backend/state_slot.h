// What the backend factory builds and the background services that set-up
// starts afterwards take: the desktop state and the objects managed beside
// it. The factory fills it once; each service reads a copy of what it needs
// (empty before the factory ran).
//
//   slot->fill([&](StateSlot& s) { s.state = shared_state; });
//   std::shared_ptr<dlsite::Service> store = slot->read(&StateSlot::store);
#pragma once  // Map: docs/architecture.md#shell

#include <memory>
#include <mutex>

#include "commands/desktop_state.h"
#include "dlsite/service.h"
#include "services/library_scan/unfinished_scans.h"
#include "translation/pack/model_packs.h"
#include "translation/stage/stage_runtime.h"

namespace corvale::shell {

struct StateSlot {
  std::mutex mu;
  std::shared_ptr<commands::DesktopState> state;
  // The speech-recognition pack the pack commands manage; the audio analysis
  // follows it.
  std::shared_ptr<translation::AsrPack> asr_pack;
  // What the translation stage task and the translation commands share.
  std::shared_ptr<translation::stage::TranslationState> translation;
  // The roots whose scans a kill cut short; the scan driver keeps them.
  std::shared_ptr<services::UnfinishedScans> unfinished_scans;
  // The store service the store commands manage; set-up starts its tasks.
  std::shared_ptr<dlsite::Service> store;

  // A copy of one member, under the lock.
  template <class T>
  T read(T StateSlot::*member) {
    std::lock_guard lock(mu);
    return this->*member;
  }
  // Sets members under the lock.
  template <class Fill>
  void fill(Fill&& set) {
    std::lock_guard lock(mu);
    set(*this);
  }
};

}  // namespace corvale::shell
