// The ONNX Runtime library of this process. Nothing links against it: it is
// loaded at run time from the file a model configuration names, and its
// code then runs inside the worker, so the file must pass check_runtime_file
// first.
//
// check_runtime_file (path, allowed folders): the resolved path when `path`
// resolves (links followed) to a regular file that lies inside one of the
// allowed folders, is owned by this user or by root and is writable by
// neither its group nor others. A folder that resolves to "/" allows
// nothing. Anything else, a missing file or an empty path included, is
// NativeRuntimeUnavailable with `path` as text (bytes that are not UTF-8
// shown as U+FFFD).
//
// load_onnx_runtime (path, allowed folders): checks the file as above
// (always, whatever is loaded already), then makes ONNX Runtime usable:
//   - the first successful load of the process opens the library
//     (RTLD_NOW | RTLD_LOCAL), takes its OrtGetApiBase entry point and the
//     C API of the version this build was compiled against, and creates the
//     process-wide environment; the library is never unloaded;
//   - while nothing is loaded, a failure is NativeRuntimeUnavailable with the
//     loader's own text (dlerror) or, for a runtime without this API
//     version, with the path and the runtime's version; nothing stays
//     loaded, so a later call may try again;
//   - once a library is loaded, a call with any accepted path succeeds and
//     the first library stays the one in use.
// Concurrent first loads are serialised: the library is opened once.
#pragma once  // Map: docs/architecture.md#inference

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/inference_error.h"

namespace corvale::inference {

Result<std::string, records::InferenceError> check_runtime_file(
    std::string_view runtime_path, const std::vector<std::string>& allowed_folders);

Result<void, records::InferenceError> load_onnx_runtime(
    std::string_view runtime_path, const std::vector<std::string>& allowed_folders);

// The resolved path of the library in use, if one is loaded.
std::optional<std::string> onnx_runtime_in_use();

// How many times this process has opened a runtime library successfully
// (at most 1; for tests of the once-only load).
uint32_t onnx_runtime_library_opens();

}  // namespace corvale::inference
