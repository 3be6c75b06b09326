// The hints of one translate job: the work's hint terms for the target
// language and, for Korean, the work's speech level with the `strict` flag
// that says whether later batches may still decide it.
//
//   auto load = WorkHints::load(storage, media_id, "ko");
//   std::optional<WorkHints> hints = co_await std::move(load);
//   ... translate a batch ...
//   if (hints) {
//     auto after = hints->after_batch(storage, sources, translations);
//     co_await std::move(after);
//   }
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "translation/glossary/hint_terms.h"
#include "translation/mod/speech_level.h"
#include "translation/tone/work_tone.h"

namespace corvale::translation {

struct WorkHints {
  int64_t work_id = 0;
  std::string target_lang;
  std::vector<HintTerm> terms;  // at most 32
  bool english_target = false;  // target_lang is exactly "en"
  // The level is still open and the last sample had undecided lines waiting
  // for a translation.
  bool strict = false;
  std::optional<SpeechLevel> tone;  // Korean only; none while undecided

  friend bool operator==(const WorkHints&, const WorkHints&) = default;

  // The hints of media item `media_id` for `target`, read on one read
  // lease: none for an unknown item or one without a work. For exactly "ko"
  // the stored speech level wins; else a level from the work's texts is
  // stored with "title"; else a decisive sample of translated lines is stored
  // with "lines"; else the level stays open, strict when the sample had
  // lines waiting. A failure is written to standard error ("translation:
  // reading the names of item <id> failed: <error>") and gives none. A level
  // that could not be stored is still used, and `report` hears of it
  // (resolve_work_speech_level).
  static asio::awaitable<std::optional<WorkHints>> load(storage::Storage storage, int64_t media_id,
                                                        std::string target,
                                                        ToneStoreReport report = {});

  // After a translated batch (sources and translations paired by position):
  // only for "ko" hints without a tone and with `strict`, and only when the
  // batch carries evidence (a source line with a verdict, or a translation
  // whose polite and plain endings differ), the work is sampled again:
  // `strict` becomes the sample's pending flag, and a verdict is stored with
  // "lines", becomes `tone` and clears `strict`. A failed sample changes
  // nothing and is not reported; a verdict that could not be stored still
  // becomes `tone`, and `report` hears of it.
  asio::awaitable<void> after_batch(storage::Storage storage, std::vector<std::string> sources,
                                    std::vector<std::string> translations,
                                    ToneStoreReport report = {});
};

// Whether a batch carries speech-level evidence (over the shorter list).
bool batch_has_speech_evidence(const std::vector<std::string>& sources,
                               const std::vector<std::string>& translations);

}  // namespace corvale::translation
