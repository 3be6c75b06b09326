// The real window under a display (Xvfb in the test run): the page served
// from the embedded files, the command channel, events, the policy, the
// navigation rules, media from the loopback listener and the window's size
// limits.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/playback/asset_registry.h"
#include "commands/playback/media_responder.h"
#include "commands/playback/media_serving.h"
#include "commands/playback/media_types.h"
#include "shell/backend/command_backend.h"
#include "shell/gtk/beside_loop.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/gtk/interface_thread.h"
#include "shell/media_listener.h"
#include "tools/run.h"

namespace corvale::shell {
namespace {

bool g_have_display = false;

// Runs the GTK loop until `done` holds; gives up after `limit` (a stuck
// web process must not hang the suite; the limit is generous because the
// suite runs beside other builds and tests).
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

// Runs an async function body in the page and gives its result as JSON text
// (strings come back quoted), or "error: ..." when it threw.
std::string run_js(WebKitWebView* view, const std::string& body) {
  struct Wait {
    bool done = false;
    std::string out;
  };
  // On the heap: after a time-out the callback may still come, and the
  // wait is then left to it.
  auto* wait = new Wait;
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
          char* json =
              jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_json(value, 0);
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

struct Recorder {
  std::mutex mu;
  std::vector<std::string> commands;
  void add(const std::string& name) {
    std::lock_guard lock(mu);
    commands.push_back(name);
  }
  bool saw(const std::string& name) {
    std::lock_guard lock(mu);
    return std::find(commands.begin(), commands.end(), name) != commands.end();
  }
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_have_display) return;
    root_ = new std::string(g_dir_make_tmp("corvale-window-XXXXXX", nullptr));
    ShellOptions options;
    options.web_data_dir = *root_ + "/data/webkit";
    options.web_cache_dir = *root_ + "/cache/webkit";
    options.developer_tools = false;
    // As a user's GTK settings that ask for the dark theme: the shell keeps
    // the light one (WindowKeepsTheLightTheme).
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    auto made = DesktopShell::create(options);
    ASSERT_TRUE(made.ok()) << made.error().message;
    shell_ = std::move(made).value().release();
    shell_->load_page();
    shell_->show();
    ASSERT_TRUE(page_ready());
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
    if (root_) {
      std::string cmd = "rm -rf '" + *root_ + "'";
      [[maybe_unused]] int rc = system(cmd.c_str());
      delete root_;
    }
  }
  void SetUp() override {
    if (!g_have_display) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_NE(shell_, nullptr);
  }
  // A test's backend may point into its own frame (a Recorder), while the
  // page goes on polling after the test: no backend outlives its test.
  void TearDown() override {
    if (shell_) shell_->set_backend({});
  }
  static bool page_ready() {
    return pump_until([] {
      return run_js(shell_->web_view(),
                    "return document.readyState === 'complete' && "
                    "!!document.querySelector('.app-title');") == "true";
    });
  }
  static WebKitWebView* view() { return shell_->web_view(); }
  // Defined below, beside the picker's answering.
  static bool add_library_through_picker(const std::string& folder);

  // Reloads the page and waits until the new document has loaded.
  static bool reload_page() {
    bool finished = false;
    gulong id =
        g_signal_connect(view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                         }),
                         &finished);
    webkit_web_view_reload(view());
    bool loaded = pump_until([&] { return finished; });
    g_signal_handler_disconnect(view(), id);
    return loaded && page_ready();
  }

  static void use_backend(Recorder& recorder) {
    DesktopBackend backend;
    backend.dispatcher = [&recorder](CommandCall call, CommandReply reply) {
      if (call.name == "scan_snapshot") {
        recorder.add(call.name);
        reply.ok(R"({"sequence":5,"generation":1,"status":"scanning","root_id":3,"discovered":12,)"
                 R"("indexed":7,"pending":0,"queued_roots":[],"notice":null,"intake":null,)"
                 R"("skipped":0,"error":null,"analysis_error":null})");
        return true;
      }
      return false;
    };
    shell_->set_backend(std::move(backend));
  }

  static inline DesktopShell* shell_ = nullptr;
  static inline std::string* root_ = nullptr;
};

TEST_F(WindowTest, BeforeSetUpCommandsAreNotFound) {
  EXPECT_EQ(
      run_js(view(),
             "try { await window.__CORVALE_SHELL__.invoke('scan_snapshot', {}); return 'ok'; }"
             " catch (e) { return String(e); }"),
      "\"Command scan_snapshot not found\"");
}

TEST_F(WindowTest, WindowKeepsTheLightTheme) {
  gboolean prefer_dark = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               nullptr);
  EXPECT_FALSE(prefer_dark);
}

TEST_F(WindowTest, WindowOpensAt1160x780AndKeepsItsMinimum) {
  int w = 0, h = 0;
  pump_until(
      [&] {
        gtk_window_get_size(shell_->gtk_window(), &w, &h);
        return w == 1160 && h == 780;
      },
      std::chrono::seconds(5));
  EXPECT_EQ(w, 1160);
  EXPECT_EQ(h, 780);
  // The shrink takes effect when the server's configure event arrives.
  gtk_window_resize(shell_->gtk_window(), 300, 200);
  pump_until(
      [&] {
        gtk_window_get_size(shell_->gtk_window(), &w, &h);
        return w != 1160 || h != 780;
      },
      std::chrono::seconds(10));
  EXPECT_GE(w, 720);
  EXPECT_GE(h, 560);
  gtk_window_resize(shell_->gtk_window(), 1160, 780);
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_size(shell_->gtk_window(), &w, &h);
    return w == 1160 && h == 780;
  }));
}

