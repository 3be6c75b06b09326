// The interface's command round trip in the real window: a 128-item
// list_media page against a generated catalogue of 100,000 items, called
// 1,000 times one after another from the page (timed in the page around
// each call), beside the same message routed to the same backend inside
// the process without the web view (timed around each call in C++). A
// third case sends bursts of 100 events and times each burst from the
// first send until the page has received the last one. All three run on
// one desktop set-up in the same run, so the difference is what the web
// view and its message channel add. A fourth opens the work menu of one of
// the 2,000 work cards by a right-click and times it in the page until the
// menu is in the document (its shelves and people asked for and answered),
// reporting p50_us and p95_us, then closes it with Escape.
//
//   xvfb-run -a bench_shell_window [--benchmark_filter=...]
//   CORVALE_BENCH_DIR=/some/dir keeps the generated catalogue for reuse.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bench_catalogue.h"
#include "shell/app_context.h"
#include "shell/backend/command_backend.h"
#include "shell/command_channel.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/origin.h"

namespace {

using namespace corvale;
using Clock = std::chrono::steady_clock;

constexpr int kMedia = 100'000;
constexpr int kCalls = 1000;
constexpr int kBurst = 100;

// The empty list filter as the interface sends it.
constexpr const char* kFilter =
    R"({"query":"","semantic_ids":null,"subtitle_ready":false,"root_id":null,"kind":null,)"
    R"("tag_id":null,"favorite":false,"needs_review":false,"duplicates":false,"person_id":null,)"
    R"("person_role":null,"circle_id":null,"missing":null,"work_type":null,"sort":null})";

// A catalogue of 100,000 media items in 2,000 works under one root, at
// `data_dir`/catalog.sqlite, unless it is there already.
void generate(const std::string& data_dir) {
  std::filesystem::create_directories(data_dir);
  const std::string path = data_dir + "/catalog.sqlite";
  if (std::filesystem::exists(path)) return;
  sqlite3* db = bench::create_script_catalogue(path);
  bench::must(db, "BEGIN");
  bench::must(db,
              "INSERT INTO library_root(id,native_path,path_key,display_name) "
              "VALUES(1,X'2F006C00',X'2F006C00','lib')");
  bench::must(db, bench::count_to(2000) +
                      "INSERT INTO work(id,title) SELECT i, 'work ' || i FROM n");
  bench::must(db, bench::count_to(kMedia) +
                      "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,"
                      "work_id,favorite) SELECT i, CASE i%5 WHEN 3 THEN 'image' WHEN 4 THEN 'video' "
                      "ELSE 'audio' END, 'track ' || i, 'track ' || i, 1600000000000 + i*1000, "
                      "1600000000000 + i*1000, 1 + i%2000, i%20 = 0 FROM n");
  bench::must(db, bench::count_to(kMedia) +
                      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                      "byte_size,mtime_ns,state,duration_ms) SELECT i, 1, CAST('f/' || i || '.mp3' "
                      "AS BLOB), CAST('f/' || i || '.mp3' AS BLOB), 'f/' || i || '.mp3', 1000, 0, "
                      "'present', 60000 FROM n");
  bench::must(db, "COMMIT");
  sqlite3_close(db);
}

// Runs the GTK loop until `done` holds or `limit` passed.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(200);
  }
  return true;
}

// Runs an async function body in the page; its result as JSON text, or
// "error: ..." when it threw or timed out.
std::string run_js(WebKitWebView* view, const std::string& body) {
  struct Wait {
    bool done = false;
    std::string out;
  };
  auto* wait = new Wait;  // a late answer after a time-out still finds it
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          w->out = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          w->out = json ? json : "null";
          g_free(json);
          g_object_unref(value);
        }
        w->done = true;
      },
      wait);
  if (!pump_until([&] { return wait->done; })) return "error: timed out";
  std::string out = std::move(wait->out);
  delete wait;
  return out;
}

struct Fixture {
  std::unique_ptr<shell::DesktopShell> window;
  shell::DesktopBackend backend;
  std::optional<storage::Storage> storage;
};

Fixture* g_fixture = nullptr;

void BM_ListMediaInPage(benchmark::State& state) {
  const std::string body =
      std::string("const filter = ") + kFilter +
      "; const t0 = performance.now();"
      " const page = await window.__CORVALE_SHELL__.invoke('list_media',"
      " { filter, cursor: null, limit: 128 });"
      " const t1 = performance.now();"
      " if (!page || !Array.isArray(page.items) || page.items.length !== 128)"
      "   throw new Error('unexpected page');"
      " return t1 - t0;";
  for (auto _ : state) {
    std::string out = run_js(g_fixture->window->web_view(), body);
    if (out.starts_with("error")) {
      state.SkipWithError(out.c_str());
      return;
    }
    state.SetIterationTime(std::strtod(out.c_str(), nullptr) / 1000.0);
  }
}

