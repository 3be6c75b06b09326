// The trimmed font lists the window gives the page: the installed families
// read from fontconfig and every name of the interface's lists checked
// against them. The first run in the process includes fontconfig's own
// loading of its configuration and caches (the window's process pays that
// once, beside the GTK thread); the benchmark then times later runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/embedded_assets.h"
#include "shell/gtk/installed_fonts.h"

namespace {

std::string_view embedded_style_sheet() {
  for (const corvale::shell::EmbeddedFile& file : corvale::shell::embedded_files())
    if (file.mime_type.starts_with("text/css")) return file.bytes;
  return {};
}

void BM_TrimmedFontLists(benchmark::State& state) {
  std::string_view sheet = embedded_style_sheet();
  for (auto _ : state)
    benchmark::DoNotOptimize(corvale::shell::installed_font_lists_style_sheet(sheet));
}
BENCHMARK(BM_TrimmedFontLists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  std::string sheet = corvale::shell::installed_font_lists_style_sheet(embedded_style_sheet());
  double cold =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("first run (fontconfig loads): %.2f ms\n%s", cold, sheet.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
