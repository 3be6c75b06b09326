// The interface files built into the program: "/index.html" and, under
// "/assets/", the one style sheet, the entry script and the chunk scripts
// the page loads on first use, as the interface build produced them, plus
// the SHA-256 (Base64) of every script for the page's policy. The table is
// generated at build time from the build output of ui/.
#pragma once

#include <span>
#include <string_view>

namespace corvale::shell {

struct EmbeddedFile {
  std::string_view path;       // absolute, e.g. "/index.html"
  std::string_view mime_type;  // e.g. "text/html; charset=utf-8"
  std::string_view bytes;
};

std::span<const EmbeddedFile> embedded_files();
// Base64 of the SHA-256 of each script's bytes: the entry script first,
// then the chunks in path order.
std::span<const std::string_view> embedded_script_sha256_base64();

}  // namespace corvale::shell
