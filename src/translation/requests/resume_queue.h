// Lifting a pause of the subtitle queue, which placing requests and
// prioritising a track do first.
//
//   auto resumed = co_await resume_subtitles(storage);  // error or nothing
#pragma once

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

// Deletes "subtitles.paused" (no row is no error; the runners are woken
// only when a row went). A job-queue fault other than a catalogue failure
// comes back as its own text.
asio::awaitable<Result<void, RequestError>> resume_subtitles(storage::Storage storage);

}  // namespace corvale::translation::requests
