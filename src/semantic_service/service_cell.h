// The semantic service cell: how the search commands find the semantic
// service. Empty until the service task has loaded the pack configuration;
// then set once and kept until the process ends. Set-up registers one cell
// in the desktop state's managed objects; the service task sets it and the
// search commands read it (empty: they answer "search_model_loading", or
// "search_model_missing" once the task found no usable model pack).
#pragma once  // Map: docs/architecture.md#semantic_service

#include <memory>
#include <mutex>

#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

inline constexpr std::string_view kSearchModelLoading = "search_model_loading";
inline constexpr std::string_view kSearchModelMissing = "search_model_missing";

class SemanticServiceCell {
 public:
  // Stores `service` unless the cell already holds one; true when this call
  // set it. A second service is refused and dropped by its caller.
  bool set(std::shared_ptr<worker::SemanticService> service) {
    std::lock_guard lock(mu_);
    if (service_ || !service) return false;
    service_ = std::move(service);
    return true;
  }
  // The service, or null while the cell is empty.
  std::shared_ptr<worker::SemanticService> get() const {
    std::lock_guard lock(mu_);
    return service_;
  }
  // The service task could not load a model pack: the cell stays empty for
  // the life of the process, so waiting for it is pointless.
  void mark_missing() {
    std::lock_guard lock(mu_);
    missing_ = true;
  }
  bool missing() const {
    std::lock_guard lock(mu_);
    return missing_ && !service_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<worker::SemanticService> service_;
  bool missing_ = false;
};

}  // namespace corvale::semantic_service
