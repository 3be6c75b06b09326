// Media bytes for the page: a loopback listener started here, an asset
// registry handing out addresses under its origin (registered with the
// command objects), and each request going through the desktop state's
// gate to the playback responder; the listener streams the file part of
// the answer.
//
//   std::shared_ptr<MediaListener> listener = TRY(start_media_service(objects));
//   backend.media_origin = listener->origin();
#pragma once  // Map: docs/architecture.md#shell

#include <memory>

#include "base/result.h"
#include "commands/command_request.h"
#include "shell/media_listener.h"

namespace corvale::shell {

// `objects` holds the desktop state that the requests find.
Result<std::shared_ptr<MediaListener>, Error> start_media_service(
    std::shared_ptr<commands::ManagedObjects> objects);

}  // namespace corvale::shell
