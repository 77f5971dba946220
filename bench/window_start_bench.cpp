// Window start: from process start to the first command answered by the page in the real window,
// beside a bare WebKitGTK window whose one-line page from a custom scheme sends one message and
// gets its answer. Both run as fresh processes (this program started again), alternately, in one
// run; the medians and their ratio are printed, and the size of the embedded web files.
// Needs a display: xvfb-run -a build/bench/bench/window_start_bench [--size=ROUNDS] [--once]
// (seven rounds unless told; --once: one round, to see that both windows start and answer).
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "hosts/window_host.h"

namespace {

// The data folder of every run of the program, removed however the run ends.
std::string g_home;

[[noreturn]] void stop(int code) {
  if (!g_home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
  }
  std::exit(code);
}

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void report_end(int fd) {
  double end = now_ms();
  (void)!write(fd, &end, sizeof end);
}

int run_dorvane(int fd) {
  dorvane::App app;
  dorvane::WindowHostOptions options;
  options.first_answer = [fd] {
    report_end(fd);
    gtk_main_quit();
  };
  if (!dorvane::window_display_available()) return 2;
  dorvane::run_window_host(app, dorvane::embedded_web_files(), options);
  app.runtime.shutdown();
  return 0;
}

int run_bare(int fd) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, "bench",
      [](WebKitURISchemeRequest* request, gpointer) {
        static const char page[] =
            "<!doctype html><script>webkit.messageHandlers.bench.postMessage('ready').then(() => {})</script>";
        GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  static int out = fd;
  out = fd;
  g_signal_connect(
      content, "script-message-with-reply-received::bench",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "ok");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        report_end(out);
        gtk_main_quit();
        return TRUE;
      }),
      nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/index.html");
  gtk_main();
  return 0;
}

// One fresh process; the milliseconds from just before it started to its end mark.
double one_start(const char* self, const char* mode) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) std::exit(1);
  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    std::string fd = std::to_string(pipe_fd[1]);
    execl(self, self, "--run", mode, fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fd[1]);
  double end = 0;
  ssize_t got = read(pipe_fd[0], &end, sizeof end);
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof end) {
    std::fprintf(stderr, "window_start_bench: the %s run ended without an answer\n", mode);
    stop(1);
  }
  return end - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
    int fd = std::atoi(argv[3]);
    return std::strcmp(argv[2], "bare") == 0 ? run_bare(fd) : run_dorvane(fd);
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "window_start_bench needs a display: xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--once") == 0)
      rounds = 1;
    else if (std::strncmp(argv[i], "--size=", 7) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 7));
    else
      rounds = std::max(1, std::atoi(argv[i]));
  }
  // One data folder for every run of the program; a first, unmeasured start creates it.
  g_home = (std::filesystem::temp_directory_path() / ("dorvane-window-bench-" + std::to_string(getpid()))).string();
  setenv("XDG_DATA_HOME", g_home.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  one_start(argv[0], "dorvane");
  one_start(argv[0], "bare");
  std::vector<double> ours, bare;
  for (int i = 0; i < rounds; ++i) {
    bare.push_back(one_start(argv[0], "bare"));
    ours.push_back(one_start(argv[0], "dorvane"));
  }
  std::error_code ignored;
  std::filesystem::remove_all(g_home, ignored);

  const dorvane::WebFileTable& files = dorvane::embedded_web_files();
  std::size_t packed = 0, plain = 0;
  for (std::size_t i = 0; i < files.count; ++i) {
    packed += files.files[i].size;
    plain += files.files[i].plain_size;
  }
  double a = median(ours), b = median(bare);
  std::printf(
      "window start to first answer (median of %d): dorvane %.1f ms, bare WebKitGTK window %.1f ms, ratio %.2f (goal "
      "<= 1.30)\n",
      rounds, a, b, a / b);
  std::printf("embedded web files: %zu files, %zu bytes compressed (%zu plain; goal <= 409600 compressed)\n",
              files.count, packed, plain);
  return 0;
}
