// Answers for the page's own origin (corvale://localhost/...), served from
// the embedded files.
//
// Only the exact paths of the table are served ("/" is the page); every
// other path, a host other than "localhost", user information or a port get
// 404 with an empty body. The page is sent with the content security policy
// (with every script's hash in script-src and the media listener's origin as
// the media source) as a response header; every answer
// carries "X-Content-Type-Options: nosniff".
#pragma once

#include <span>
#include <string_view>

#include "shell/embedded_assets.h"
#include "shell/media_scheme.h"

namespace corvale::shell {

MediaResponse answer_app_request(std::string_view uri, std::span<const EmbeddedFile> files,
                                 std::span<const std::string_view> script_sha256_base64,
                                 std::string_view media_origin = {});

}  // namespace corvale::shell
