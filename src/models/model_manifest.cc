/*
 * Turns the manifest file into a checked ModelManifest whose model paths are ready to open.
 * Loading is one straight run of steps, each returning its own ManifestError, so a caller gets
 * either a complete manifest or a single reason. Path resolution sits between validation and the
 * digest check because the digest is taken from the resolved runtime files.
 */
#include "models/model_manifest.h"

#include <variant>

#include "base/capped_file.h"
#include "inference/engine/file_digest.h"
#include "models/model_paths.h"

namespace corvale::models {

std::string_view manifest_error_code(ManifestError e) {
  switch (e) {
    case ManifestError::Missing: return "ai_manifest_missing";
    case ManifestError::Unreadable: return "ai_manifest_unreadable";
    case ManifestError::TooLarge: return "ai_manifest_too_large";
    case ManifestError::Invalid: return "ai_manifest_invalid";
    case ManifestError::DummyAudio: return "ai_manifest_dummy_audio";
    case ManifestError::RuntimeIntegrity: return "ai_runtime_integrity";
  }
  // Reached only by a value outside the enumeration; the switch has no default.
  return "ai_manifest_invalid";
}

namespace {

void resolve_paths(const std::string& folder, ModelManifest& m) {
  auto resolve = [&folder](std::string& path) { path = resolve_model_path(folder, path); };
  if (m.vision) {
    resolve(m.vision->model_path);
    resolve(m.vision->tags_path);
    resolve(m.vision->runtime_path);
  }
  if (m.ocr) {
    resolve(m.ocr->detection_path);
    resolve(m.ocr->recognition_path);
    resolve(m.ocr->dictionary_path);
    resolve(m.ocr->runtime_path);
  }
  if (m.audio) {
    // The recogniser is a variant, and only its Whisper alternative has a path resolved here; any
    // other passes through unchanged.
    if (auto* whisper = std::get_if<records::WhisperConfig>(&m.audio->asr))
      resolve(whisper->model_path);
  }
}

}  // namespace

Result<ModelManifest, ManifestError> load_model_manifest(std::string_view path) {
  // The one extra byte tells a file of exactly 65,536 bytes, which is accepted, from a longer one,
  // without reading the rest of a huge file.
  auto text = read_file_capped(path, kMaxManifestBytes + 1);
  if (!text)
    return Err{text.error().stage == FileReadError::Stage::Open ? ManifestError::Missing
                                                                : ManifestError::Unreadable};
  if (text->size() > kMaxManifestBytes) return Err{ManifestError::TooLarge};
  auto parsed = json::from_json<ModelManifest>(*text);
  if (!parsed) return Err{ManifestError::Invalid};
  ModelManifest manifest = std::move(*parsed);
  if (manifest.audio && std::holds_alternative<records::AsrDummy>(manifest.audio->asr))
    return Err{ManifestError::DummyAudio};
  // An empty object parses well but configures nothing, so callers see it as they would an absent
  // manifest.
  if (!manifest.vision && !manifest.ocr && !manifest.audio) return Err{ManifestError::Missing};
  resolve_paths(manifest_folder(path), manifest);
  // One digest covers both runtime paths, so two entries naming different builds of the library
  // cannot both pass.
  if (manifest.runtime_sha256) {
    if (manifest.vision &&
        !inference::verify_file_sha256(manifest.vision->runtime_path, *manifest.runtime_sha256))
      return Err{ManifestError::RuntimeIntegrity};
    if (manifest.ocr &&
        !inference::verify_file_sha256(manifest.ocr->runtime_path, *manifest.runtime_sha256))
      return Err{ManifestError::RuntimeIntegrity};
  }
  return manifest;
}

}  // namespace corvale::models
