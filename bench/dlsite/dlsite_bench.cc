// Reading a 1 MiB store answer (one product entry with 64 creators, 64
// genres and links, padded with keys the reader ignores, as the store's
// answers carry) into a product record, beside the plain JSON parse of the
// same bytes into a free-shape value in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dlsite/product.h"
#include "json/value.h"

namespace bench {

std::string store_answer() {
  std::string body = R"([{"workno":"RJ01234567","work_name":"作品名 タイトル","work_name_kana":"さくひんめい",)"
                     R"("maker_name":"サークル名","maker_id":"RG12345","regist_date":"2021/03/05 00:00:00",)"
                     R"("work_type":"SOU","work_type_string":"ボイス・ASMR","age_category":3,)";
  body += R"("creaters":{"voice_by":[)";
  for (int i = 0; i < 64; ++i)
    body += std::string(i ? "," : "") + R"({"id":"va)" + std::to_string(i) + R"(","name":"声優 )" +
            std::to_string(i) + "\"}";
  body += R"(]},"genres":[)";
  for (int i = 0; i < 64; ++i)
    body += std::string(i ? "," : "") + R"({"name":"ジャンル)" + std::to_string(i) + R"(","id":)" +
            std::to_string(100 + i) + "}";
  body += R"(],"translation_info":{"original_workno":"RJ07654321","child_worknos":[)";
  for (int i = 0; i < 16; ++i)
    body += std::string(i ? "," : "") + "\"RJ0" + std::to_string(1000000 + i) + "\"";
  body += "]}";
  // Keys nobody reads: descriptions, images, prices.
  for (int n = 0; body.size() < (size_t{1} << 20) - 512; ++n) {
    body += ",\"extra_" + std::to_string(n) +
            R"(":{"text":"説明文の一部です。Lorem ipsum dolor sit amet, consectetur.",)"
            R"("url":"//img.example/work/RJ01234567/img_)" + std::to_string(n) +
            R"(.jpg","price":1100,"rate":4.5,"on":true,"tags":["a","b",null]})";
  }
  body += "}]";
  return body;
}

void BM_ParseStoreProduct(benchmark::State& state) {
  const std::string body = store_answer();
  for (auto _ : state) {
    auto outcome = corvale::dlsite::parse_store_product(body, "RJ01234567");
    auto* p = std::get_if<corvale::dlsite::FetchOutcome::Product>(&outcome.value);
    if (p == nullptr || p->product.creators.size() != 64 || p->product.genres.size() != 64)
      std::abort();
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseStoreProduct)->Unit(benchmark::kMillisecond);

void BM_PlainJsonParse(benchmark::State& state) {
  const std::string body = store_answer();
  for (auto _ : state) {
    auto value = corvale::json::parse(body);
    if (!value.ok()) std::abort();
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PlainJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace bench
