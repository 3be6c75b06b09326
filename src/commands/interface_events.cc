/*
 * Encodes progress and application events as JSON text and hands them to an EventSink. The emitter
 * factories wrap these functions in callbacks that share ownership of the sink and do nothing when
 * it is null. An exception while encoding or delivering drops that event and goes no further.
 */
#include "commands/interface_events.h"

#include <utility>

namespace corvale::commands {

namespace {

void send(EventSink& sink, std::string_view name, std::string_view payload) {
  try {
    sink.emit(name, payload);
  } catch (...) {
    // Events are fire-and-forget: a refused delivery is lost.
  }
}

}  // namespace

void emit_app_event(EventSink& sink, std::string_view name, const json::Value& payload) {
  std::string text;
  try {
    text = json::to_json(payload);
  } catch (...) {
    return;
  }
  send(sink, name, text);
}

void emit_library_progress(EventSink& sink, const records::LibraryProgress& progress) {
  std::string text;
  try {
    text = records::write_library_progress(progress);
  } catch (...) {
    return;
  }
  send(sink, kLibraryProgressEvent, text);
}

ProgressSink library_progress_emitter(std::shared_ptr<EventSink> sink) {
  return [sink = std::move(sink)](const records::LibraryProgress& progress) {
    if (sink) emit_library_progress(*sink, progress);
  };
}

AppEventEmitter app_event_emitter(std::shared_ptr<EventSink> sink) {
  return [sink = std::move(sink)](std::string_view name, const json::Value& payload) {
    if (sink) emit_app_event(*sink, name, payload);
  };
}

void emit_dlsite_progress(EventSink& sink, const DesktopState& state, const StoreMessage& message) {
  // A library change publishes through the state and does not use the sink passed here.
  if (std::holds_alternative<LibraryChanged>(message)) {
    publish_library_progress(state);
    return;
  }
  std::string text;
  try {
    // The get is inside the try, so a message holding another alternative would be dropped, not
    // thrown at the caller.
    text = records::write_dlsite_status(std::get<records::DlsiteStatus>(message));
  } catch (...) {
    return;
  }
  send(sink, kDlsiteProgressEvent, text);
}

StoreEmitter dlsite_progress_emitter(std::shared_ptr<EventSink> sink, DesktopState state) {
  return [sink = std::move(sink), state = std::move(state)](const StoreMessage& message) {
    if (sink) emit_dlsite_progress(*sink, state, message);
  };
}

// A null clock is replaced by the system clock, and the time of construction becomes the reference
// for the gate.
TranslationProgressEmitter::TranslationProgressEmitter(AppEventEmitter emit,
                                                       std::shared_ptr<const Clock> clock)
    : emit_(std::move(emit)), clock_(clock ? std::move(clock) : system_clock()) {
  reference_ = clock_->monotonic();
}

bool TranslationProgressEmitter::emit_translation_progress(int64_t media_id,
                                                           std::string_view target, int64_t done,
                                                           int64_t total) const {
  // The gate applies to unfinished work only: 3 of 10 can be held back, while 10 of 10, or 0 of 0,
  // goes out at any time.
  if (done < total) {
    Clock::Monotonic now = clock_->monotonic();
    // A reading earlier than the reference counts as too soon, so the difference compared with the
    // gate is never negative.
    if (now < reference_ || now - reference_ < kTranslationProgressGate) return false;
  }
  json::Value payload = json::Value::object();
  payload.set("done", done);
  payload.set("media_id", media_id);
  payload.set("target", target);
  payload.set("total", total);
  if (emit_) emit_(kTranslationProgressEvent, payload);
  // True says the gate was passed, even when emit_ is empty and nothing was sent.
  return true;
}

}  // namespace corvale::commands
