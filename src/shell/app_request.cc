/*
 * Answers a request for the page's origin out of the embedded file table. The 404 is prepared
 * first and serves both a foreign origin and an unknown path; otherwise the first entry with
 * exactly the requested path is answered with 200.
 */
#include "shell/app_request.h"

#include "shell/app_context.h"
#include "shell/origin.h"

namespace corvale::shell {

MediaResponse answer_app_request(std::string_view uri, std::span<const EmbeddedFile> files,
                                 std::span<const std::string_view> script_sha256_base64,
                                 std::string_view media_origin) {
  MediaResponse not_found = MediaResponse::empty(404);
  not_found.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (!is_app_origin_uri(uri)) return not_found;
  auto parts = split_uri(uri);
  std::string_view path = parts->path;
  // A URI without a path means the page too, so the table needs an entry named /index.html.
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedFile& file : files) {
    if (file.path != path) continue;
    MediaResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", std::string(file.mime_type));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // A prefix test, so that a type with a parameter, such as "text/html; charset=utf-8", gets the
    // policy as well.
    if (file.mime_type.starts_with("text/html"))
      response.headers.emplace_back("Content-Security-Policy",
                                    content_security_policy_with_hash(script_sha256_base64, media_origin));
    response.body.assign(file.bytes);
    return response;
  }
  return not_found;
}

}  // namespace corvale::shell
