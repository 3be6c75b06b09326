// check_runtime_file: the ONNX Runtime library a configuration names is
// loaded -- its code run -- only when it is a regular file whose resolved
// path lies inside one of the allowed folders (the models folder, the
// program's own folder); a folder that resolves to "/" allows nothing.
// Anything else, a missing file included, is NativeRuntimeUnavailable with
// the configured path as text.
//
// runtime_folders(): the folders of this process -- the folder of the
// model list named by QUILLORY_MODELS when set and accepted by
// models::checked_models_env (a refused value is reported on standard error
// and counts as unset), the data folder that holds
// the model list and the model packs otherwise ($XDG_DATA_HOME, or
// ~/.local/share, then "com.quillory.organizer"), and the folder of the
// running program (its resources and native tools).
#pragma once  // Map: docs/architecture.md#worker

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/inference_error.h"

namespace corvale::worker {

Result<std::string, records::InferenceError> check_runtime_file(
    std::string_view runtime_path, const std::vector<std::string>& allowed_folders);

std::vector<std::string> runtime_folders();

// runtime_folders for these environment values (null: not set) and the
// program's folder, without reporting anything.
std::vector<std::string> runtime_folders_of(const char* models, const char* data_home,
                                            const char* home,
                                            const std::optional<std::string>& program_folder);

}  // namespace corvale::worker
