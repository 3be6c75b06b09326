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

#include "http/http_response.h"

namespace corvale::shell {

using MediaResponse = http::HttpResponse;
using MediaRespond = http::HttpRespond;

}  // namespace corvale::shell
