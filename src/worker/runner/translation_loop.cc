#include "worker/runner/translation_loop.h"

#include <limits>
#include <memory>
#include <string>

#include "records/failure_text.h"
#include "worker/protocol/channel.h"
#include "worker/runner/request_loop.h"

namespace corvale::worker {

uint64_t saturating_elapsed_ms(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return 0;
  const auto secs = static_cast<uint64_t>(d.count() / 1'000'000'000);
  const auto sub_ms = static_cast<uint64_t>(d.count() % 1'000'000'000 / 1'000'000);
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (secs > (kMax - sub_ms) / 1000) return kMax;
  return secs * 1000 + sub_ms;
}

namespace {

namespace req = translate_request;
namespace resp = translate_response;

class TranslationHandler {
 public:
  TranslationHandler(const WorkerEngines& engines, bool test_mode, const Clock& clock)
      : engines_(engines), test_mode_(test_mode), clock_(clock) {}

  LoopStep operator()(TranslateRequest& request) {
    return std::visit([this](auto& r) { return handle(r); }, request);
  }

 private:
  static LoopStep reply(const TranslateResponse& response) {
    return loop_step::Reply{serialize_translate_response(response)};
  }
  static LoopStep failed(std::string code, std::string_view message) {
    return reply(resp::Failed{std::move(code), records::cut_failure_text(message)});
  }

  LoopStep handle(records::EngineConfig& config) {
    if (engine_)
      return loop_step::Fail{protocol_error("translation worker configuration is immutable")};
    std::string revision = config.spec.revision;
    const uint64_t threads = config.threads;
    auto started = engines_.start_translation_engine(config, test_mode_);
    if (!started) return failed(started.error().code, started.error().message);
    engine_ = std::move(*started);
    return reply(resp::Ready{std::move(revision), threads, engine_->gpu()});
  }

  LoopStep handle(req::Translate& batch) {
    const auto target = translation_target(batch.target);
    if (!target && engine_)
      return failed("invalid_target", "unsupported target language " + batch.target);
    if (!engine_) return failed("not_configured", "configure the model first");
    if (batch.lines.size() > kMaxBatchLines || batch.context.size() > batch.lines.size() ||
        batch.hints.terms.size() > kMaxBatchTerms)
      return failed("invalid_batch", "too many lines");
    const Clock::Monotonic start = clock_.monotonic();
    auto translated = engine_->translate(*target, batch.lines, batch.context, batch.hints);
    const Clock::Monotonic end = clock_.monotonic();
    if (!translated) return failed(translated.error().code, translated.error().message);
    return reply(resp::Translated{std::move(*translated), saturating_elapsed_ms(end - start)});
  }

  LoopStep handle(req::Shutdown&) { return loop_step::Stop{}; }

  LoopStep handle(req::CrashForTest&) {
    if (test_mode_) crash_for_test();
    return failed("test_disabled", "crash injection is disabled");
  }

  const WorkerEngines& engines_;
  const bool test_mode_;
  const Clock& clock_;
  std::unique_ptr<TranslationEngine> engine_;  // empty until a Configure succeeds
};

}  // namespace

asio::awaitable<Result<void, WorkerError>> run_translation_loop(StandardStreams& channel,
                                                                const WorkerEngines& engines,
                                                                bool test_mode,
                                                                const Clock& clock) {
  TranslationHandler handler(engines, test_mode, clock);
  // A named loop: g++ 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto loop = run_request_loop(channel, [](PipeStream& in) { return read_translate_request(in); }, handler);
  co_return co_await std::move(loop);
}

}  // namespace corvale::worker
