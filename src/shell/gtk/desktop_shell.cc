#include "shell/gtk/desktop_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app_context.h"
#include "shell/app_request.h"
#include "shell/drop_paths.h"
#include "shell/embedded_assets.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/installed_fonts.h"
#include "shell/gtk/interface_thread.h"
#include "shell/gtk/tray_library.h"
#include "shell/media_scheme.h"
#include "shell/origin.h"
#include "shell/tray_toggle.h"
#include "shell/window_size.h"

namespace corvale::shell {

namespace {

void finish_scheme_request(WebKitURISchemeRequest* request, const MediaResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
}

// The default window icon: 16 x 16 RGBA, a rounded teal square with a
// light play mark.
GdkPixbuf* make_default_icon() {
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  int stride = gdk_pixbuf_get_rowstride(icon);
  guchar* px = gdk_pixbuf_get_pixels(icon);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      guchar* p = px + y * stride + x * 4;
      bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      bool play = x >= 6 && x <= 11 && std::abs(y - 8) <= (11 - x) * 2 / 3 + 1 && y >= 3 && y <= 12;
      p[0] = play ? 0xf4 : 0x1f;
      p[1] = play ? 0xf7 : 0x8a;
      p[2] = play ? 0xfa : 0x8f;
      p[3] = corner ? 0x00 : 0xff;
    }
  }
  return icon;
}

// The user style sheet that gives the page its font lists without the
// families fontconfig has no font for; empty when every list stays as it
// is. The lists are read from the embedded style sheet, the page's own.
std::string font_lists_style_sheet() {
  for (const EmbeddedFile& file : embedded_files())
    if (file.mime_type.starts_with("text/css")) return installed_font_lists_style_sheet(file.bytes);
  return {};
}

}  // namespace

struct DesktopShell::Impl final : WindowControl, EventSink, FilePicker {
  // Callbacks that may run after the shell is gone hold a weak anchor.
  struct Anchor {
    Impl* self;
  };
  std::shared_ptr<Anchor> anchor = std::make_shared<Anchor>(Anchor{this});

  ShellOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  AppIndicator* indicator = nullptr;
  // Set while the indicator is registered with a tray host; without one a
  // hidden window could not be shown again.
  bool tray_connected = false;
  GtkWidget* tray_menu = nullptr;
  GdkPixbuf* icon = nullptr;
  DesktopBackend backend;
  std::unique_ptr<CommandRouter> router;
  bool drop_pending = false;
  // A file drag is over the window: the page was told "enter".
  bool drag_inside = false;
  int exit_code = 0;
  bool loop_running = false;
  // The folder the last accepted picker was showing; pickers open there
  // (else in the home folder) instead of GTK's empty "Recent" view, where a
  // typed path does nothing. Used on the interface thread only.
  std::string last_picker_folder;
  // The script to run once the page has loaded (run_script_after_load).
  std::optional<std::string> script_after_load;
  std::function<void(std::string)> script_done;
  // Set by load_page_for_backend until set_backend: the page's requests wait
  // here for the backend.
  bool page_waits_for_backend = false;
  std::vector<WebKitURISchemeRequest*> waiting_requests;
  // The trimmed font lists, worked out beside the GTK thread while the web
  // process starts; added before the page's document is answered.
  std::future<std::string> font_lists;

