/*
 * Starts the loopback listener and connects it to the playback responder. The listener must start
 * first, because its origin is the base of the asset registry; the registry is managed next, and
 * only then is the request handler installed. Each request is converted to the command layer's
 * type, handled, and its response converted back.
 */
#include "shell/backend/media_service.h"

#include <utility>

#include "commands/desktop_state.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/media_responder.h"
#include "commands/playback/media_serving.h"

namespace corvale::shell {

Result<std::shared_ptr<MediaListener>, Error> start_media_service(
    std::shared_ptr<commands::ManagedObjects> objects) {
  auto listener_made = MediaListener::start();
  if (!listener_made.ok()) return Err{listener_made.error()};
  std::shared_ptr<MediaListener> listener = std::move(listener_made).value();
  auto assets = std::make_shared<commands::playback::AssetRegistry>(listener->origin());
  objects->manage(assets);
  // The handler shares ownership of the objects and the registry, so both stay alive for as long
  // as the listener keeps it.
  listener->set_service([objects, assets](HttpRequestHead request, MediaRespond respond) {
    commands::MediaRequest forwarded{std::move(request.method), std::move(request.target),
                                     std::move(request.headers)};
    // The desktop state is looked up anew for each request. The reply holds its own copy of
    // respond, so the answer may come after this handler has returned.
    commands::handle_media_request(
        objects->find<commands::DesktopState>(), std::move(forwarded),
        commands::MediaReply([respond](commands::MediaResponse response) {
          // The two MediaResponse types are distinct, so the fields are carried over one by one;
          // the shell type's last field stays empty.
          respond(MediaResponse{response.status, std::move(response.headers),
                                std::move(response.body), std::move(response.file), {}});
        }),
        [assets](const commands::MediaRequest& r) {
          return commands::playback::serve_media_request(*assets, r);
        });
  });
  return listener;
}

}  // namespace corvale::shell