TEST_F(WindowTest, PageCallsReachTheDispatcherAndShowTheSnapshot) {
  Recorder recorder;
  use_backend(recorder);
  ASSERT_TRUE(reload_page());
  EXPECT_TRUE(pump_until([&] { return recorder.saw("scan_snapshot"); }));
  // The shell is mounted: the library header and the error of the root
  // list this backend does not answer.
  EXPECT_TRUE(pump_until([&] {
    return run_js(view(), "return !!document.querySelector('.shell-error');") == "true";
  }));
  EXPECT_EQ(run_js(view(), "return !!document.querySelector('.library-header');"), "true");
  EXPECT_EQ(run_js(view(),
                   "return await window.__CORVALE_SHELL__.invoke('scan_snapshot', {})"
                   ".then(v => v.discovered);"),
            "12");
  EXPECT_EQ(
      run_js(view(),
             "try { await window.__CORVALE_SHELL__.invoke('no_such_command', {}); return 'ok'; }"
             " catch (e) { return String(e); }"),
      "\"Command no_such_command not found\"");
  // Granted window command, refused plug-in command.
  EXPECT_EQ(run_js(view(),
                   "return await window.__CORVALE_SHELL__.invoke('plugin:window|set_title', "
                   "{ value: '미디어 창' });"),
            "null");
  EXPECT_STREQ(gtk_window_get_title(shell_->gtk_window()), "미디어 창");
  EXPECT_EQ(
      run_js(view(),
             "try { await window.__CORVALE_SHELL__.invoke('plugin:dialog|open', {}); return 'ok'; }"
             " catch (e) { return String(e); }"),
      "\"Command plugin:dialog|open not allowed\"");
  // The retired media scheme serves nothing.
  EXPECT_NE(run_js(view(),
                   "try { const r = await fetch('media://localhost/abc_1'); return r.status; }"
                   " catch (e) { return 'refused'; }"),
            "200");
}

TEST_F(WindowTest, EventPayloadArrivesIntact) {
  ASSERT_EQ(run_js(view(),
                   "window.__got = []; window.__CORVALE_SHELL__.listen('test-event', "
                   "p => window.__got.push(p)); return true;"),
            "true");
  // Raw U+2028 / U+2029, a closing script tag and quotes in the payload.
  std::string text =
      "a\xE2\x80\xA8"
      "b\xE2\x80\xA9"
      "c</script><script>window.__pwned=1</script>'\\\"";
  std::string payload = "{\"text\":\"" + text + "\",\"n\":1}";
  shell_->events().emit("test-event", payload);
  shell_->events().emit("Bad Name", "{}");
  ASSERT_TRUE(pump_until([&] { return run_js(view(), "return window.__got.length;") == "1"; }));
  EXPECT_EQ(run_js(view(),
                   "return window.__got[0].text === 'a\\u2028b\\u2029c</script><script>"
                   "window.__pwned=1</script>\\'\"' && window.__got[0].n === 1;"),
            "true");
  EXPECT_EQ(run_js(view(), "return typeof window.__pwned;"), "\"undefined\"");
}

TEST_F(WindowTest, PolicyBlocksInlineScriptOwnOriginFetchAndRemoteImage) {
  // Each check waits for its violation report; the page's fallback timer
  // only ends a wait whose report never comes.
  EXPECT_EQ(
      run_js(view(),
             "return await new Promise(resolve => {"
             "  document.addEventListener('securitypolicyviolation', e => "
             "resolve(e.violatedDirective), { once: true });"
             "  const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
             "  document.head.appendChild(s);"
             "  setTimeout(() => resolve(window.__inline === 1 ? 'ran' : 'silent'), 15000);"
             "});"),
      "\"script-src-elem\"");
  EXPECT_EQ(run_js(view(), "return typeof window.__inline;"), "\"undefined\"");
  EXPECT_EQ(
      run_js(view(),
             "return await new Promise(resolve => {"
             "  document.addEventListener('securitypolicyviolation', e => "
             "resolve(e.violatedDirective), { once: true });"
             "  fetch('corvale://localhost/index.html').then(() => resolve('loaded'), () => {});"
             "  setTimeout(() => resolve('silent'), 15000);"
             "});"),
      "\"connect-src\"");
  EXPECT_EQ(run_js(view(),
                   "return await new Promise(resolve => {"
                   "  document.addEventListener('securitypolicyviolation', e => "
                   "resolve(e.violatedDirective), { once: true });"
                   "  const i = new Image(); i.onload = () => resolve('loaded'); i.src = "
                   "'https://example.com/x.png';"
                   "  setTimeout(() => resolve('silent'), 15000);"
                   "});"),
            "\"img-src\"");
}

// The navigation requests the view was asked to decide on, seen before any
// handler answers them.
struct PolicyRequests {
  std::vector<std::string> uris;
  gulong hook = 0;
  PolicyRequests() {
    hook = g_signal_add_emission_hook(
        g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
        [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
          auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
          if (g_value_get_enum(&params[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            static_cast<PolicyRequests*>(data)->uris.emplace_back(uri ? uri : "");
          }
          return TRUE;
        },
        this, nullptr);
  }
  ~PolicyRequests() {
    g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), hook);
  }
  bool saw(const std::string& uri) const {
    return std::find(uris.begin(), uris.end(), uri) != uris.end();
  }
};

TEST_F(WindowTest, NavigationAwayAndNewWindowsAreRefused) {
  PolicyRequests requests;
  run_js(view(), "setTimeout(() => { location.href = 'https://example.com/'; }, 0); return true;");
  EXPECT_TRUE(pump_until([&] { return requests.saw("https://example.com/"); }));
  // WebKit itself refuses a file address from this page before asking the
  // view, so a second refused navigation, started after it, shows when the
  // first one has been dealt with.
  run_js(view(),
         "setTimeout(() => { location.href = 'file:///etc/passwd';"
         " setTimeout(() => { location.href = 'https://example.com/next'; }, 0); }, 0);"
         " return true;");
  EXPECT_TRUE(pump_until([&] { return requests.saw("https://example.com/next"); }));
  // A round trip to the page lets a navigation that was let through start
  // before the address is read.
  EXPECT_EQ(run_js(view(), "return location.href;"), "\"corvale://localhost/index.html\"");
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "corvale://localhost/index.html");
  EXPECT_EQ(run_js(view(), "return window.open('corvale://localhost/index.html') === null;"),
            "true");
  EXPECT_EQ(run_js(view(), "return !!window.__CORVALE_SHELL__;"), "true");
}

// (Minimizing needs a window manager, which Xvfb has not; the decision for a
// minimized window is covered by TrayToggleTest.)
TEST_F(WindowTest, TrayItemHidesAndRestoresTheWindow) {
  GtkWidget* window = GTK_WIDGET(shell_->gtk_window());
  ASSERT_TRUE(gtk_widget_get_visible(window));
  shell_->toggle_main_window();
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(window); }));
  shell_->toggle_main_window();
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(window); }));
  // The page keeps working after being hidden and shown.
  EXPECT_EQ(run_js(view(), "return !!document.querySelector('.app-title');"), "true");
}

// A message posted straight to the handler, without the bridge's frame
// token (as a sub-frame would have to), is refused.
TEST_F(WindowTest, MessagesWithoutTheBridgeTokenAreRefused) {
  EXPECT_EQ(run_js(view(),
                   "return await window.webkit.messageHandlers.corvale.postMessage("
                   "JSON.stringify({ cmd: 'plugin:window|set_title', args: { value: 'x' } }));"),
            "\"{\\\"ok\\\":false,\\\"error\\\":\\\"ipc_forbidden\\\"}\"");
  EXPECT_STRNE(gtk_window_get_title(shell_->gtk_window()), "x");
}

