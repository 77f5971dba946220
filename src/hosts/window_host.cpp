/*
 * Shows the page in a GTK window through a WebKit view and joins it to the native side. The view
 * loads its files from the program over a URI scheme of its own; the page's script messages pass
 * the set-up gate to the dispatcher, and each answer returns through an idle callback, so that
 * WebKit objects are touched on the GTK thread wherever the answer was produced. Signal handlers
 * carry a bare pointer to the host, so it has to outlive the main loop.
 */
#include "hosts/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "app.h"
#include "build_settings.h"
#include "hosts/bridge.h"
#include "platform/data_dir.h"
#include "platform/fatal.h"
#include "platform/opener.h"
#include "platform/settings.h"

namespace dorvane {

namespace {

constexpr const char* kScheme = "dorvane";
constexpr const char* kOrigin = "dorvane://app";
constexpr const char* kStartAddress = "dorvane://app/index.html";
constexpr int kWidth = 1280, kHeight = 800, kMinWidth = 900, kMinHeight = 600;
constexpr int kPrintWidth = 800, kPrintHeight = 1000;

// The 16 x 16 window icon: an indigo tile with a white "D". One letter a pixel.
constexpr const char* kIconRows[16] = {
    "..############..", ".##############.", "################", "################",
    "###WWWWWW#######", "###WWWWWWWW#####", "###WW####WWW####", "###WW#####WW####",
    "###WW#####WW####", "###WW####WWW####", "###WWWWWWWW#####", "###WWWWWW#######",
    "################", "################", ".##############.", "..############..",
};

GdkPixbuf* window_icon() {
  // The pixbuf uses this memory without copying it, and the icon lives on after this call, so the
  // array is static. The pixel at x = 3, y = 4 starts at (4 * 16 + 3) * 4 = 268.
  static guchar pixels[16 * 16 * 4];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      guchar* p = pixels + (y * 16 + x) * 4;
      char c = kIconRows[y][x];
      if (c == 'W') {
        p[0] = p[1] = p[2] = 255, p[3] = 255;
      } else if (c == '#') {
        p[0] = 0x63, p[1] = 0x66, p[2] = 0xf1, p[3] = 255;
      } else {
        p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
  return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr);
}

bool is_app_address(const std::string& uri) {
  std::string prefix = std::string(kOrigin) + "/";
  return uri == kOrigin || uri.rfind(prefix, 0) == 0;
}

// An answer on its way back to the page; it is handed over on the GTK thread only.
struct PendingAnswer {
  // One reference each on the reply and the context, taken in on_message and given up in
  // deliver_answer.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
  std::function<void()>* first_answer;
};

gboolean deliver_answer(gpointer data) {
  std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(data));
  JSCValue* value = jsc_value_new_string(answer->context, answer->text.c_str());
  webkit_script_message_reply_return_value(answer->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(answer->reply);
  g_object_unref(answer->context);
  // Emptied before it is called, so it runs for the first delivered answer only, even if the
  // callback itself leads to another delivery.
  if (*answer->first_answer) std::exchange(*answer->first_answer, nullptr)();
  return G_SOURCE_REMOVE;
}

class WindowHost {
 public:
  WindowHost(App& app, const WebFileTable& files, const WindowHostOptions& options)
      : app_(app),
        files_(files),
        options_(options),
        relay_(setting("relay_base_url")),
        policy_(content_security_policy()) {}

  // Blocks until the main window is destroyed. Handlers, scheme and settings are in place before
  // the page is loaded, since its first requests and messages may come as soon as the loop turns.
  int run() {
    g_set_prgname(kAppIdentifier);
    g_set_application_name("Dorvane");
    gtk_init(nullptr, nullptr);
    set_url_opener([](const std::string& url) -> Status {
      GError* error = nullptr;
      // The desktop's default handler for the scheme; no shell is involved.
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string why = error ? error->message : "no handler";
        g_clear_error(&error);
        return fail("Failed to open url " + url + ": " + why);
      }
      return {};
    });

