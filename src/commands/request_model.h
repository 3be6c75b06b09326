// Lifting a pause of the subtitle queue, which placing requests does first.
// The request model itself (the queue's settings, the explicit-request
// condition and the small reads of placing and withdrawing requests) is the
// queue module's (translation/requests/request_model.h).
//
//   auto resumed = co_await resume_subtitles(state);  // error text or nothing
#pragma once

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "translation/requests/request_model.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// Lifts a pause of the subtitle queue (deletes "subtitles.paused"; no row is
// no error; the runners are woken only when a row went). A failure is its
// command text ("STORAGE_ERROR: ...").
asio::awaitable<Result<void, CommandError>> resume_subtitles(DesktopState state);

}  // namespace corvale::commands::translation