// Writes the visible page as a PNG into the test output folder; false
// when no snapshot came.
bool save_snapshot(WebKitWebView* view, const std::string& name) {
  struct Wait {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* wait = new Wait;  // left to a late callback after a time-out
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        w->done = true;
      },
      wait);
  if (!pump_until([&] { return wait->done; })) return false;
  std::unique_ptr<Wait> done(wait);
  if (!wait->surface) return false;
  bool wide = cairo_image_surface_get_width(wait->surface) >= 720;
  std::string out = std::string(CORVALE_TEST_OUTPUT_DIR) + "/" + name;
  bool written = cairo_surface_write_to_png(wait->surface, out.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(wait->surface);
  return wide && written;
}

TEST_F(WindowTest, ScreenshotShowsThePage) { EXPECT_TRUE(save_snapshot(view(), "shell-window.png")); }

// The page's font lists come without the families fontconfig lacks, and
// text set in them lays out as in the page's own lists: every family left
// out was one WebKit skipped (also -apple-system and BlinkMacSystemFont,
// which WebKitGTK asks fontconfig for as plain names).
TEST_F(WindowTest, FontListsLeaveOutMissingFamiliesAndDrawTheSame) {
  std::string result = run_js(view(), R"(
    const own = {};
    for (const sheet of document.styleSheets)
      for (const rule of sheet.cssRules)
        if (rule.selectorText === ':root')
          for (const name of ['--font-ko', '--font-ja', '--font-zh-hans', '--font-zh-hant'])
            if (rule.style.getPropertyValue(name)) own[name] = rule.style.getPropertyValue(name);
    const text = 'Quillory 라이브러리 作品 ライブラリ 作品库 作品庫 0123';
    const width = (family) => {
      const span = document.createElement('span');
      span.textContent = text;
      span.style.fontFamily = family;
      span.style.whiteSpace = 'nowrap';
      document.body.appendChild(span);
      const w = span.getBoundingClientRect().width;
      span.remove();
      return w;
    };
    const drawn = [], differ = [], given = [];
    for (const [name, value] of Object.entries(own)) {
      const a = width(value), b = width('var(' + name + ')');
      if (a > 100) drawn.push(name);
      if (a !== b) differ.push(name + ': ' + a + ' / ' + b);
      given.push(getComputedStyle(document.documentElement).getPropertyValue(name).trim());
    }
    return { body: getComputedStyle(document.body).fontFamily, drawn, differ, given: given.join(' | '),
             title: !!document.querySelector('.app-title') };
  )");
  // This machine has Debian's Noto CJK fonts (fonts-noto-cjk) and none of
  // the other systems' families.
  EXPECT_NE(result.find(R"("body":"\"Noto Sans CJK KR\", sans-serif")"), std::string::npos)
      << result;
  EXPECT_NE(result.find(R"("drawn":["--font-ko","--font-ja","--font-zh-hans","--font-zh-hant"])"),
            std::string::npos)
      << result;
  EXPECT_NE(result.find(R"("differ":[])"), std::string::npos) << result;
  EXPECT_EQ(result.find("SF Pro Text"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("title":true)"), std::string::npos) << result;
}

// Answers the first file chooser dialog that appears: picks `folder` and
// accepts, or cancels when `folder` is empty.
struct ChooserAnswer {
  std::string folder;
  bool folder_set = false;  // asked the chooser to select it
  bool answered = false;
  GThread* dialog_thread = nullptr;  // where the dialog was found
};

gboolean answer_chooser(gpointer data) {
  auto* answer = static_cast<ChooserAnswer*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data)))
      continue;
    GtkWidget* dialog = GTK_WIDGET(it->data);
    answer->dialog_thread = g_thread_self();
    if (!answer->folder.empty()) {
      // The folder list loads asynchronously: select the folder, then
      // accept on a later tick once the chooser reports it as the choice.
      if (!answer->folder_set) {
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), answer->folder.c_str());
        answer->folder_set = true;
      }
      char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      bool selected = chosen && answer->folder == chosen;
      g_free(chosen);
      if (!selected) break;
    }
    gtk_dialog_response(GTK_DIALOG(dialog),
                        answer->folder.empty() ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
    answer->answered = true;
  }
  g_list_free(windows);
  return answer->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// On the empty library's page: adds `folder` through the folder picker, as
// a user does, and waits until a work card shows.
bool WindowTest::add_library_through_picker(const std::string& folder) {
  WebKitWebView* page = view();
  if (!pump_until([&] {
        return run_js(page, "return !!document.querySelector('.empty-actions .is-primary');") ==
               "true";
      }))
    return false;
  ChooserAnswer answer;
  answer.folder = folder;
  guint answering = g_timeout_add(300, answer_chooser, &answer);
  run_js(page, "document.querySelector('.empty-actions .is-primary').click(); return true;");
  bool shown = pump_until([&] {
    return run_js(page, "return !!document.querySelector('.work-card .card-open');") == "true";
  });
  if (!answer.answered) g_source_remove(answering);
  return answer.answered && shown;
}