void BM_ListMediaInBackend(benchmark::State& state) {
  shell::CommandRouter router(g_fixture->backend.dispatcher, nullptr);
  const shell::MessageSource source{std::string(shell::kStartPage), true};
  const std::string message = std::string(R"({"cmd":"list_media","args":{"filter":)") + kFilter +
                              R"(,"cursor":null,"limit":128}})";
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool answered = false;
    std::string envelope;
    auto t0 = Clock::now();
    router.route(source, message, [&](std::string text) {
      std::lock_guard lock(mu);
      envelope = std::move(text);
      answered = true;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answered; });
    auto t1 = Clock::now();
    if (!envelope.starts_with(R"({"ok":true)")) {
      state.SkipWithError(envelope.substr(0, 200).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

void BM_EventBurst(benchmark::State& state) {
  WebKitWebView* view = g_fixture->window->web_view();
  // The page counts the burst's events and renames itself at the last one.
  std::string installed = run_js(
      view,
      "window.__burst = 0;"
      " if (!window.__burstListening) {"
      "   window.__burstListening = true;"
      "   window.__CORVALE_SHELL__.listen('bench-burst', () => {"
      "     window.__burst += 1;"
      "     if (window.__burst === " + std::to_string(kBurst) + ") document.title = 'burst-done';"
      "   });"
      " }"
      " return true;");
  if (installed != "true") {
    state.SkipWithError(installed.c_str());
    return;
  }
  for (auto _ : state) {
    run_js(view, "window.__burst = 0; document.title = 'burst'; return true;");
    auto t0 = Clock::now();
    for (int i = 0; i < kBurst; ++i)
      g_fixture->window->events().emit("bench-burst", R"({"index":)" + std::to_string(i) + "}");
    bool done = pump_until([&] {
      const char* title = webkit_web_view_get_title(view);
      return title && std::string_view(title) == "burst-done";
    });
    auto t1 = Clock::now();
    if (!done) {
      state.SkipWithError("the burst did not arrive");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// Opens the menu of the `index`-th work card in view and waits for it (a
// mutation observer sees the menu's element arrive), then closes it.
std::string work_menu_opening_js(int index) {
  return "const wait = (test, limitMs) => new Promise((resolve, reject) => {"
         "  if (test()) return resolve();"
         "  const observer = new MutationObserver(() => {"
         "    if (test()) { observer.disconnect(); clearTimeout(timer); resolve(); } });"
         "  const timer = setTimeout(() => { observer.disconnect(); reject(new Error('waited ' + limitMs + ' ms')); }, limitMs);"
         "  observer.observe(document.body, { childList: true, subtree: true }); });"
         " await wait(() => document.querySelectorAll('.work-card').length > 0, 30000);"
         " const cards = document.querySelectorAll('.work-card');"
         " const card = cards[" + std::to_string(index) + " % cards.length];"
         " const box = card.getBoundingClientRect();"
         " const t0 = performance.now();"
         " card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,"
         "   clientX: box.left + 10, clientY: box.top + 10 }));"
         " await wait(() => !!document.querySelector('.context-menu'), 20000);"
         " const t1 = performance.now();"
         " window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));"
         " await wait(() => !document.querySelector('.context-menu'), 5000);"
         " return t1 - t0;";
}

void BM_WorkMenuInWindow(benchmark::State& state) {
  std::vector<double> micros;
  int index = 0;
  for (auto _ : state) {
    std::string out = run_js(g_fixture->window->web_view(), work_menu_opening_js(index++));
    if (out.starts_with("error")) {
      state.SkipWithError(out.c_str());
      return;
    }
    const double ms = std::strtod(out.c_str(), nullptr);
    micros.push_back(ms * 1000.0);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display (run under xvfb-run)\n");
    return 1;
  }
  const std::string folder = bench::catalogue_folder("corvale-window-bench");
  shell::SetupEnvironment env;
  env.data_dir = folder + "/data";
  env.resource_dir = folder + "/res";
  std::fprintf(stderr, "generating the catalogue of %d items...\n", kMedia);
  generate(env.data_dir);

  shell::ShellOptions options;
  options.web_data_dir = folder + "/webkit-data";
  options.web_cache_dir = folder + "/webkit-cache";
  options.developer_tools = false;
  options.tray = false;
  auto made = shell::DesktopShell::create(options);
  if (!made.ok()) {
    std::fprintf(stderr, "window: %s\n", made.error().message.c_str());
    return 1;
  }
  Fixture fixture;
  fixture.window = std::move(made).value();
  // The command layer alone: no background services, so nothing else
  // works on the catalogue while the cases run.
  shell::DesktopCommandLayer layer = shell::desktop_command_layer();
  auto outcome = shell::run_desktop_setup(env, layer.backend, {}, fixture.window->events(),
                                          [](const std::string&) {});
  if (!outcome.ok()) {
    std::fprintf(stderr, "set-up: %s\n", outcome.error().message.c_str());
    return 1;
  }
  fixture.backend = outcome->backend;
  fixture.storage = std::move(outcome->storage);
  fixture.window->set_backend(fixture.backend);
  fixture.window->load_page();
  fixture.window->show();
  bool ready = pump_until([&] {
    return run_js(fixture.window->web_view(),
                  "return document.readyState === 'complete' &&"
                  " !!document.querySelector('.app-title');") == "true";
  });
  if (!ready) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  g_fixture = &fixture;

  benchmark::RegisterBenchmark("list_media_128/page_in_window", BM_ListMediaInPage)
      ->UseManualTime()
      ->Iterations(kCalls)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("list_media_128/routed_in_backend", BM_ListMediaInBackend)
      ->UseManualTime()
      ->Iterations(kCalls)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("events/burst_of_100", BM_EventBurst)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("work_menu/open_in_window", BM_WorkMenuInWindow)
      ->UseManualTime()
      ->Iterations(40)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_fixture = nullptr;
  fixture.window->set_backend({});
  if (fixture.backend.shutdown) fixture.backend.shutdown();
  return 0;
}
