// lock_runner_state: takes the lock of the media runner's shared state,
// waiting until it is free. A lock whose earlier holder failed while holding
// it is taken and used as it is: the state it guards is plain data that
// every holder leaves consistent between its steps, and refusing it would
// stop the media runner for good.
#pragma once  // Map: docs/architecture.md#worker

#include "base/poison_mutex.h"

namespace corvale::worker {

template <class T>
typename PoisonMutex<T>::Guard lock_runner_state(PoisonMutex<T>& lock) {
  return lock.lock();  // the guard's poisoned() mark is deliberately not consulted
}

}  // namespace corvale::worker
