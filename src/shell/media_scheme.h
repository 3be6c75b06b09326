// Answers of the shell: the form that the page's own scheme and the media
// listener build, and the `media` scheme, which now answers 404 to
// everything.
//
// Media reaches the page from the loopback media listener
// (shell/media_listener.h): WebKitGTK's media elements cannot play from a
// custom URI scheme, and one origin for images, fetches and media elements
// keeps the page's policy to one source. The scheme stays registered only
// so that an old media:// address fails at once instead of being looked up
// as an unknown scheme.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_slice.h"

namespace corvale::shell {

struct MediaResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Streamed after `body` by the media listener.
  std::optional<FileSlice> file;
  static MediaResponse empty(int status) { return MediaResponse{status, {}, {}, std::nullopt}; }
};

using MediaRespond = std::function<void(MediaResponse)>;

}  // namespace corvale::shell