// A command task asks for a folder from another thread; the picker runs on
// the interface thread and the answer travels back.
TEST_F(WindowTest, FolderPickerFromACommandThread) {
  GThread* interface_thread = g_thread_self();
  for (bool accept : {false, true}) {
    ChooserAnswer answer;
    if (accept) {
      answer.folder = *root_ + "/picked";
      g_mkdir_with_parents(answer.folder.c_str(), 0700);
    }
    guint answering = g_timeout_add(300, answer_chooser, &answer);
    std::optional<std::vector<std::string>> picked;
    std::mutex mu;
    std::thread task([&] {
      auto r = shell_->file_picker().choose_folders("폴더 선택", false);
      std::lock_guard lock(mu);
      picked = std::move(r);
    });
    bool done = pump_until([&] {
      std::lock_guard lock(mu);
      return picked.has_value();
    });
    if (!done) g_idle_add([](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    task.join();
    if (!answer.answered) g_source_remove(answering);  // it points into this frame
    ASSERT_TRUE(done);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.dialog_thread, interface_thread);
    if (accept) {
      ASSERT_EQ(picked->size(), 1u);
      EXPECT_EQ((*picked)[0], answer.folder);
    } else {
      EXPECT_TRUE(picked->empty());
    }
  }
}

// The page over the real command layer and a fresh catalogue: the mounted
// shell reads the roots and the snapshot through the dispatcher.
// A page loaded before the backend exists waits for it: nothing of the page
// is in the view until set_backend, then it loads, reaches the backend and
// admits the backend's media origin. A shell closed while its page waits
// answers the waiting request and goes away cleanly.
TEST_F(WindowTest, APageLoadedBeforeTheBackendWaitsForIt) {
  ShellOptions options;
  options.web_data_dir = *root_ + "/early/data/webkit";
  options.web_cache_dir = *root_ + "/early/cache/webkit";
  options.developer_tools = false;
  {
    auto closed = DesktopShell::create(options);
    ASSERT_TRUE(closed.ok()) << closed.error().message;
    (*closed)->load_page_for_backend();
    bool started = false;
    g_signal_connect(
        (*closed)->web_view(), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          if (event == WEBKIT_LOAD_STARTED) *static_cast<bool*>(data) = true;
        }),
        &started);
    ASSERT_TRUE(pump_until([&] { return started; }));
  }

  auto made = DesktopShell::create(options);
  ASSERT_TRUE(made.ok()) << made.error().message;
  std::unique_ptr<DesktopShell> early = std::move(made).value();
  struct Seen {
    bool started = false;
    bool committed = false;
  } seen;
  g_signal_connect(early->web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* s = static_cast<Seen*>(data);
                     if (event == WEBKIT_LOAD_STARTED) s->started = true;
                     if (event == WEBKIT_LOAD_COMMITTED) s->committed = true;
                   }),
                   &seen);
  early->load_page_for_backend();
  early->show();
  ASSERT_TRUE(pump_until([&] { return seen.started; }));
  // The view goes on working while the page waits, and holds none of it.
  for (int turn = 0; turn < 3; ++turn)
    EXPECT_EQ(run_js(early->web_view(), "return !!document.querySelector('.app-title');"),
              "false");
  EXPECT_FALSE(seen.committed);

  Recorder recorder;
  DesktopBackend backend;
  backend.media_origin = "http://127.0.0.1:4321";
  backend.dispatcher = [&recorder](CommandCall call, CommandReply) {
    recorder.add(call.name);
    return false;
  };
  early->set_backend(std::move(backend));
  ASSERT_TRUE(pump_until([&] {
    return run_js(early->web_view(),
                  "return document.readyState === 'complete' && "
                  "!!document.querySelector('.app-title');") == "true";
  }));
  EXPECT_TRUE(pump_until([&] { return recorder.saw("scan_snapshot"); }));
  // The backend's media origin is admitted (the image fails to load, no
  // policy report), another port is not.
  const std::string image_check =
      "return await new Promise(resolve => {"
      "  document.addEventListener('securitypolicyviolation', e => "
      "resolve(e.violatedDirective), { once: true });"
      "  const i = new Image(); i.onerror = () => setTimeout(() => resolve('admitted'), 500);"
      "  i.src = '%s/cover.png';"
      "  setTimeout(() => resolve('silent'), 15000);"
      "});";
  auto check = [&](const std::string& origin) {
    std::string body = image_check;
    body.replace(body.find("%s"), 2, origin);
    return run_js(early->web_view(), body);
  };
  EXPECT_EQ(check("http://127.0.0.1:4321"), "\"admitted\"");
  EXPECT_EQ(check("http://127.0.0.1:4322"), "\"img-src\"");
  early->set_backend({});
}

// The desktop's start: set-up runs beside the loop while the page waits for
// the backend. Meanwhile the window's loop answers: the page's navigation
// starts and the view runs a script handed over from the set-up's thread;
// the page itself stays held. Once set-up is over and the backend is set,
// the page loads and reaches it.
TEST_F(WindowTest, SetUpBesideTheLoopLeavesTheWindowAnswering) {
  ShellOptions options;
  options.web_data_dir = *root_ + "/beside/data/webkit";
  options.web_cache_dir = *root_ + "/beside/cache/webkit";
  options.developer_tools = false;
  auto made = DesktopShell::create(options);
  ASSERT_TRUE(made.ok()) << made.error().message;
  std::unique_ptr<DesktopShell> shell = std::move(made).value();
  std::atomic<bool> started{false};
  g_signal_connect(shell->web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_STARTED)
                       static_cast<std::atomic<bool>*>(data)->store(true);
                   }),
                   &started);
  shell->load_page_for_backend();

  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> text;
  };
  // Shared: after a time-out the script's answer may still come.
  auto answer = std::make_shared<Answer>();
  bool saw_start = false;
  bool saw_answer = false;
  run_beside_loop([&] {
    // Both waits end only when the interface thread's loop runs meanwhile;
    // their limits only keep a fault from hanging the suite.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    saw_start = started.load();
    run_on_interface_thread([&shell, answer] {
      auto* held = new std::shared_ptr<Answer>(answer);
      webkit_web_view_call_async_javascript_function(
          shell->web_view(), "return !!document.querySelector('.app-title');", -1, nullptr, nullptr,
          nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> a(static_cast<std::shared_ptr<Answer>*>(data));
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr);
            std::string text = "error";
            if (value) {
              char* json = jsc_value_to_json(value, 0);
              text = json ? json : "null";
              g_free(json);
              g_object_unref(value);
            }
            std::lock_guard lock((*a)->mu);
            (*a)->text = std::move(text);
            (*a)->cv.notify_one();
          },
          held);
    });
    std::unique_lock lock(answer->mu);
    saw_answer = answer->cv.wait_until(lock, end, [&] { return answer->text.has_value(); });
  });
  EXPECT_TRUE(saw_start);
  ASSERT_TRUE(saw_answer);
  EXPECT_EQ(*answer->text, "false");  // the page is still held

  Recorder recorder;
  DesktopBackend backend;
  backend.dispatcher = [&recorder](CommandCall call, CommandReply) {
    recorder.add(call.name);
    return false;
  };
  shell->set_backend(std::move(backend));
  shell->show();
  ASSERT_TRUE(pump_until([&] {
    return run_js(shell->web_view(),
                  "return document.readyState === 'complete' && "
                  "!!document.querySelector('.app-title');") == "true";
  }));
  EXPECT_TRUE(pump_until([&] { return recorder.saw("scan_snapshot"); }));
  shell->set_backend({});
}