  ~Impl() override {
    anchor->self = nullptr;
    for (WebKitURISchemeRequest* request : waiting_requests) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the window closed");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      g_object_unref(request);
    }
    if (indicator) g_object_unref(indicator);
    if (window) gtk_widget_destroy(window);
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
    if (icon) g_object_unref(icon);
  }

  static Impl* from(gpointer data) { return static_cast<Impl*>(data); }

  void add_font_lists() {
    if (!font_lists.valid()) return;
    std::string sheet = font_lists.get();
    if (sheet.empty()) return;
    WebKitUserStyleSheet* style =
        webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, style);
    webkit_user_style_sheet_unref(style);
  }

  // The window's size for the next run, unless it fills the screen (its
  // own size is then kept from before).
  void keep_window_size() {
    if (options.window_size_file.empty() || !window) return;
    if (GdkWindow* w = gtk_widget_get_window(window)) {
      const GdkWindowState state = gdk_window_get_state(w);
      if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return;
    }
    WindowSize size;
    gtk_window_get_size(GTK_WINDOW(window), &size.width, &size.height);
    if (size.width <= 0 || size.height <= 0) return;
    if (!write_window_size(options.window_size_file, size))
      std::fprintf(stderr, "the window size was not kept: %s\n", options.window_size_file.c_str());
  }

  void quit_loop(int code) {
    keep_window_size();
    exit_code = code;
    if (loop_running && gtk_main_level() > 0) gtk_main_quit();
  }

  // ---- WindowControl ----
  void set_title(const std::string& title) override {
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  }
  std::string title() const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window));
    return t ? t : "";
  }
  void set_fullscreen(bool on) override {
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window));
  }
  bool is_fullscreen() const override {
    GdkWindow* w = gtk_widget_get_window(window);
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
  }
  void hide() override { gtk_widget_hide(window); }
  bool has_tray() const override { return indicator != nullptr && tray_connected; }

  // ---- EventSink ----
  void emit(std::string_view name, std::string payload_json) override {
    if (!is_valid_event_name(name)) return;
    if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr))
      return;
    std::weak_ptr<Anchor> weak = anchor;
    run_on_interface_thread([weak, name = std::string(name), payload = std::move(payload_json)] {
      auto a = weak.lock();
      if (a && a->self) a->self->deliver_event(name, payload);
    });
  }

  void deliver_event(const std::string& name, const std::string& payload) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_app_origin_uri(uri)) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload",
                          g_variant_new_take_string(g_strndup(payload.data(), payload.size())));
    webkit_web_view_call_async_javascript_function(
        view, kEventDeliveryBody.data(), static_cast<gssize>(kEventDeliveryBody.size()),
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // ---- FilePicker ----
  static void add_filter(GtkFileChooserNative* chooser, const FileFilter& f) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }

  // Opens the picker in the last folder used, or in the home folder when
  // there is none or it is gone.
  void start_in_folder(GtkFileChooserNative* chooser) {
    GtkFileChooser* c = GTK_FILE_CHOOSER(chooser);
    if (!last_picker_folder.empty() && g_file_test(last_picker_folder.c_str(), G_FILE_TEST_IS_DIR) &&
        gtk_file_chooser_set_current_folder(c, last_picker_folder.c_str()))
      return;
    if (const char* home = g_get_home_dir()) gtk_file_chooser_set_current_folder(c, home);
  }

  void remember_folder(GtkFileChooserNative* chooser) {
    if (char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser))) {
      last_picker_folder = folder;
      g_free(folder);
    }
  }

  std::vector<std::string> run_chooser(GtkFileChooserAction action, const std::string& title,
                                       bool multiple, const std::vector<FileFilter>& filters) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window), action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    for (const FileFilter& f : filters) add_filter(chooser, f);
    start_in_folder(chooser);
    std::vector<std::string> picked;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      remember_folder(chooser);
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      for (GSList* it = files; it; it = it->next) {
        picked.emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    }
    g_object_unref(chooser);
    return picked;
  }

  std::vector<std::string> on_main_and_wait(std::function<std::vector<std::string>()> fn) {
    if (on_interface_thread()) return fn();
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::vector<std::string>> result;
    std::weak_ptr<Anchor> weak = anchor;
    run_on_interface_thread([&, weak] {
      std::vector<std::string> r;
      if (auto a = weak.lock(); a && a->self) r = fn();
      std::lock_guard lock(mu);
      result = std::move(r);
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return result.has_value(); });
    return std::move(*result);
  }

  std::vector<std::string> choose_folders(const std::string& title, bool multiple) override {
    return on_main_and_wait([=, this] {
      return run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, multiple, {});
    });
  }
  std::vector<std::string> choose_files(const std::string& title, bool multiple,
                                        const std::vector<FileFilter>& filters) override {
    return on_main_and_wait(
        [=, this] { return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, title, multiple, filters); });
  }

  std::optional<std::string> choose_save_file(const std::string& proposed_name,
                                              const FileFilter& filter) override {
    std::vector<std::string> chosen = on_main_and_wait([=, this] {
      GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
          nullptr, GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      start_in_folder(chooser);
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), proposed_name.c_str());
      if (!filter.patterns.empty()) add_filter(chooser, filter);
      std::vector<std::string> picked;
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        remember_folder(chooser);
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
          picked.emplace_back(name);
          g_free(name);
        }
      }
      g_object_unref(chooser);
      return picked;
    });
    if (chosen.empty()) return std::nullopt;
    return std::move(chosen.front());
  }

  // ---- page calls ----
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    Impl* self = from(data);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s ? s : "";
      g_free(s);
    }
    const char* uri = webkit_web_view_get_uri(self->view);
    // The frame is proved by the bridge's token inside the message.
    MessageSource source{uri ? uri : "", true};
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    // The last holder may go away on a command thread; WebKit's handles are
    // released on the interface thread.
    auto holder =
        std::shared_ptr<WebKitScriptMessageReply>(reply, [js](WebKitScriptMessageReply* r) {
          run_on_interface_thread([r, js] {
            webkit_script_message_reply_unref(r);
            g_object_unref(js);
          });
        });
    ReplySink sink = [holder, js](std::string envelope) {
      run_on_interface_thread([holder, js, envelope = std::move(envelope)] {
        JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
        webkit_script_message_reply_return_value(holder.get(), answer);
        g_object_unref(answer);
      });
    };
    self->router->route(source, text, std::move(sink));
    return TRUE;
  }

  // ---- schemes ----
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    Impl* self = from(data);
    if (self->page_waits_for_backend) {
      self->waiting_requests.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
      return;
    }
    self->answer_app_scheme(request);
  }
  void answer_app_scheme(WebKitURISchemeRequest* request) {
    finish_scheme_request(
        request, answer_app_request(webkit_uri_scheme_request_get_uri(request), embedded_files(),
                                    embedded_script_sha256_base64(), backend.media_origin));
  }
  void answer_waiting_requests() {
    page_waits_for_backend = false;
    std::vector<WebKitURISchemeRequest*> waiting = std::move(waiting_requests);
    waiting_requests.clear();
    for (WebKitURISchemeRequest* request : waiting) {
      answer_app_scheme(request);
      g_object_unref(request);
    }
  }

  // Media comes from the loopback media listener; the retired scheme
  // answers every request 404.
  static void on_media_scheme(WebKitURISchemeRequest* request, gpointer) {
    MediaResponse gone = MediaResponse::empty(404);
    gone.headers.emplace_back("X-Content-Type-Options", "nosniff");
    finish_scheme_request(request, gone);
  }

  // ---- navigation and permissions ----
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri || !is_allowed_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer data) {
    return from(data)->options.developer_tools ? FALSE : TRUE;
  }

  // ---- drops ----
  // The page hears of file drags as "drag-drop" events (enter, leave,
  // drop with the paths); WebKit's own handling of the motion goes on.
  static bool carries_files(GdkDragContext* drag) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    return g_list_find(gdk_drag_context_list_targets(drag), uri_list) != nullptr;
  }

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint,
                                 gpointer data) {
    Impl* self = from(data);
    if (!self->drag_inside && carries_files(drag)) {
      self->drag_inside = true;
      self->deliver_event("drag-drop", drag_drop_event("enter"));
    }
    return FALSE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    Impl* self = from(data);
    if (!self->drag_inside) return;
    self->drag_inside = false;
    self->deliver_event("drag-drop", drag_drop_event("leave"));
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time,
                               gpointer data) {
    Impl* self = from(data);
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    GList* targets = gdk_drag_context_list_targets(drag);
    if (!g_list_find(targets, uri_list)) return FALSE;  // not files: the page may take it
    self->drop_pending = true;
    gtk_drag_get_data(widget, drag, uri_list, time);
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data) {
    Impl* self = from(data);
    if (!self->drop_pending) return;  // WebKit's own request while hovering
    self->drop_pending = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::string list;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u; ++u) list.append(*u).append("\r\n");
      g_strfreev(uris);
    }
    std::vector<std::string> paths = paths_from_uri_list(list);
    gtk_drag_finish(drag, !paths.empty(), FALSE, time);
    self->deliver_drop(std::move(paths));
  }

  void deliver_drop(std::vector<std::string> paths) {
    drag_inside = false;
    deliver_event("drag-drop", drag_drop_event("drop", paths));
    if (!paths.empty() && backend.drop_sink) backend.drop_sink(std::move(paths));
  }

  // ---- tray ----
  static void on_tray_toggle(GtkMenuItem*, gpointer data) {
    Impl* self = from(data);
    GtkWidget* w = self->window;
    std::optional<bool> visible = gtk_widget_get_visible(w);
    std::optional<bool> minimized;
    if (GdkWindow* gw = gtk_widget_get_window(w))
      minimized = (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (tray_toggle_action(visible, minimized) == TrayAction::kHide) {
      gtk_widget_hide(w);
    } else {
      gtk_window_deiconify(GTK_WINDOW(w));
      gtk_widget_show(w);
      gtk_window_present(GTK_WINDOW(w));
    }
  }

  static void on_tray_connection(AppIndicator*, gboolean connected, gpointer data) {
    from(data)->tray_connected = connected != FALSE;
  }

  void build_tray() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(options.web_cache_dir) / "icons";
    std::filesystem::create_directories(dir, ec);
    std::string file = (dir / "corvale-tray.png").string();
    GError* error = nullptr;
    bool have_image = !ec && gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr);
    if (error) g_error_free(error);
    // The icon goes by absolute file name, without an icon theme path: the
    // indicator's fallback reads one entry past the theme's search path
    // when a theme path is set.
    auto lib = tray_library();
    if (!lib.ok()) {
      std::fprintf(stderr, "tray icon: %s\n", lib.error().message.c_str());
      return;
    }
    indicator = (*lib)->indicator_new("main", have_image ? file.c_str() : "",
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) {
      std::fprintf(stderr, "tray icon: the indicator could not be made\n");
      return;
    }
    std::string title(kProductTitle);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(on_tray_connection), this);
    (*lib)->set_title(indicator, title.c_str());
    tray_menu = gtk_menu_new();
    GtkWidget* item = gtk_menu_item_new_with_label((title + " 보이기/숨기기").c_str());
    g_signal_connect(item, "activate", G_CALLBACK(on_tray_toggle), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu), item);
    gtk_widget_show_all(tray_menu);
    (*lib)->set_menu(indicator, GTK_MENU(tray_menu));
    (*lib)->set_secondary_activate_target(indicator, item);
    (*lib)->set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  }
};

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopShell::~DesktopShell() = default;

