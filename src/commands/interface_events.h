// Events to the interface: `library-progress`, `dlsite-progress`,
// `translation-progress` and the named events of the pack preparation code.
//
// An EventSink is what the window shell offers: it sends a named event with
// a JSON text to every web view (and then to the backend listeners of that
// name). Sending is fire-and-forget: no emitter waits for the interface or
// reports a failed delivery; an exception thrown by a sink is swallowed.
// Tests plug in a recording sink.
//
//   auto sink = std::make_shared<ShellEventSink>(...);
//   set_progress_sink(state, library_progress_emitter(sink));
//   AppEventEmitter emit = app_event_emitter(sink);        // for the pack preparation code
//   StoreEmitter store = dlsite_progress_emitter(sink, state);
//   TranslationProgressEmitter progress(emit);             // reference instant: now
//   progress.emit_translation_progress(media_id, "en", done, total);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.h"
#include "commands/desktop_state.h"
#include "json/json.h"
#include "records/interface_payloads.h"
#include "records/store_records.h"

namespace corvale::commands {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends event `name` with the encoded JSON `payload`.
  virtual void emit(std::string_view name, std::string_view payload) = 0;
};

inline constexpr std::string_view kLibraryProgressEvent = "library-progress";
inline constexpr std::string_view kDlsiteProgressEvent = "dlsite-progress";
inline constexpr std::string_view kTranslationProgressEvent = "translation-progress";

// Sends `payload` under `name`; never fails.
void emit_app_event(EventSink& sink, std::string_view name, const json::Value& payload);
void emit_library_progress(EventSink& sink, const records::LibraryProgress& progress);

// The library-progress emitter as the desktop state's progress sink.
ProgressSink library_progress_emitter(std::shared_ptr<EventSink> sink);

using AppEventEmitter = std::function<void(std::string_view name, const json::Value& payload)>;
AppEventEmitter app_event_emitter(std::shared_ptr<EventSink> sink);

// A message of the store service: its status, or the signal that it changed
// the library.
struct LibraryChanged {
  friend bool operator==(const LibraryChanged&, const LibraryChanged&) = default;
};
using StoreMessage = std::variant<records::DlsiteStatus, LibraryChanged>;
using StoreEmitter = std::function<void(const StoreMessage&)>;

// A status goes out as `dlsite-progress`; the library-changed signal runs
// publish_library_progress on `state` and sends no `dlsite-progress`.
void emit_dlsite_progress(EventSink& sink, const DesktopState& state, const StoreMessage& message);
StoreEmitter dlsite_progress_emitter(std::shared_ptr<EventSink> sink, DesktopState state);

inline constexpr std::chrono::milliseconds kTranslationProgressGate{500};

// Reports of one translation run. While done < total, reports made less
// than 500 ms after the reference instant (fixed when the emitter is made,
// never moved), or when the clock reads earlier than it, are dropped; a
// report with done >= total is always sent. Payload keys: done, media_id,
// target, total.
class TranslationProgressEmitter {
 public:
  explicit TranslationProgressEmitter(AppEventEmitter emit,
                                      std::shared_ptr<const Clock> clock = system_clock());
  // True when the report was handed to the emitter.
  bool emit_translation_progress(int64_t media_id, std::string_view target, int64_t done,
                                 int64_t total) const;

 private:
  AppEventEmitter emit_;
  std::shared_ptr<const Clock> clock_;
  Clock::Monotonic reference_;
};

}  // namespace corvale::commands