TEST_F(WindowTest, RealCommandLayerAnswersTheSnapshot) {
  SetupEnvironment env;
  env.data_dir = *root_ + "/real/com.quillory.organizer";
  env.resource_dir = *root_ + "/real/res";
  std::vector<std::string> log;
  DesktopCommandLayer layer = desktop_command_layer();
  auto outcome = run_desktop_setup(env, layer.backend, layer.services, shell_->events(),
                                   [&](const std::string& l) { log.push_back(l); });
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  ASSERT_FALSE(outcome->already_running);
  // One line for each service not built into this version.
  size_t not_built = 0;
  for (const auto& service : layer.services) not_built += service.start ? 0 : 1;
  EXPECT_EQ(log.size(), not_built);
  shell_->set_backend(outcome->backend);
  ASSERT_TRUE(reload_page());
  // A fresh catalogue: the empty library's first screen.
  EXPECT_TRUE(pump_until([&] {
    return run_js(view(), "return !!document.querySelector('.empty-state');") == "true";
  }));
  EXPECT_EQ(run_js(view(),
                   "const p = await window.__CORVALE_SHELL__.invoke('scan_snapshot', {});"
                   " return Object.keys(p).join(',');"),
            "\"sequence,generation,status,root_id,discovered,indexed,pending,queued_roots,notice,"
            "intake,skipped,error,analysis_error,probed,probe_total\"");
  EXPECT_EQ(
      run_js(view(),
             "try { await window.__CORVALE_SHELL__.invoke('Scan_snapshot', {}); return 'ok'; }"
             " catch (e) { return String(e); }"),
      "\"Command Scan_snapshot not found\"");
  shell_->set_backend({});
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}

// The whole interface over the real command layer: a library of 2,000
// files chosen through the empty state's folder picker is scanned, and the
// works grid shows its folders without a reload; a folder dropped while
// adding is selected as the new root; the language and the picked works
// survive a reload of the page.
TEST_F(WindowTest, RealLibraryAppearsInTheGridWithoutAReload) {
  SetupEnvironment env;
  env.data_dir = *root_ + "/full/com.quillory.organizer";
  env.resource_dir = *root_ + "/full/res";
  env.file_picker = &shell_->file_picker();
  std::string library = *root_ + "/full/library";
  for (int folder = 0; folder < 100; ++folder) {
    std::string dir = library + "/Work " + std::to_string(folder + 1);
    g_mkdir_with_parents(dir.c_str(), 0700);
    for (int track = 0; track < 20; ++track) {
      std::string name = dir + "/" + std::to_string(track + 1) + ".mp3";
      std::string body = "track " + std::to_string(folder) + "/" + std::to_string(track);
      ASSERT_TRUE(g_file_set_contents(name.c_str(), body.data(), static_cast<gssize>(body.size()),
                                      nullptr));
    }
  }
  std::vector<std::string> log;
  DesktopCommandLayer layer = desktop_command_layer();
  auto outcome = run_desktop_setup(env, layer.backend, layer.services, shell_->events(),
                                   [&](const std::string& l) { log.push_back(l); });
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  shell_->set_backend(outcome->backend);
  ASSERT_TRUE(reload_page());
  ASSERT_TRUE(add_library_through_picker(library));
  EXPECT_TRUE(pump_until([&] {
    return run_js(view(),
                  "return /\\b100\\b/.test(document.querySelector('.header-count')?.textContent"
                  " ?? '');") == "true";
  }));
  EXPECT_EQ(run_js(view(), "return !!document.querySelector('.side .root-row');"), "true");
  EXPECT_TRUE(save_snapshot(view(), "shell-library.png"));

  // A folder dropped onto the window while adding becomes a new root: it is
  // selected as soon as the backend lists it, and its work shows once its
  // scan ends, without a reload.
  std::string dropped = *root_ + "/full/Dropped Voices";
  std::string dropped_work = dropped + "/Night Walk";
  g_mkdir_with_parents(dropped_work.c_str(), 0700);
  for (int track = 0; track < 3; ++track) {
    std::string name = dropped_work + "/" + std::to_string(track + 1) + ".mp3";
    std::string body = "dropped " + std::to_string(track);
    ASSERT_TRUE(g_file_set_contents(name.c_str(), body.data(), static_cast<gssize>(body.size()),
                                    nullptr));
  }
  run_js(view(), "document.querySelector('.side-add').click(); return true;");
  ASSERT_TRUE(pump_until(
      [&] { return run_js(view(), "return !!document.querySelector('.empty-state');") == "true"; }));
  shell_->drop_paths({dropped});
  EXPECT_TRUE(pump_until([&] {
    return run_js(view(),
                  "return (document.querySelector('.header-title')?.textContent ?? '')"
                  ".includes('Dropped Voices');") == "true";
  }));
  EXPECT_TRUE(pump_until([&] {
    return run_js(view(),
                  "const cards = document.querySelectorAll('.work-card');"
                  " return cards.length === 1 && cards[0].textContent.includes('Night Walk');") ==
           "true";
  }));
  EXPECT_TRUE(save_snapshot(view(), "shell-dropped-root.png"));

  // Language and picks are kept by the web view's storage.
  run_js(view(),
         "localStorage.setItem('ui.locale', 'ja');"
         " localStorage.setItem('qy.workPicks.v1', JSON.stringify([1, 2])); return true;");
  ASSERT_TRUE(reload_page());
  EXPECT_TRUE(pump_until(
      [&] { return run_js(view(), "return document.documentElement.lang;") == "\"ja\""; }));
  // The picked works show in the selection bar again.
  EXPECT_TRUE(pump_until(
      [&] { return run_js(view(), "return !!document.querySelector('.selection-bar');") == "true"; }));
  run_js(view(), "localStorage.removeItem('ui.locale'); localStorage.removeItem('qy.workPicks.v1');"
                 " return true;");
  shell_->set_backend({});
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}

// A window manager on the test's display for the cases that need one: plain
// Xvfb has none, and without one nobody grants a window's full-screen
// request. Stopped when the case ends.
struct WindowManager {
  GPid pid = 0;
  WindowManager() = default;
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() {
    if (pid == 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
  }
  // True once the manager announces itself on the root window.
  bool start() {
    gchar* argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"), nullptr};
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                          G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, nullptr)) {
      pid = 0;
      return false;
    }
    bool up = pump_until(
        [] {
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          GdkAtom type = GDK_NONE;
          gint format = 0, length = 0;
          guchar* data = nullptr;
          bool found = gdk_property_get(gdk_get_default_root_window(),
                                        gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK"),
                                        GDK_NONE, 0, 1, FALSE, &type, &format, &length, &data) &&
                       length > 0;
          g_free(data);
          G_GNUC_END_IGNORE_DEPRECATIONS
          return found;
        },
        std::chrono::seconds(20));
    // Give it a moment to take over the windows already shown.
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    return up;
  }
};