bool developer_tools_default() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

Result<std::unique_ptr<DesktopShell>, Error> DesktopShell::create(const ShellOptions& options) {
  mark_interface_thread();
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  self->options = options;
  std::string frame_token = new_frame_token();
  self->router = std::make_unique<CommandRouter>(
      [self](CommandCall call, CommandReply reply) {
        return self->backend.dispatcher &&
               self->backend.dispatcher(std::move(call), std::move(reply));
      },
      self, frame_token);

  // The light theme: set only when the settings ask for the dark one. Each
  // set of the property reloads the whole theme (25 ms), also when the value
  // stays the same, and the settings have just loaded it.
  GtkSettings* gtk_settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  g_object_get(gtk_settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  if (prefer_dark)
    g_object_set(gtk_settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  self->icon = make_default_icon();
  gtk_window_set_default_icon(self->icon);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.web_data_dir.c_str(), "base-cache-directory",
      options.web_cache_dir.c_str(), nullptr);
  self->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(self->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_web_context_register_uri_scheme(self->context, std::string(kAppScheme).c_str(),
                                         &Impl::on_app_scheme, self, nullptr);
  webkit_web_context_register_uri_scheme(self->context, std::string(kMediaScheme).c_str(),
                                         &Impl::on_media_scheme, self, nullptr);

  self->font_lists = std::async(std::launch::async, []() -> std::string {
    try {
      return font_lists_style_sheet();
    } catch (...) {
      return {};  // the page keeps its own lists
    }
  });
  self->content = webkit_user_content_manager_new();
  std::string handler(kMessageHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          self->content, handler.c_str(), nullptr))
    return Err{Error{"the page's command channel could not be registered"}};
  g_signal_connect(self->content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(&Impl::on_script_message), self);
  std::string script = bridge_script(frame_token);
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context,
                                            "user-content-manager", self->content, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), self);
  g_signal_connect(self->view, "create", G_CALLBACK(&Impl::on_create), self);
  g_signal_connect(self->view, "permission-request", G_CALLBACK(&Impl::on_permission), self);
  g_signal_connect(self->view, "context-menu", G_CALLBACK(&Impl::on_context_menu), self);
  g_signal_connect(self->view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), self);
  g_signal_connect(self->view, "drag-motion", G_CALLBACK(&Impl::on_drag_motion), self);
  g_signal_connect(self->view, "drag-leave", G_CALLBACK(&Impl::on_drag_leave), self);
  g_signal_connect(self->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data_received),
                   self);

  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(self->window);
  gtk_window_set_title(GTK_WINDOW(self->window), std::string(kProductTitle).c_str());
  gtk_window_set_role(GTK_WINDOW(self->window), std::string(kMainWindowLabel).c_str());
  const WindowSize kept = options.window_size_file.empty()
                              ? WindowSize{kWindowWidth, kWindowHeight}
                              : read_window_size(options.window_size_file)
                                    .value_or(WindowSize{kWindowWidth, kWindowHeight});
  gtk_window_set_default_size(GTK_WINDOW(self->window), kept.width, kept.height);
  GdkGeometry geometry{};
  geometry.min_width = kWindowMinWidth;
  geometry.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(self->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  g_signal_connect(self->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     Impl::from(data)->quit_loop(0);
                     return TRUE;
                   }),
                   self);

  if (options.tray) self->build_tray();
  return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

