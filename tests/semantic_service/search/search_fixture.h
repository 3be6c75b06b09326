// The index fixture with the scripted stand-in worker as the model process:
// each search's Text request is answered with a vector the test chose, and
// the catalogue holds media items with embeddings at chosen nearness to it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "semantic_service/index/index_fixture.h"
#include "support/scoped_env.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/fake_worker/vector_reply.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::semantic_service::testing {

// The unit vector of t x `toward` + (1 - t) x vector_of(seed): the larger
// t, the nearer to `toward`.
inline std::vector<float> toward(const std::vector<float>& target, double t, int seed) {
  const std::vector<float> other = vector_of(seed);
  std::vector<double> mixed(target.size());
  double sum = 0;
  for (size_t i = 0; i < mixed.size(); ++i) {
    mixed[i] = t * target[i] + (1 - t) * other[i];
    sum += mixed[i] * mixed[i];
  }
  std::vector<float> out;
  for (double x : mixed) out.push_back(static_cast<float>(x / std::sqrt(sum)));
  return out;
}

class SearchFixture : public IndexFixture {
 protected:
  SearchFixture() {
    worker::ignore_broken_pipe_signal();
    service().model_executable = corvale::testing::fake_worker_path();
    service().limits.configure = std::chrono::seconds(20);
    service().limits.request = std::chrono::seconds(20);
  }

  // The query vector every scripted Text request is answered with.
  std::vector<float> query() const { return vector_of(1000); }

  // A model process that answers `searches` Text requests with query(),
  // then `last` (when given), then waits.
  void answer_searches(int searches, std::optional<std::string> last = std::nullopt) {
    std::vector<std::string> steps{"expect Configure", "send \"Ready\""};
    for (int i = 0; i < searches; ++i) {
      steps.push_back("expect Text");
      steps.push_back(corvale::testing::vector_reply(query()));
    }
    if (last) {
      steps.push_back("expect Text");
      steps.push_back(*last);
    }
    steps.push_back("hang");
    script_.emplace(steps);
  }

  // A media item whose one file has a live embedding at nearness `t`; its
  // media id.
  int64_t add_item(double t, int seed) {
    std::vector<float> v = toward(query(), t, seed);
    const int64_t embedding = add_live_embedding(v);
    const int64_t media = media_of_embedding(embedding);
    items_.push_back({media, std::move(v)});
    return media;
  }
  // The media ids of add_item in the order of their dot products with the
  // query, largest first.
  std::vector<int64_t> ranked_items() const {
    std::vector<std::pair<double, int64_t>> by_dot;
    for (const auto& [media, v] : items_) {
      double dot = 0;
      for (size_t i = 0; i < v.size(); ++i) dot += double(v[i]) * query()[i];
      by_dot.push_back({dot, media});
    }
    std::sort(by_dot.begin(), by_dot.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<int64_t> out;
    for (const auto& p : by_dot) out.push_back(p.second);
    return out;
  }
  int64_t media_of_embedding(int64_t embedding) {
    return writer_query_int64(storage(),
                              "SELECT f.media_id FROM embedding e JOIN analysis_run r ON "
                              "r.id=e.run_id JOIN file_entry f ON f.id=r.file_id WHERE e.id=" +
                                  std::to_string(embedding));
  }

  // The requests the model processes read, one body's first 40 bytes a line.
  std::vector<std::string> model_requests() const {
    std::vector<std::string> out;
    std::FILE* f = std::fopen(requests_log_.c_str(), "r");
    if (!f) return out;
    char line[65536];
    while (std::fgets(line, sizeof line, f)) out.push_back(std::string(line).substr(0, 40));
    std::fclose(f);
    return out;
  }
  // How many model processes were started.
  size_t model_starts() const {
    size_t n = 0;
    std::FILE* f = std::fopen(starts_log_.c_str(), "r");
    if (!f) return 0;
    for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
    std::fclose(f);
    return n;
  }

  std::string requests_log_ = dir_ / "requests.txt";
  std::string starts_log_ = dir_ / "starts.txt";
  corvale::testing::ScopedEnv log_env_{"CORVALE_FAKE_WORKER_LOG", requests_log_};
  corvale::testing::ScopedEnv starts_env_{"CORVALE_FAKE_WORKER_STARTS", starts_log_};
  std::optional<corvale::testing::FakeWorkerScript> script_;
  std::vector<std::pair<int64_t, std::vector<float>>> items_;
};

}  // namespace corvale::semantic_service::testing
