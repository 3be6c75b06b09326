// The native tool folder and its tools.
//
// The folder holding framewell, ffprobe, ffmpeg and the language-model
// server is, in this order: $QUILLORY_NATIVE_DIR when set and not empty,
// else the folder "native" beside the running executable (found through
// /proc/self/exe; "./native" when that path has no parent). Tool files carry
// their base names ("ffprobe", "framewell"), no extension. Nothing is
// cached: every call looks again.
//
//   auto ffprobe = TRY(tools::resolve_native_tool("ffprobe"));
//   spec.args = {"-v", "error", tools::tool_file_url(path)};
#pragma once  // Map: docs/architecture.md#module-map

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/result.h"

namespace corvale::tools {

inline constexpr const char* kNativeDirVariable = "QUILLORY_NATIVE_DIR";

// Following links, anything but a regular file where the tool should be.
struct ToolMissing {
  friend bool operator==(const ToolMissing&, const ToolMissing&) = default;
};
// Why a tool cannot be had: missing, or the executable's own path could not
// be read (the system's error).
using NativeToolError = std::variant<ToolMissing, std::error_code>;

// The folder above. Fails when the executable's own path cannot be read.
Result<std::string, std::error_code> native_tool_folder();

// The folder joined with `name`, when that is a regular file.
Result<std::string, NativeToolError> resolve_native_tool(std::string_view name);

// "file:" + the absolute form of `path` (made absolute against the working
// folder, links not resolved): the only form in which a path reaches
// ffprobe or ffmpeg, so that a name starting with "-" or holding "name:" is
// never read as an option or a protocol.
std::string tool_file_url(std::string_view path);

}  // namespace corvale::tools