void DesktopShell::set_backend(DesktopBackend backend) {
  impl_->backend = std::move(backend);
  if (impl_->page_waits_for_backend) {
    impl_->add_font_lists();
    impl_->answer_waiting_requests();
  }
}

void DesktopShell::install_tray() {
  if (!impl_->indicator) impl_->build_tray();
}

void DesktopShell::load_page() {
  // A page held for the backend gets the lists once it is answered.
  if (!impl_->page_waits_for_backend) impl_->add_font_lists();
  webkit_web_view_load_uri(impl_->view, std::string(kStartPage).c_str());
}

void DesktopShell::load_page_for_backend() {
  impl_->page_waits_for_backend = true;
  load_page();
}

void DesktopShell::show() { gtk_widget_show_all(impl_->window); }

void DesktopShell::toggle_main_window() { Impl::on_tray_toggle(nullptr, impl_.get()); }

int DesktopShell::run() {
  impl_->loop_running = true;
  gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

void DesktopShell::show_soon() {
  std::weak_ptr<Impl::Anchor> weak = impl_->anchor;
  run_on_interface_thread([weak] {
    if (auto a = weak.lock(); a && a->self) gtk_widget_show_all(a->self->window);
  });
}

void DesktopShell::quit(int exit_code) {
  std::weak_ptr<Impl::Anchor> weak = impl_->anchor;
  run_on_interface_thread([weak, exit_code] {
    if (auto a = weak.lock(); a && a->self) a->self->quit_loop(exit_code);
  });
}

void DesktopShell::run_script_after_load(std::string body,
                                         std::function<void(std::string)> done) {
  impl_->script_after_load = std::move(body);
  impl_->script_done = std::move(done);
  g_signal_connect(impl_->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* self = Impl::from(data);
                     if (event != WEBKIT_LOAD_FINISHED || !self->script_after_load) return;
                     std::string body = std::move(*self->script_after_load);
                     self->script_after_load.reset();
                     // On the heap: the answer may come after the shell is gone.
                     auto* done = new std::function<void(std::string)>(std::move(self->script_done));
                     webkit_web_view_call_async_javascript_function(
                         view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
                         nullptr, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer data) {
                           std::unique_ptr<std::function<void(std::string)>> done(
                               static_cast<std::function<void(std::string)>*>(data));
                           GError* error = nullptr;
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, &error);
                           std::string out;
                           if (!value) {
                             out = std::string("error: ") + (error ? error->message : "unknown");
                             if (error) g_error_free(error);
                           } else {
                             char* json = jsc_value_is_undefined(value) ? g_strdup("undefined")
                                                                        : jsc_value_to_json(value, 0);
                             out = json ? json : "null";
                             g_free(json);
                             g_object_unref(value);
                           }
                           if (*done) (*done)(std::move(out));
                         },
                         done);
                   }),
                   impl_.get());
}

void DesktopShell::drop_paths(std::vector<std::string> paths) { impl_->deliver_drop(std::move(paths)); }

EventSink& DesktopShell::events() { return *impl_; }
FilePicker& DesktopShell::file_picker() { return *impl_; }
GtkWindow* DesktopShell::gtk_window() const { return GTK_WINDOW(impl_->window); }
WebKitWebView* DesktopShell::web_view() const { return impl_->view; }

}  // namespace corvale::shell
