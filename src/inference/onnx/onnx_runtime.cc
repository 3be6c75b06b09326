/*
 * Opens the configured ONNX Runtime library once per process and hands its C API table and
 * environment to the binding. load_onnx_runtime checks the file first, then takes the lock, opens
 * the library if no table is published yet, and creates the environment if that is still absent.
 * The table and the environment are published separately, so the first can exist without the
 * second. The ort functions at the end read both without the lock and rely on a load having
 * succeeded before any runtime object exists.
 */
#include "inference/onnx/onnx_runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/utf8.h"
#include "inference/onnx/ort_api.h"

namespace corvale::inference {

using records::InferenceError;
using records::InferenceErrorKind;

namespace {

std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer, realpath allocates the result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Both paths must already be resolved, since this compares text. For folder "/opt/ort" (8
// characters), "/opt/ort/lib.so" passes because index 8 is '/', while "/opt/ort2/lib.so" has '2'
// there and fails.
bool lies_inside(const std::string& file, const std::string& folder) {
  return file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
         file[folder.size()] == '/';
}

InferenceError unavailable(std::string text) {
  return {InferenceErrorKind::NativeRuntimeUnavailable, std::move(text)};
}

// The process-wide runtime: written only under `mutex`; `api` and `env` are
// published through atomics so that sessions read them without the lock.
struct Runtime {
  std::mutex mutex;
  std::string path;
  std::atomic<const OrtApi*> api{nullptr};
  std::atomic<OrtEnv*> env{nullptr};
  std::atomic<uint32_t> opens{0};
};

Runtime& runtime() {
  static Runtime* r = new Runtime;  // never destroyed: the library stays loaded
  return *r;
}

std::string dl_error_text() {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string("the library could not be loaded");
}

// Opens the library and takes its API table; nothing stays open on failure.
Result<const OrtApi*, InferenceError> open_library(const std::string& path) {
  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call into the library.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Err{unavailable(dl_error_text())};
  using GetApiBase = const OrtApiBase* (*)();
  ::dlerror();
  auto* get_base = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
  if (!get_base) {
    // The message is taken before dlclose, which may replace the text dlerror holds.
    InferenceError e = unavailable(dl_error_text());
    ::dlclose(handle);
    return Err{std::move(e)};
  }
  const OrtApiBase* base = get_base();
  const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (!api) {
    // The version text belongs to the library, so the error copies it before dlclose unmaps it.
    const char* version = base && base->GetVersionString ? base->GetVersionString() : nullptr;
    InferenceError e =
        unavailable(utf8_lossy(path) + " does not offer ONNX Runtime C API version " +
                    std::to_string(ORT_API_VERSION) + " (runtime version " +
                    (version ? version : "unknown") + ")");
    ::dlclose(handle);
    return Err{std::move(e)};
  }
  // The handle is dropped without dlclose on purpose: the table points into the library, which
  // must stay mapped.
  return api;
}

}  // namespace

Result<std::string, InferenceError> check_runtime_file(
    std::string_view runtime_path, const std::vector<std::string>& allowed_folders) {
  // Every refusal below returns this same error, with the path as it was given and not as it
  // resolved.
  InferenceError missing = unavailable(utf8_lossy(runtime_path));
  if (runtime_path.empty()) return Err{missing};
  const std::optional<std::string> file = real_path(std::string(runtime_path));
  struct stat st;
  if (!file || ::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Err{missing};
  // The library's code runs in this process: nobody else may have put it
  // there or changed it since.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return Err{missing};
  // Mode 0755 passes; 0775 has the group write bit set and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Err{missing};
  for (const std::string& folder : allowed_folders) {
    if (folder.empty()) continue;
    // Folders are resolved too, so one reached through a link still matches the resolved file. A
    // folder that does not resolve is skipped.
    const std::optional<std::string> root = real_path(folder);
    // A folder that resolves to the root would allow every file.
    if (root && *root != "/" && lies_inside(*file, *root)) return *file;
  }
  return Err{missing};
}

Result<void, InferenceError> load_onnx_runtime(std::string_view runtime_path,
                                               const std::vector<std::string>& allowed_folders) {
  const std::string file = TRY(check_runtime_file(runtime_path, allowed_folders));
  Runtime& r = runtime();
  std::lock_guard lock(r.mutex);
  const OrtApi* api = r.api.load();
  if (!api) {
    api = TRY(open_library(file));
    r.path = file;
    r.opens.fetch_add(1);
    // Stored before the environment exists: if CreateEnv fails, the library stays open and a later
    // call retries the environment alone.
    r.api.store(api);
  }
  if (!r.env.load()) {
    OrtEnv* env = nullptr;
    // ort::check is not used here because it would report OnnxInference instead of
    // NativeRuntimeUnavailable.
    if (OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "corvale", &env)) {
      std::string text = api->GetErrorMessage(status);
      api->ReleaseStatus(status);
      return Err{unavailable(std::move(text))};
    }
    r.env.store(env);
  }
  return {};
}

std::optional<std::string> onnx_runtime_in_use() {
  Runtime& r = runtime();
  // The path is a plain string, so reading it needs the lock even though the table is atomic.
  std::lock_guard lock(r.mutex);
  if (!r.api.load()) return std::nullopt;
  return r.path;
}

uint32_t onnx_runtime_library_opens() { return runtime().opens.load(); }

namespace ort {

const OrtApi* api() { return runtime().api.load(); }
OrtEnv* env() { return runtime().env.load(); }

Result<void, InferenceError> check(OrtStatus* status) {
  if (!status) return {};
  const OrtApi* a = api();
  // The message belongs to the status and must be copied before the status is released.
  std::string text = a->GetErrorMessage(status);
  a->ReleaseStatus(status);
  return Err{InferenceError{InferenceErrorKind::OnnxInference, std::move(text)}};
}

// None of these releasers tests api() for null: an object to release can come only from a loaded
// runtime, and the table is never reset.
void release_session_options(OrtSessionOptions* p) { api()->ReleaseSessionOptions(p); }
void release_session(OrtSession* p) { api()->ReleaseSession(p); }
void release_type_info(OrtTypeInfo* p) { api()->ReleaseTypeInfo(p); }
void release_tensor_info(OrtTensorTypeAndShapeInfo* p) { api()->ReleaseTensorTypeAndShapeInfo(p); }
void release_memory_info(OrtMemoryInfo* p) { api()->ReleaseMemoryInfo(p); }
void release_value(OrtValue* p) { api()->ReleaseValue(p); }
void release_cuda_options(OrtCUDAProviderOptionsV2* p) { api()->ReleaseCUDAProviderOptions(p); }

}  // namespace ort
}  // namespace corvale::inference
