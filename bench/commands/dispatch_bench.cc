// Costs on the paths every interface call and every scan step take: the
// exact name lookup of the dispatcher, and one library-progress publication
// that the throttle coalesces (the common case during a scan).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"

namespace corvale::commands {
namespace {

// Three separate cases that share no state: each builds what it needs, then times one call per
// iteration. The lookup walks the names of the command table and one made-up name in turn, so its
// figure averages over the table instead of showing the cost of one entry. The dispatch case goes
// through a registry with a single handler. The publication case needs a real storage and desktop
// state, kept in a temporary folder that is removed after both are gone.
void BM_FindCommand(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& e : command_table()) names.emplace_back(e.name);
  names.emplace_back("Command_that_does_not_exist");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_command(names[i]));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_FindCommand);

CommandResult answer_nothing(CommandRequest&) { return raw_json_answer("null"); }

// One whole call of an immediate command: lookup, handler and answer.
void BM_DispatchImmediate(benchmark::State& state) {
  CommandRegistry registry;
  registry.add_immediate("organize_presets", &answer_nothing);
  size_t answered = 0;
  // The responder keeps a reference to the counter, so the counter is declared first and outlives
  // it. Each request gets its own copy, and that copy is part of the timed cost.
  Responder responder([&answered](CommandResult) { ++answered; });
  for (auto _ : state) {
    CommandRequest request;
    request.name = "organize_presets";
    request.responder = responder;
    benchmark::DoNotOptimize(dispatch_command(registry, std::move(request)));
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_DispatchImmediate);

void BM_CoalescedPublication(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvale-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::filesystem::path dir = buf.data();
  {
    auto storage =
        storage::open_storage((dir / "catalog.sqlite").string(), storage::StorageConfig{});
    if (!storage.ok()) {
      state.SkipWithError("open_storage failed");
      return;
    }
    DesktopStateOptions options;
    // A delayed publication handed to this scheduler is dropped, so no timer work runs beside the
    // loop.
    options.schedule = [](std::chrono::nanoseconds, std::function<void()>) {};
    auto desktop = new_desktop_state(*storage, dir / "preview-cache", options);
    set_progress_sink(*desktop,
                      [](const records::LibraryProgress& p) { benchmark::DoNotOptimize(p); });
    uint64_t n = 0;
    for (auto _ : state)
      update_library_progress(
          *desktop, [&](records::LibraryProgress& p) { p.indexed = ++n; }, false);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CoalescedPublication);

}  // namespace
}  // namespace corvale::commands