// The viewer asks the window for full screen: a double-click on the cover
// of a work in Theater mode enters it, a second one leaves it.
TEST_F(WindowTest, DoubleClickOnTheCoverInTheaterModeTogglesFullScreen) {
  DesktopBackend backend;
  backend.dispatcher = [](CommandCall call, CommandReply reply) {
    const std::string& name = call.name;
    if (name == "list_roots") {
      reply.ok(R"([{"id":1,"name":"Voices","available":true,"group_id":null,"depth":0}])");
    } else if (name == "scan_snapshot") {
      reply.ok(R"({"sequence":1,"generation":1,"status":"idle","root_id":null,"discovered":0,)"
               R"("indexed":0,"pending":0,"queued_roots":[],"notice":null,"intake":null,)"
               R"("skipped":0,"error":null,"analysis_error":null})");
    } else if (name == "list_works") {
      reply.ok(R"({"items":[{"id":1,"title":"Night","cover_id":null,"track_count":0}],)"
               R"("total":1,"next_offset":null})");
    } else if (name == "list_tracks" || name == "list_track_ids") {
      reply.ok("[]");
    } else {
      return false;
    }
    return true;
  };
  shell_->set_backend(std::move(backend));
  WindowManager manager;
  ASSERT_TRUE(manager.start()) << "openbox did not start: run scripts/setup.sh";
  run_js(view(), "localStorage.setItem('viewer.mode', 'theater'); return true;");
  ASSERT_TRUE(reload_page());
  ASSERT_TRUE(pump_until(
      [&] { return run_js(view(), "return !!document.querySelector('.work-card');") == "true"; }));
  run_js(view(), "document.querySelector('.work-card .card-open').click(); return true;");
  ASSERT_TRUE(pump_until([&] {
    return run_js(view(), "return !!document.querySelector('.mode-theater .viewer-cover');") ==
           "true";
  }));
  const std::string double_click =
      "document.querySelector('.viewer-cover').dispatchEvent("
      "new MouseEvent('dblclick', { bubbles: true })); return true;";
  auto fullscreen = [] {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(shell_->gtk_window()));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  };
  run_js(view(), double_click);
  EXPECT_TRUE(pump_until(fullscreen, std::chrono::seconds(20)));
  run_js(view(), double_click);
  EXPECT_TRUE(pump_until([&] { return !fullscreen(); }, std::chrono::seconds(20)));
  run_js(view(), "localStorage.removeItem('viewer.mode'); return true;");
}


