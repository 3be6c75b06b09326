// The command layer's event sink over the shell's: every event the command
// layer sends goes to the shell's sink until `detach`, after which events
// go nowhere (late background events once the window is gone).
//
//   auto sink = std::make_shared<ForwardingSink>(&events);
//   commands::set_progress_sink(state, commands::library_progress_emitter(sink));
//   sink->detach();                                      // at shutdown
#pragma once  // Map: docs/architecture.md#shell

#include <mutex>
#include <string>
#include <string_view>

#include "commands/interface_events.h"
#include "shell/event_sink.h"

namespace corvale::shell {

class ForwardingSink final : public commands::EventSink {
 public:
  explicit ForwardingSink(shell::EventSink* target) : target_(target) {}
  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mu_);
    if (target_) target_->emit(name, std::string(payload));
  }
  void detach() {
    std::lock_guard lock(mu_);
    target_ = nullptr;
  }

 private:
  std::mutex mu_;
  shell::EventSink* target_;
};

}  // namespace corvale::shell
