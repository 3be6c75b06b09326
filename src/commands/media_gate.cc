#include "commands/media_gate.h"

#include <utility>

namespace corvale::commands {

MediaPermit& MediaPermit::operator=(MediaPermit&& other) noexcept {
  if (this != &other) {
    permit_.release();  // while this permit's gate is still held
    permit_ = std::move(other.permit_);
    gate_ = std::move(other.gate_);
  }
  return *this;
}

void MediaGate::async_acquire(Granted granted) {
  // The gate is alive whenever the semaphore calls back: at once under the
  // caller's reference, or later from a permit (which holds the gate) or
  // from close().
  semaphore_.async_acquire(
      [this, granted = std::move(granted)](std::optional<runtime::SemaphorePermit> permit) {
        if (!permit) {
          granted(std::nullopt);
          return;
        }
        granted(MediaPermit(shared_from_this(), std::move(*permit)));
      });
}

void MediaGate::close() { semaphore_.close(); }

bool MediaGate::closed() const { return semaphore_.closed(); }

size_t MediaGate::available() const { return semaphore_.available(); }

size_t MediaGate::waiting() const { return semaphore_.waiting(); }

std::shared_ptr<MediaGate> new_media_gate(size_t permits) {
  return std::make_shared<MediaGate>(permits);
}

}  // namespace corvale::commands