// Runs `ffmpeg -nostdin -v error -y <args>`; true when it exits 0.
bool ffmpeg(std::vector<std::string> args) {
  tools::RunSpec spec;
  spec.program = "ffmpeg";
  spec.args = {"-nostdin", "-v", "error", "-y"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.times.deadline = std::chrono::minutes(2);
  auto run = tools::run_to_end(spec);
  return run.ok() && run->status.success();
}


// The media path of the desktop over a listener of the test's own: the
// gate and the responder over a registry, recording the Range values that
// reach the listener.
struct MediaBackend {
  std::unique_ptr<MediaListener> listener;
  std::shared_ptr<commands::playback::AssetRegistry> registry;
  std::shared_ptr<commands::MediaGate> gate = commands::new_media_gate();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> ranges = std::make_shared<std::vector<std::string>>();

  bool start(MediaListenerOptions options = {}) {
    auto made = MediaListener::start(options);
    if (!made.ok()) return false;
    listener = std::move(made).value();
    registry = std::make_shared<commands::playback::AssetRegistry>(listener->origin());
    listener->set_service([mu = mu, ranges = ranges, registry = registry, gate = gate](
                              HttpRequestHead request, MediaRespond respond) {
      {
        std::lock_guard lock(*mu);
        for (std::string_view v : header_values(request, "Range")) ranges->emplace_back(v);
      }
      commands::MediaRequest forwarded{request.method, request.target, request.headers};
      commands::serve_gated_media_request(
          gate, std::move(forwarded),
          commands::MediaReply([respond](commands::MediaResponse r) {
            respond(MediaResponse{r.status, std::move(r.headers), std::move(r.body),
                                  std::move(r.file), {}});
          }),
          [registry](const commands::MediaRequest& r) {
            return commands::playback::serve_media_request(*registry, r);
          });
    });
    return true;
  }
  // Registers the file; its URL, or empty. Forgets the recorded ranges.
  std::string add(const std::string& path, const std::string& kind) {
    auto stamp = scan::stat_file_stamp(path);
    if (!stamp.ok()) return {};
    auto asset = commands::playback::register_asset(
        *registry, std::nullopt, path, *stamp,
        std::string(commands::playback::playback_mime(path, kind)), kind);
    std::lock_guard lock(*mu);
    ranges->clear();
    return asset.ok() ? asset->url : std::string();
  }
  // An open-ended range from past the start reached the listener.
  bool saw_open_ended_seek() {
    std::lock_guard lock(*mu);
    for (const std::string& r : *ranges)
      if (r.starts_with("bytes=") && r.ends_with("-") && r != "bytes=0-") return true;
    return false;
  }
};

// Plays the element, seeks to `target` (a script expression over `el`) and
// waits until it has played `past` seconds beyond it: "played", or the error.
std::string play_and_seek_script(const std::string& kind, const std::string& url,
                                 const std::string& target, int past) {
  return "const el = document.createElement('" + kind + "');"
         "el.muted = true; el.src = '" + url + "'; document.body.appendChild(el);"
         "const wait = (ok, ms) => new Promise((resolve, reject) => {"
         "  const t0 = performance.now();"
         "  const tick = () => { if (ok()) resolve();"
         "    else if (el.error) reject(new Error('error ' + el.error.code + ' ' + el.error.message));"
         "    else if (performance.now() - t0 > ms) reject(new Error('stuck at ' + el.currentTime));"
         "    else setTimeout(tick, 50); };"
         "  tick(); });"
         "try {"
         "  await el.play();"
         "  await wait(() => el.currentTime > 0.3, 20000);"
         "  const to = " + target + "; el.currentTime = to;"
         "  await wait(() => !el.seeking && el.currentTime >= to + " + std::to_string(past) + ", 25000);"
         "  return 'played';"
         "} catch (e) { return String(e); } finally { el.pause(); el.remove(); }";
}

// Media files made with ffmpeg play in the page's <audio> and <video>
// elements from the loopback listener, through the gate and the responder:
// each starts, is sought to the middle (an open-ended range request reaches
// the listener, FLAC aside) and plays on two seconds past that point.
TEST_F(WindowTest, MediaElementsPlayAndSeekFromTheListener) {
#if defined(__SANITIZE_ADDRESS__)
  // Tearing down a page that played media destroys JavaScriptCore objects
  // whose shared counts resolve to this binary's instrumented copy of a
  // libstdc++ routine, and the undefined-behaviour checker then rejects
  // JavaScriptCore's own vtables. Nothing of ours is involved; the normal
  // build runs this test.
  GTEST_SKIP() << "JavaScriptCore's objects trip the sanitizer's type check";
#endif
  const std::string dir = *root_ + "/media";
  g_mkdir_with_parents(dir.c_str(), 0700);
  // A minute of noise each (little to compress), sent at 256 KiB/s: the
  // middle has not arrived when the element seeks there, so the seek must
  // ask for a new range.
  const std::vector<std::string> tone = {"-f", "lavfi", "-i",
                                         "anoisesrc=d=60:c=pink:r=44100:a=0.1"};
  const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                            "testsrc=size=160x120:rate=25:duration=60"};
  struct Clip {
    std::string name, kind;
    std::vector<std::string> codecs;
  };
  const std::vector<Clip> clips = {
      {"a.mp3", "audio", {"-c:a", "libmp3lame", "-b:a", "320k"}},
      {"a.m4a", "audio", {"-c:a", "aac", "-b:a", "256k"}},
      {"a.flac", "audio", {}},
      {"a.opus", "audio", {"-c:a", "libopus", "-b:a", "256k"}},
      {"a.ogg", "audio", {"-c:a", "libvorbis", "-q:a", "10"}},
      {"a.wav", "audio", {}},
      {"v.mp4", "video", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
      {"v.mkv", "video", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libopus"}},
  };
  for (const Clip& clip : clips) {
    std::vector<std::string> args = clip.kind == "video" ? picture : std::vector<std::string>{};
    args.insert(args.end(), tone.begin(), tone.end());
    args.insert(args.end(), clip.codecs.begin(), clip.codecs.end());
    args.push_back(dir + "/" + clip.name);
    ASSERT_TRUE(ffmpeg(args)) << clip.name;
  }

  MediaListenerOptions paced;
  paced.max_send_rate = 262'144;
  MediaBackend media;
  ASSERT_TRUE(media.start(paced));
  DesktopBackend backend;
  backend.media_origin = media.listener->origin();
  shell_->set_backend(std::move(backend));
  ASSERT_TRUE(reload_page());

  for (const Clip& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::string path = dir + "/" + clip.name;
    const std::string url = media.add(path, clip.kind);
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(run_js(view(), play_and_seek_script(clip.kind, url, "el.duration / 2", 2)),
              "\"played\"");
    // GStreamer's FLAC parser may keep reading on from where it is instead
    // of asking for a new range; the seek itself is checked by "played".
    if (clip.name != "a.flac") {
      EXPECT_TRUE(media.saw_open_ended_seek());
    }
  }
  shell_->set_backend({});
  media.listener->stop();
}

// A 28 MB video sent at 2.5 MiB/s, sought far past what has arrived,
// resumes from a new open-ended range.
TEST_F(WindowTest, ThrottledVideoResumesAfterASeekPastTheBuffer) {
#if defined(__SANITIZE_ADDRESS__)
  // Tearing down a page that played media destroys JavaScriptCore objects
  // whose shared counts resolve to this binary's instrumented copy of a
  // libstdc++ routine, and the undefined-behaviour checker then rejects
  // JavaScriptCore's own vtables. Nothing of ours is involved; the normal
  // build runs this test.
  GTEST_SKIP() << "JavaScriptCore's objects trip the sanitizer's type check";
#endif
  const std::string dir = *root_ + "/slow";
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string path = dir + "/slow.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=60", "-f",
                      "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libx264",
                      "-preset", "ultrafast", "-b:v", "3600k", "-minrate", "3600k", "-maxrate",
                      "3600k", "-bufsize", "1M", "-x264-params", "nal-hrd=cbr", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", path}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 25'000'000);
  MediaListenerOptions slow;
  slow.max_send_rate = 2'621'440;
  MediaBackend media;
  ASSERT_TRUE(media.start(slow));
  DesktopBackend backend;
  backend.media_origin = media.listener->origin();
  shell_->set_backend(std::move(backend));
  ASSERT_TRUE(reload_page());
  const std::string url = media.add(path, "video");
  EXPECT_EQ(run_js(view(), play_and_seek_script("video", url, "el.duration * 0.8", 1)),
            "\"played\"");
  EXPECT_TRUE(media.saw_open_ended_seek());
  shell_->set_backend({});
  media.listener->stop();
}

// Page helpers of the viewer case: where an element lies, whether it is the
// one hit at its centre, and the contrast of text against its ground.
constexpr const char* kPageGeometry = R"JS(
  const box = (el) => el ? el.getBoundingClientRect() : null;
  // Inside the window and not covered: the element (or a child) is what a
  // click at its centre reaches.
  const reachable = (el) => {
    const r = box(el);
    if (!r || r.width < 4 || r.height < 4) return false;
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return false;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === el || el.contains(hit));
  };
  const parse = (c) => {
    const m = /rgba?\(([^)]+)\)/.exec(c);
    if (!m) return null;
    const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const lum = ({ r, g, b }) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ground = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0.99) return c;
    }
    return { r: 255, g: 255, b: 255, a: 1 };
  };
  const contrast = (el) => {
    const a = lum(parse(getComputedStyle(el).color)), b = lum(ground(el));
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  };
  // The lowest contrast of the texts under `root` (every element with text
  // of its own).
  const lowest = (root) => {
    let low = 99;
    for (const el of [root, ...root.querySelectorAll('*')]) {
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (own) low = Math.min(low, contrast(el));
    }
    return Math.round(low * 100) / 100;
  };
)JS";

