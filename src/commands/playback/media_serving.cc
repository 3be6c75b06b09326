#include "commands/playback/media_serving.h"

#include <exception>
#include <utility>

#include "runtime/blocking.h"
#include "runtime/runtime.h"

namespace corvale::commands {

MediaResponse service_unavailable_response() {
  MediaResponse r;
  r.status = 503;
  return r;
}

MediaReply::MediaReply(Callback callback) : callback_(std::move(callback)) {}

MediaReply::~MediaReply() {
  if (callback_) respond(service_unavailable_response());
}

void MediaReply::respond(MediaResponse response) {
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  if (!callback) return;
  try {
    callback(std::move(response));
  } catch (...) {
    // The shell refused the response; nothing more can be done for it.
  }
}

void handle_media_request(const std::shared_ptr<DesktopState>& state, MediaRequest request,
                          MediaReply reply, MediaResponder responder) {
  if (!state) {
    reply.respond(service_unavailable_response());
    return;
  }
  serve_gated_media_request(state->media_gate, std::move(request), std::move(reply),
                      std::move(responder));
}

void serve_gated_media_request(std::shared_ptr<MediaGate> gate, MediaRequest request, MediaReply reply,
                         MediaResponder responder,
                         std::function<void(std::function<void()>)> post_blocking) {
  if (!post_blocking)
    post_blocking = [](std::function<void()> fn) { runtime::post_blocking(std::move(fn)); };
  if (!gate) {
    reply.respond(service_unavailable_response());
    return;
  }
  // std::function needs copyable captures: the one-shot parts travel in a
  // shared box.
  struct Job {
    MediaRequest request;
    MediaReply reply;
    MediaResponder responder;
  };
  auto job = std::make_shared<Job>(Job{std::move(request), std::move(reply), std::move(responder)});
  gate->async_acquire([job, post_blocking](std::optional<MediaPermit> permit) {
    if (!permit) {
      job->reply.respond(service_unavailable_response());
      return;
    }
    auto held = std::make_shared<std::optional<MediaPermit>>(std::move(permit));
    post_blocking([job, held] {
      MediaResponse response;
      try {
        if (job->responder)
          response = job->responder(job->request);
        else
          response = service_unavailable_response();
      } catch (...) {
        runtime::report_task_failure("media request", runtime::describe_current_exception());
        response = MediaResponse{500, {}, {}};
      }
      job->reply.respond(std::move(response));
      held->reset();  // the permit goes back once the response is handed over
    });
  });
}

}  // namespace corvale::commands
