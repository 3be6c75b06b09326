// The listening page that the LAN server sends for "/" and "/index.html":
// one fixed HTML document with its style and script inline, embedded into
// the program at build time from listening_page.html.
#pragma once  // Map: docs/architecture.md#lan

#include <string_view>

namespace corvale::lan {

// The page's bytes, exactly as in the source file.
std::string_view listening_page();

}  // namespace corvale::lan
