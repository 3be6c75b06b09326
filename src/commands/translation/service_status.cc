#include "commands/translation/service_status.h"

#include <algorithm>
#include <utility>

#include "commands/command_errors.h"
#include "json/json.h"
#include "records/error_text.h"
#include "storage/awaited.h"
#include "translation/pack/asr_enabled.h"
#include "translation/pack/pack_status.h"
#include "translation/stage/queue_reads.h"
#include "translation/stage/targets_json.h"

namespace corvale::commands::translation {

namespace pack = corvale::translation;
namespace stage = corvale::translation::stage;

namespace {

uint64_t count_of(int64_t n) { return static_cast<uint64_t>(std::max<int64_t>(n, 0)); }

}  // namespace

const std::vector<LanguageOption>& translation_languages() {
  static const std::vector<LanguageOption> languages = {
      {"ko", "한국어"}, {"en", "English"}, {"zh", "简体中文"}, {"zh-hant", "繁體中文"}};
  return languages;
}

std::string translation_partial_text(std::string_view code) {
  return records::coded_text(kTranslationPartial, records::text_params({{"code", code}}));
}

asio::awaitable<Result<TranslationStatus, CommandError>> translation_status(
    ServiceObjects objects, storage::Storage storage) {
  auto read = read_service_settings(storage, kTranslationStatusRead);
  auto settings = co_await std::move(read);
  if (!settings) co_return Err{storage_command_error(std::move(settings).error(), std::nullopt)};

  const std::string revision = service_model_revision(*objects.service);
  const std::string targets = stage::targets_json(settings->targets);
  auto count_read = storage::catalogue_task(
      storage, [revision, targets](const std::shared_ptr<storage::ReadPool>& pool) {
        return stage::counts(pool, revision, targets);
      });
  auto counts = co_await std::move(count_read);
  if (!counts) co_return Err{storage_command_error(std::move(counts).error(), std::nullopt)};

  TranslationStatus out;
  out.pack = pack::pack_progress_snapshot(*objects.service->pack);
  out.enabled = settings->enabled;
  out.targets = settings->targets;
  out.runtime_ready = runtime_ready(objects.service->server_path);
  out.queued = count_of(counts->queued);
  out.running = count_of(counts->running);
  out.done = count_of(counts->done);
  out.failed = count_of(counts->failed);
  out.lines = count_of(counts->lines);
  out.error = stage_last_error(objects);
  if (!out.error && counts->last_error) out.error = translation_partial_text(*counts->last_error);

  out.asr.pack = pack::pack_progress_snapshot(*objects.asr->pack);
  auto switch_read = pack::read_asr_high_quality(storage);
  out.asr.enabled = co_await std::move(switch_read);
  out.asr.default_enabled = false;
  auto active_read = objects.asr->enabled();
  out.asr.active = co_await std::move(active_read);
  out.asr.unusable = objects.asr->init_failure.is_set();
  co_return out;
}

std::string write_translation_status(const TranslationStatus& s) {
  json::Writer w;
  w.begin_object();
  records::write_pack_status(w, s.pack);
  w.key("enabled");
  w.write_bool(s.enabled);
  w.key("targets");
  w.begin_array();
  for (const std::string& t : s.targets) w.write_string(t);
  w.end_array();
  w.key("languages");
  w.begin_array();
  for (const LanguageOption& l : translation_languages()) {
    w.begin_object();
    w.key("code");
    w.write_string(l.code);
    w.key("label");
    w.write_string(l.label);
    w.end_object();
  }
  w.end_array();
  w.key("runtime_ready");
  w.write_bool(s.runtime_ready);
  w.key("queued");
  w.write_u64(s.queued);
  w.key("running");
  w.write_u64(s.running);
  w.key("done");
  w.write_u64(s.done);
  w.key("failed");
  w.write_u64(s.failed);
  w.key("lines");
  w.write_u64(s.lines);
  w.key("error");
  write_optional_text(w, s.error);
  records::write_service_status(w, s.asr);
  w.end_object();
  return w.take();
}

}  // namespace corvale::commands::translation
