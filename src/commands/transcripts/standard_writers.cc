/*
 * Adapts the transcript module's free functions to the TranscriptWriters interface. Each cue
 * method copies the caller's spans or cues into the module's ExportCue, calls the module function
 * of the same name, and moves returned cues back into this namespace's type. The adapter keeps no
 * state of its own, so one shared object is enough for the whole process.
 */
#include "commands/transcripts/standard_writers.h"

#include <utility>

#include "transcript/transcript_export.h"

namespace corvale::commands {
namespace {

std::vector<transcript::ExportCue> to_spans(const std::vector<ExportSpan>& spans) {
  std::vector<transcript::ExportCue> out;
  out.reserve(spans.size());
  // The braces fill the cue by position, so this order must follow the field order of
  // transcript::ExportCue.
  for (const ExportSpan& s : spans) out.push_back({s.text, s.translations, s.start_ms, s.end_ms});
  return out;
}

transcript::ExportCue to_export(const ExportCue& c) {
  return {c.text, c.translations, c.start_ms, c.end_ms};
}

std::vector<transcript::ExportCue> to_export(const std::vector<ExportCue>& cues) {
  std::vector<transcript::ExportCue> out;
  out.reserve(cues.size());
  for (const ExportCue& c : cues) out.push_back(to_export(c));
  return out;
}

// Taken by value so that the text and translations can be moved out instead of copied a second
// time.
ExportCue from_export(transcript::ExportCue c) {
  return {std::move(c.text), std::move(c.translations), c.start_ms, c.end_ms};
}

class StandardWriters final : public TranscriptWriters {
 public:
  std::vector<ExportCue> normalize_cue_times(const std::vector<ExportSpan>& spans,
                                             int64_t offset_ms) const override {
    std::vector<ExportCue> out;
    for (transcript::ExportCue& c : transcript::normalize_cue_times(to_spans(spans), offset_ms))
      out.push_back(from_export(std::move(c)));
    return out;
  }
  std::vector<ExportCue> build_export_cues(const std::vector<ExportSpan>& spans,
                                           int64_t offset_ms) const override {
    std::vector<ExportCue> out;
    // Each result is a pair; the interface returns cues only, so the first half is dropped.
    for (auto& [span, c] : transcript::build_export_cues(to_spans(spans), offset_ms))
      out.push_back(from_export(std::move(c)));
    return out;
  }
  std::string write_srt(const std::vector<ExportCue>& cues) const override {
    return transcript::write_srt(to_export(cues));
  }
  std::string write_webvtt(const std::vector<ExportCue>& cues) const override {
    return transcript::write_webvtt(to_export(cues));
  }
  std::string write_text_transcript(const std::vector<ExportCue>& cues) const override {
    return transcript::write_text_transcript(to_export(cues));
  }
  std::string safe_file_name(std::string_view stem, std::string_view extension) const override {
    return transcript::safe_file_name(stem, extension);
  }
};

}  // namespace

std::shared_ptr<TranscriptWriters> standard_transcript_writers() {
  // Built once on the first call, even when threads race for it; later calls share the same
  // object.
  static const auto writers = std::make_shared<StandardWriters>();
  return writers;
}

}  // namespace corvale::commands