    WebKitWebContext* context = make_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name registered here, the signal's detail below and the handler the page's script posts
    // to must be the same word. With a reply, the page's postMessage gives a promise.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "dorvane", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::dorvane", G_CALLBACK(on_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The context, the content manager and the automation flag can be set only while the view is
    // being constructed, hence g_object_new with properties instead of setters.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    watch_navigation(view_);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
                       std::fprintf(stderr, "dorvane: the page %s did not load: %s\n", uri, error->message);
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason why, gpointer) {
                       std::fprintf(stderr, "dorvane: the page's process ended (%d)\n", static_cast<int>(why));
                     }),
                     nullptr);

    GdkPixbuf* icon = window_icon();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Dorvane");
    gtk_window_set_role(GTK_WINDOW(window_), "main");
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, kStartAddress);

    // The window exists first; the set-up step then runs on this thread before any call of the
    // page is delivered (those that come early wait in the gate).
    g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);
    gtk_main();
    g_object_unref(context);
    return 0;
  }

 private:
  // Runs before the view exists, because the storage folders and the scheme must be known when the
  // page first loads. A data folder that cannot be found or made ends the program.
  WebKitWebContext* make_context() {
    auto dir = resolve_app_data_dir();
    if (!dir) fatal_stop("Failed to get app data directory", dir.error());
    if (auto made = create_app_data_dir(*dir); !made) fatal_stop("Failed to create app data directory", made.error());
    // The page's local storage lives in the data folder, so a session survives a restart.
    std::string data = (*dir / "webview").string();
    std::string cache = (*dir / "webview-cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Without this the page would not count as a secure context, and browser features reserved for
    // those, such as crypto.subtle, would be missing.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context;
  }

  // Runs once, on the GTK thread, so the window does not react until setup_app returns. Opening
  // the gate comes last: it lets through the page's calls that waited, and those rely on the
  // set-up being done.
  static gboolean run_setup(gpointer self_ptr) {
    auto* self = static_cast<WindowHost*>(self_ptr);
    setup_app(self->app_);
    self->gate_.open();
    return G_SOURCE_REMOVE;
  }

  // --- the app's own scheme -----------------------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WindowHost*>(self_ptr);
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string body, type;
    // Tested before the table, because serve_web_file would answer this unknown path with
    // index.html.
    if (path == kPageConfigPath) {
      body = page_config_script(self->relay_, "webkit");
      type = "text/javascript";
    } else if (auto file = serve_web_file(self->files_, path)) {
      body = std::move(file->body);
      // Cut to the bare type, as the charset is added to the header below: "text/html;
      // charset=utf-8" becomes "text/html", and a type without ";" stays whole.
      type = file->media_type.substr(0, file->media_type.find(';'));
    } else {
      // Reached only when index.html itself is missing or a stream does not decode. A request is
      // finished once, so this path returns here.
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Copies the body, since WebKit may still read the stream after this function's strings are
    // gone.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", self->policy_.c_str());
    soup_message_headers_append(headers, "Content-Type", (type + "; charset=utf-8").c_str());
    // The response takes over the headers, so they are not released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- the bridge ---------------------------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self_ptr) {
    auto* self = static_cast<WindowHost*>(self_ptr);
    // The answer may come long after this handler has returned, so the reply needs a reference of
    // its own; the context is held for the same reason.
    webkit_script_message_reply_ref(reply);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    // Touches no WebKit object itself; it only queues the answer for the GTK loop, which
    // g_idle_add allows from any thread. It has to run exactly once a message: deliver_answer
    // gives up both references, so a second run would release them again, and none at all leaves
    // the page's promise pending.
    ReplyHandle handle([reply, context, first = &self->options_.first_answer](bool ok, std::string text) {
      g_idle_add(deliver_answer, new PendingAnswer{reply, context, page_answer_text(ok, text), first});
    });
    if (!jsc_value_is_string(message)) {
      handle.reject("malformed request: expected the JSON text of {\"cmd\", \"args\"}");
      return TRUE;
    }
    char* text = jsc_value_to_string(message);
    auto call = read_page_call(text);
    g_free(text);
    if (!call) {
      handle.reject(call.error());
      return TRUE;
    }
    // A call that arrives before set-up is done waits in the gate with its handle; malformed ones
    // were refused above without waiting. The lambda is mutable because the call is moved out of
    // it.
    self->gate_.pass([self, call = std::move(*call), handle]() mutable {
      deliver_page_call(self->app_, std::move(call), handle,
                        [self](const Json& options, const ReplyHandle& r) { self->pick_file(options, r); });
    });
    return TRUE;
  }

  struct Picking {
    ReplyHandle reply;
    bool multiple;
  };

  // Only shows the dialog and returns; the page's answer is sent from on_picked, and other calls
  // go on being served meanwhile.
  void pick_file(const Json& options, const ReplyHandle& reply) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Open", GTK_WINDOW(window_),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    bool multiple = options.is_object() && options.value("multiple", false) == true;
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
      for (const auto& f : options["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const auto& ext : f["extensions"])
            if (ext.is_string()) {
              std::string e = ext.get<std::string>();
              // "csv" becomes "*.csv"; "*" stays alone, as "*.*" would hide names without a dot.
              gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
            }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
      }
    }
    // The connection owns the Picking: the last function deletes it when the connection goes,
    // which happens with the dialog itself.
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(on_picked), new Picking{reply, multiple},
        [](gpointer data, GClosure*) { delete static_cast<Picking*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  static void on_picked(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* picking = static_cast<Picking*>(data);
    // Null stands for a dialog cancelled or closed. With multiple, the answer is an array even for
    // one file, ["/tmp/a.csv"]; without it, the bare text "/tmp/a.csv".
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      Json paths = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* f = files; f != nullptr; f = f->next) {
        // The user picked it: the CSV commands may read it in this run.
        remember_chosen_file(static_cast<char*>(f->data));
        paths.push_back(std::string(static_cast<char*>(f->data)));
      }
      g_slist_free_full(files, g_free);
      if (picking->multiple)
        answer = paths;
      else if (!paths.empty())
        answer = paths[0];
    }
    picking->reply.resolve(to_json_text(answer));
    // Gives up the reference made in pick_file. The Picking goes with the dialog, so the reply is
    // sent first and neither is to be used after this.
    g_object_unref(dialog);
  }

  // --- navigation ---------------------------------------------------------------------------

  void watch_navigation(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  }

  // The view stays on the app's origin. Links and window.open to web, mailto: and tel: addresses
  // go to the default handler; a blank window of the page itself (printing) may open.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    // A response decision is not a navigation decision, so the cast below would not fit it; FALSE
    // leaves it to WebKit.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<WindowHost*>(self_ptr);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    bool blank = uri.empty() || uri == "about:blank";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // A blank document is the print window's: it may open, and load in its own view.
    if (is_app_address(uri) || (blank && (new_window || view != self->view_))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A print window sent elsewhere by script counts as asked: it was the page's window.open.
    bool asked = new_window || view != self->view_ ||
                 webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // A script that sends the main view elsewhere without a click does not count as asked: the
    // move is dropped and nothing opens.
    if (asked) hand_to_desktop(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void hand_to_desktop(const std::string& uri) {
    if (auto opened = open_url(uri); !opened) std::fprintf(stderr, "dorvane: %s\n", opened.error().c_str());
  }

  // window.open and links with a target: only the print window's blank document opens a window
  // here; any other address goes through the one check to the default handler, and no window opens.
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self_ptr) {
    auto* self = static_cast<WindowHost*>(self_ptr);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    if (!uri.empty() && uri != "about:blank") {
      hand_to_desktop(uri);
      return nullptr;
    }
    // The related view shares the opener's process, which WebKit requires of a view returned here;
    // it lets the page's script write into the new document. It gets the same navigation rules and
    // stays unseen until ready-to-show.
    GtkWidget* child = webkit_web_view_new_with_related_view(view);
    self->watch_navigation(WEBKIT_WEB_VIEW(child));
    g_signal_connect(child, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
    g_signal_connect(child, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                     }),
                     nullptr);
    return child;
  }

  // Closing this window leaves the program running, as only the main window's destroy signal ends
  // the loop.
  static void on_ready_to_show(WebKitWebView* child, gpointer) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Dorvane");
    gtk_window_set_default_size(GTK_WINDOW(window), kPrintWidth, kPrintHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(child));
    gtk_widget_show_all(window);
  }

  // --- automation (WebKitWebDriver) ---------------------------------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Dorvane");
    unsigned major = 0, minor = 0, micro = 0;
    // "2.5.1" fills 2, 5 and 1; a part that is missing keeps its 0.
    std::sscanf(DORVANE_VERSION, "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver is given the view already on screen, so its session acts on the page in the main
    // window; no second view is made.
    g_signal_connect(
        session, "create-web-view",
        G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) { return static_cast<WindowHost*>(p)->view_; }), self_ptr);
  }

  App& app_;
  const WebFileTable& files_;
  WindowHostOptions options_;
  std::string relay_;
  std::string policy_;
  SetupGate gate_;
  // Null until run() makes them. The host holds no reference: the window owns the view, and both
  // pointers are dead once the window is destroyed.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace

// Answers by really starting GTK. Unlike gtk_init, gtk_init_check returns false without a display
// instead of ending the program, so this is to be asked before run_window_host.
bool window_display_available() {
  // The program's name first: it becomes the windows' class, which the desktop file names.
  g_set_prgname(kAppIdentifier);
  return gtk_init_check(nullptr, nullptr);
}

// The host lives in this stack frame, which lasts as long as the main loop inside run() that calls
// its handlers.
int run_window_host(App& app, const WebFileTable& files, const WindowHostOptions& options) {
  WindowHost host(app, files, options);
  return host.run();
}

}  // namespace dorvane