// The media viewer over a generated library, through the real command
// layer, in a 1024 px wide window: with the speech-pack question shown the
// header keeps the work's title, View and Close in sight; Work info opens
// over the player; the View pop-over and the subtitle gear's hint read at
// 4.5:1 or better in the Standard, Theater and Sleep views.
TEST_F(WindowTest, TheViewerHeaderWorkInfoAndPopOversReadInA1024PxWindow) {
  SetupEnvironment env;
  env.data_dir = *root_ + "/viewer/com.quillory.organizer";
  env.resource_dir = *root_ + "/viewer/res";
  env.file_picker = &shell_->file_picker();
  const std::string library = *root_ + "/viewer/library";
  const std::string work =
      library + "/A long work title that has to stay in sight beside the header actions";
  g_mkdir_with_parents(work.c_str(), 0700);
  for (int track = 1; track <= 3; ++track) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "libmp3lame",
                        work + "/0" + std::to_string(track) + " Track.mp3"}));
  }
  DesktopCommandLayer layer = desktop_command_layer();
  auto outcome = run_desktop_setup(env, layer.backend, layer.services, shell_->events(),
                                   [](const std::string&) {});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  shell_->set_backend(outcome->backend);
  run_js(view(), "localStorage.removeItem('viewer.mode'); return true;");
  ASSERT_TRUE(reload_page());
  ASSERT_TRUE(add_library_through_picker(library));

  gtk_window_resize(shell_->gtk_window(), 1024, 768);
  ASSERT_TRUE(pump_until([&] { return run_js(view(), "return innerWidth;") == "1024"; },
                         std::chrono::seconds(20)));
  run_js(view(), "document.querySelector('.work-card .card-open').click(); return true;");
  ASSERT_TRUE(pump_until([&] {
    return run_js(view(), "return !!document.querySelector('.viewer-header .work-info-button');") ==
           "true";
  }));
  // Subtitles asked for: without a recogniser the tracks wait for the speech
  // pack, whose install asks first.
  ASSERT_TRUE(pump_until([&] {
    return run_js(view(),
                  "const make = document.querySelector('.viewer-header .work-subtitles-make');"
                  " if (make) make.click();"
                  " return !!document.querySelector('.viewer-header .speech-wait button');") ==
           "true";
  }));
  run_js(view(),
         "document.querySelector('.viewer-header .speech-wait button').click(); return true;");
  ASSERT_TRUE(pump_until([&] {
    return run_js(view(), "return !!document.querySelector('.viewer-header .pack-ask');") == "true";
  }));
  const std::string header_check = std::string(kPageGeometry) + R"JS(
    const header = document.querySelector('.viewer-header');
    const title = header.querySelector('h2');
    const close = header.querySelector('.viewer-actions > button:last-of-type');
    const viewButton = header.querySelector('.viewer-view > button');
    const ask = [...header.querySelectorAll('.pack-ask button')];
    return [reachable(title) && box(title).width > 120, reachable(close), reachable(viewButton),
            ask.length === 2 && ask.every(reachable)
              && ask.every((b) => b.scrollWidth <= b.clientWidth + 1)];
  )JS";
  EXPECT_EQ(run_js(view(), header_check), "[true,true,true,true]");
  EXPECT_TRUE(save_snapshot(view(), "viewer-header-1024.png"));

  // Work info from the header opens over the player.
  run_js(view(),
         "document.querySelector('.viewer-header .work-info-button').click(); return true;");
  ASSERT_TRUE(pump_until([&] {
    return run_js(view(), "return !!document.querySelector('.work-info h2');") == "true";
  }));
  EXPECT_EQ(run_js(view(), std::string(kPageGeometry) +
                               "return reachable(document.querySelector('.work-info h2'));"),
            "true");
  EXPECT_TRUE(save_snapshot(view(), "viewer-work-info.png"));
  run_js(view(),
         "document.querySelector('.work-info').dispatchEvent(new KeyboardEvent('keydown',"
         " { key: 'Escape', bubbles: true })); return true;");
  ASSERT_TRUE(pump_until(
      [&] { return run_js(view(), "return !document.querySelector('.work-info');") == "true"; }));
  EXPECT_EQ(run_js(view(), "return !!document.querySelector('.viewer-header');"), "true");

  // Each view: the View pop-over's texts, then the gear's hint.
  const char* const modes[] = {"standard", "theater", "sleep"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(modes[i]);
    const std::string pick =
        "const button = document.querySelector('.viewer-view > button');"
        " if (button.getAttribute('aria-expanded') !== 'true') button.click();"
        " await new Promise((r) => setTimeout(r, 50));"
        " document.querySelectorAll('.viewer-view-popover input[type=radio]')[" +
        std::to_string(i) + "].click(); return true;";
    run_js(view(), pick);
    ASSERT_TRUE(pump_until([&] {
      return run_js(view(),
                    std::string("return !!document.querySelector('.media-viewer.mode-") + modes[i] +
                        "') && !!document.querySelector('.viewer-view-popover');") == "true";
    }));
    const std::string low =
        run_js(view(), std::string(kPageGeometry) +
                           "return lowest(document.querySelector('.viewer-view-popover'));");
    EXPECT_GE(std::stod(low), 4.5) << low;
    EXPECT_TRUE(save_snapshot(view(), std::string("viewer-view-") + modes[i] + ".png"));
    // Closed again, the gear's pop-over with its hint.
    run_js(
        view(),
        "document.querySelector('.viewer-view > button').click();"
        " const gear = document.querySelector('.subtitle-settings-anchor > button');"
        " if (gear && gear.getAttribute('aria-expanded') !== 'true') gear.click(); return true;");
    ASSERT_TRUE(pump_until([&] {
      return run_js(view(), "return !!document.querySelector('.subtitle-settings .own-hint');") ==
             "true";
    }));
    const std::string hint =
        run_js(view(), std::string(kPageGeometry) +
                           "return Math.round(contrast(document.querySelector('.subtitle-settings"
                           " .own-hint')) * 100) / 100;");
    EXPECT_GE(std::stod(hint), 4.5) << hint;
    // The pop-over's top (its legend) lies inside the viewer's body, which
    // would cut it off.
    EXPECT_EQ(run_js(view(), std::string(kPageGeometry) +
                                 "const pop = box(document.querySelector('.subtitle-settings'));"
                                 " const body = box(document.querySelector('.viewer-body'));"
                                 " return pop.top >= Math.max(0, body.top) - 1;"),
              "true");
    EXPECT_TRUE(save_snapshot(view(), std::string("viewer-gear-") + modes[i] + ".png"));
    run_js(view(),
           "document.querySelector('.subtitle-settings-anchor > button').click(); return true;");
  }
  run_js(view(), "localStorage.removeItem('viewer.mode'); return true;");
  gtk_window_resize(shell_->gtk_window(), 1160, 780);
  shell_->set_backend({});
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}
}  // namespace
}  // namespace corvale::shell

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  corvale::shell::g_have_display = gtk_init_check(&argc, &argv);
  return RUN_ALL_TESTS();
}
