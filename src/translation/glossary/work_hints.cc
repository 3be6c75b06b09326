#include "translation/glossary/work_hints.h"

#include <algorithm>
#include <iostream>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/glossary/glossary_loaders.h"
#include "translation/tone/sentence_endings.h"
#include "translation/tone/speech_verdicts.h"
#include "translation/tone/work_tone.h"

namespace corvale::translation {

namespace {

using storage::StorageError;

constexpr std::string_view kMediaWorkSql = "SELECT work_id FROM media_item WHERE id=?1";

struct Derived {
  SpeechLevel level;
  std::string by;
};

// What the blocking part of a load finds.
struct LoadedFacts {
  int64_t work_id = 0;
  HintTerms terms;
  std::optional<SpeechLevel> stored;
  std::optional<Derived> derived;
  bool pending = false;
};

Result<std::optional<LoadedFacts>, StorageError> read_facts(sqlite3* db, int64_t media_id,
                                                            std::string_view target) {
  auto st = TRY(storage::Statement::prepare(db, kMediaWorkSql));
  st.bind(1, media_id);
  if (!TRY(st.step())) return std::optional<LoadedFacts>{};
  const auto work_id = TRY(st.optional_integer(0));
  if (!work_id) return std::optional<LoadedFacts>{};

  LoadedFacts facts;
  facts.work_id = *work_id;
  const CreditNames names = TRY(load_credit_names(db, *work_id));
  const auto pairs = TRY(load_glossary_pairs(db, *work_id, target));
  facts.terms = build_hint_terms(target, names, pairs);
  if (target != "ko") return std::optional<LoadedFacts>{std::move(facts)};

  facts.stored = read_tone_setting(db, *work_id);
  if (facts.stored) return std::optional<LoadedFacts>{std::move(facts)};
  const auto texts = TRY(load_work_texts(db, *work_id));
  if (auto level = speech_level_from_texts(texts)) {
    facts.derived = Derived{*level, "title"};
    return std::optional<LoadedFacts>{std::move(facts)};
  }
  const SpeechSample sample = TRY(sample_work_translations(db, *work_id));
  if (auto level = speech_level_from_sample(sample)) facts.derived = Derived{*level, "lines"};
  facts.pending = sample.pending;
  return std::optional<LoadedFacts>{std::move(facts)};
}

}  // namespace

bool batch_has_speech_evidence(const std::vector<std::string>& sources,
                               const std::vector<std::string>& translations) {
  const size_t n = std::min(sources.size(), translations.size());
  for (size_t i = 0; i < n; ++i) {
    if (line_speech_level(sources[i])) return true;
    const SentenceEndings endings = count_sentence_endings(translations[i]);
    if (endings.polite != endings.plain) return true;
  }
  return false;
}

asio::awaitable<std::optional<WorkHints>> WorkHints::load(storage::Storage storage,
                                                          int64_t media_id, std::string target,
                                                          ToneStoreReport report) {
  auto read = storage::read_on_lease(
      storage, "corvale::translation::glossary::WorkHints::load::{{closure}}::{{closure}}",
      [media_id, target](sqlite3* db) { return read_facts(db, media_id, target); });
  auto loaded = co_await std::move(read);
  if (!loaded.ok()) {
    std::cerr << "translation: reading the names of item " << media_id
              << " failed: " << storage::to_string(loaded.error()) << "\n";
    co_return std::nullopt;
  }
  if (!*loaded) co_return std::nullopt;
  LoadedFacts facts = std::move(**loaded);

  std::optional<SpeechLevel> tone = facts.stored;
  if (facts.derived) {
    auto resolve = resolve_work_speech_level(storage, facts.work_id, facts.derived->level,
                                             facts.derived->by, std::move(report));
    tone = co_await std::move(resolve);
  }
  WorkHints hints;
  hints.work_id = facts.work_id;
  hints.target_lang = std::move(target);
  hints.terms = std::move(facts.terms.terms);
  hints.english_target = facts.terms.english_target;
  hints.strict = !tone && facts.pending;
  hints.tone = tone;
  co_return hints;
}

asio::awaitable<void> WorkHints::after_batch(storage::Storage storage,
                                             std::vector<std::string> sources,
                                             std::vector<std::string> translations,
                                             ToneStoreReport report) {
  if (target_lang != "ko" || tone || !strict) co_return;
  if (!batch_has_speech_evidence(sources, translations)) co_return;
  const int64_t work = work_id;
  auto read = storage::read_on_lease(
      storage, "corvale::translation::glossary::WorkHints::after_batch::{{closure}}::{{closure}}",
      [work](sqlite3* db) { return sample_work_translations(db, work); });
  auto sample = co_await std::move(read);
  if (!sample.ok()) co_return;
  strict = sample->pending;
  const auto verdict = speech_level_from_sample(*sample);
  if (!verdict) co_return;
  auto resolve = resolve_work_speech_level(storage, work, *verdict, "lines", std::move(report));
  tone = co_await std::move(resolve);
  strict = false;
}

}  // namespace corvale::translation
