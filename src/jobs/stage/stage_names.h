// The names of the job queue's stages: the value of job.stage (and of
// analysis_run.stage for the stages that record runs), used by claims,
// enqueues, commits and logs. SQL text spells the same names as literals.
#pragma once  // Map: docs/architecture.md#jobs

#include <string_view>

namespace corvale::jobs {

// Reading the facts of a scanned file.
inline constexpr std::string_view kProbeStage = "scan";
// Speech recognition of audio and video files.
inline constexpr std::string_view kAudioStage = "audio";
// Text recognition of cover images.
inline constexpr std::string_view kOcrStage = "ocr";
// Generated assets (thumbnails of images and videos).
inline constexpr std::string_view kGenerateStage = "generate";
// Image tagging.
inline constexpr std::string_view kVisionStage = "vision.wd14";
// Image embeddings.
inline constexpr std::string_view kVisionEmbeddingStage = "vision.siglip";
// Linking the audio files that name an image's product code.
inline constexpr std::string_view kCatalogLinkStage = "catalog.link";
// Machine translation of transcripts.
inline constexpr std::string_view kTranslateStage = "translate";

}  // namespace corvale::jobs
