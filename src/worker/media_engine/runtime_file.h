// The ONNX Runtime library a configuration names is loaded only from a file
// that passes inference::check_runtime_file (inference/onnx/onnx_runtime.h:
// inside an allowed folder, owned by this user or root, writable by nobody
// else). These are the allowed folders of the worker processes.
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
#include <vector>

namespace corvale::worker {

std::vector<std::string> runtime_folders();

// runtime_folders for these environment values (null: not set) and the
// program's folder, without reporting anything.
std::vector<std::string> runtime_folders_of(const char* models, const char* data_home,
                                            const char* home,
                                            const std::optional<std::string>& program_folder);

}  // namespace corvale::worker
