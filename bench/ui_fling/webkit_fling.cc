// The WebKitGTK side of the interface's scroll benchmark: opens the page
// file given as the only argument in a 1100 x 700 window, waits until the
// page puts its results into the document title ("fling:" and JSON) and
// prints that JSON. Run under Xvfb by ui/bench/fling (npm run bench:fling).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 700;
constexpr guint kLimitSeconds = 170;
constexpr std::string_view kDone = "fling:";
constexpr std::string_view kFailed = "fling-error:";

struct Run {
  GMainLoop* loop = nullptr;
  guint limit = 0;
  int status = 1;
};

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr) return;
  std::string_view text(title);
  if (text.starts_with(kDone)) {
    std::printf("%s\n", title + kDone.size());
    run->status = 0;
    g_main_loop_quit(run->loop);
  } else if (text.starts_with(kFailed)) {
    std::fprintf(stderr, "%s\n", title);
    g_main_loop_quit(run->loop);
  }
}

gboolean on_limit(gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::fprintf(stderr, "no result within %u s\n", kLimitSeconds);
  run->limit = 0;
  g_main_loop_quit(run->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GFile* file = g_file_new_for_commandline_arg(argv[1]);
  char* uri = g_file_get_uri(file);
  g_object_unref(file);

  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &run);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  run.limit = g_timeout_add_seconds(kLimitSeconds, on_limit, &run);

  g_main_loop_run(run.loop);
  if (run.limit != 0) g_source_remove(run.limit);
  gtk_widget_destroy(window);
  g_main_loop_unref(run.loop);
  return run.status;
}
