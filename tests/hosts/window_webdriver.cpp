// The real window, driven through WebKitWebDriver under a virtual display (run by ctest inside
// xvfb-run): its size, title and minimum size, the page from the app's own scheme, calls through
// the real bridge, and a screenshot of the painted page.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "crypto/base64.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the real program under WebKitWebDriver and checks it from outside. SetUp starts the driver
// on a port from free_port, which binds port 0 so that the kernel picks a free one; then it opens
// a session, which launches the program. The tests send their commands under that session's path,
// and use the X tools, /proc and opened.txt for what the driver does not report. The two temporary
// folders tie this together: they hold the default handler and the page's storage, and mark the
// program's process. A test waits for the page before it uses its elements.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Returns what the shell command writes to standard output. Its exit status is ignored and a
// command that cannot start gives an empty string, so the callers notice a missing tool when their
// search in the text fails.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// GoogleTest builds a new fixture for each test, so every test has its own driver, program and
// pair of folders. Storage therefore carries over only within one test, as the restart test needs.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // This comes first because open_session sends its request through the client_ made here.
    start_driver();
    open_session();
  }

  // The desktop's default handler for web and mail addresses, in this test's own folders: it
  // writes each address it gets to opened.txt.
  void install_default_handler() {
    namespace fs = std::filesystem;
    // std::ofstream creates no folders. Without these two lines the writes below would fail
    // without any message.
    fs::create_directories(home_.path() / "applications");
    fs::create_directories(config_.path());
    // The desktop replaces %u with the address, which the shell sees as $1, since the word "sh"
    // before it fills $0. Appending with >> gives one line per opened address, which the test
    // counts.
    std::ofstream(home_.path() / "applications" / "dorvane-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=/bin/sh -c 'echo \"$1\" >> "
        << opened_file().string() << "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    // The desktop file alone only offers the handler; this list makes it the default for the two
    // schemes.
    std::ofstream(config_.path() / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=dorvane-test-opener.desktop\n"
        << "x-scheme-handler/mailto=dorvane-test-opener.desktop\n";
  }

  std::filesystem::path opened_file() const { return home_.path() / "opened.txt"; }

  // A file that does not exist yet reads as an empty string, which means that nothing has been
  // opened so far.
  std::string opened() const {
    std::ifstream in(opened_file());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void start_driver() {
    // The handler's files have to be in place before a program runs that may look them up.
    install_default_handler();
    int port = free_port();
    // The driver passes its environment on to the program it launches. That is how the program
    // finds the handler and its storage folder, and how program_running recognises it by
    // XDG_DATA_HOME.
    driver_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)},
        std::map<std::string, std::string>{{"XDG_DATA_HOME", home_.path().string()},
                                           {"XDG_CONFIG_HOME", config_.path().string()},
                                           {"DORVANE_RELAY_BASE_URL", "https://relay.example.com"},
                                           {"ASAN_OPTIONS", "detect_leaks=0"},
                                           {"NO_AT_BRIDGE", "1"}});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    // Opening a session launches the whole program and async scripts wait for the bridge, so an
    // answer may take a while.
    client_->set_read_timeout(60, 0);
    // Tries for about ten seconds (100 times 100 ms) until the driver listens. Running out of
    // tries reports nothing here; the request in open_session then fails with its own message.
    for (int i = 0; i < 100; ++i) {
      if (auto status = client_->Get("/status"); status && status->status == 200) break;
      std::this_thread::sleep_for(100ms);
    }
  }

  // Starts the program in a new window.
  void open_session() {
    // The binary option makes the driver launch this program in place of its default browser, with
    // --automation on its command line.
    json caps = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", DORVANE_BINARY}, {"args", json::array({"--automation"})}}}}}}}};
    auto res = client_->Post("/session", caps.dump(), "application/json");
    ASSERT_TRUE(res) << "WebKitWebDriver did not answer";
    json body = json::parse(res->body);
    // An error answer has no sessionId, so the status is checked before the id is read.
    ASSERT_EQ(res->status, 200) << res->body << driver_->stderr_text();
    session_ = "/session/" + body["value"]["sessionId"].get<std::string>();
  }

  // Clearing session_ makes a second call do nothing. The restart test relies on this, since it
  // closes the session itself and TearDown closes whatever is open at the end.
  void close_session() {
    if (!session_.empty()) client_->Delete(session_.c_str());
    session_.clear();
  }

  // Whether a program of this test (the binary, run with this test's data folder) is running.
  bool program_running() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The exe links in /proc hold resolved paths. The binary's path is resolved as well, or a
    // symbolic link in it would keep the two from ever being equal.
    const fs::path binary = fs::weakly_canonical(DORVANE_BINARY, ec);
    const std::string data_home = "XDG_DATA_HOME=" + home_.path().string();
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code exe_ec;
      // Entries that are no process, and processes whose link cannot be read, set exe_ec and are
      // passed over. The error_code form keeps read_symlink from throwing on them.
      if (fs::read_symlink(entry.path() / "exe", exe_ec) != binary || exe_ec) continue;
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      // The variables in environ are separated by zero bytes, so each one is read whole. Comparing
      // the whole variable also rules out a folder whose path merely begins with this one.
      for (std::string variable; std::getline(in, variable, '\0');)
        if (variable == data_home) return true;
    }
    return false;
  }

  // Closes the window and waits for the program to end, so that the next start does not meet
  // the last one still closing its storage.
  bool close_and_wait_for_exit() {
    close_session();
    // Waits for about a minute at most: 600 checks, 100 ms apart.
    for (int i = 0; i < 600; ++i) {
      if (!program_running()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Runs while client_ and driver_ still exist. After a failed start session_ is empty and no
  // request is sent.
  void TearDown() override { close_session(); }

  // The page has painted once its script has filled the root element.
  bool wait_for_page() {
    // Asks up to 300 times with 100 ms between, so about half a minute plus the time the scripts
    // take.
    for (int i = 0; i < 300; ++i) {
      json state = script(
          "const root = document.getElementById('root');"
          "return document.readyState === 'complete' && !!root && root.innerHTML.length > 0;");
      // The value is compared with true instead of being converted: WebDriver reports errors as an
      // object in the same place, and that has to count as not ready rather than throw.
      if (state == true) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Takes the command's path after the session prefix and returns the "value" member in which
  // WebDriver wraps its results. When no answer comes, the failure is recorded and a null value
  // returned, so the test goes on to its next check. An error reported by the driver also arrives
  // as a value.
  json get(const std::string& what) {
    auto res = client_->Get((session_ + what).c_str());
    EXPECT_TRUE(res) << what;
    return res ? json::parse(res->body)["value"] : json();
  }

  // A sync script gives back what it returns. An async one ends when it calls the function that
  // WebDriver passes as its last argument, which is how a promise can be waited for.
  json script(const std::string& body, bool async = false) {
    json request = {{"script", body}, {"args", json::array()}};
    auto res = client_->Post((session_ + (async ? "/execute/async" : "/execute/sync")).c_str(), request.dump(),
                             "application/json");
    EXPECT_TRUE(res);
    return res ? json::parse(res->body)["value"] : json();
  }

  std::string bridge_call(const std::string& cmd) {
    // The request becomes a JSON string here and is dumped a second time below, which turns it
    // into a quoted JavaScript literal. For "x" the inner text is {"args":{},"cmd":"x"} and the
    // script contains "{\"args\":{},\"cmd\":\"x\"}".
    json text = json{{"cmd", cmd}, {"args", json::object()}}.dump();
    json answer = script(
        "const done = arguments[arguments.length - 1];"
        "window.webkit.messageHandlers.dorvane.postMessage(" +
            text.dump() +
            ")"
            ".then(done, (e) => done('rejected: ' + e));",
        true);
    // The bridge answers with JSON text, which is returned unparsed so that tests can compare it
    // exactly. A value of another type is dumped, so it shows in the failure message.
    return answer.is_string() ? answer.get<std::string>() : answer.dump();
  }

  json post(const std::string& what, const json& body) {
    auto res = client_->Post((session_ + what).c_str(), body.dump(), "application/json");
    EXPECT_TRUE(res) << what;
    return res ? json::parse(res->body)["value"] : json();
  }

  // A real click (a user gesture) on the element the selector names.
  void click(const std::string& selector) {
    json element = post("/element", {{"using", "css selector"}, {"value", selector}});
    ASSERT_TRUE(element.is_object()) << element;
    // WebDriver wraps an element's id in an object under a fixed, long key; reading the first
    // member avoids spelling that key out.
    std::string id = element.begin().value().get<std::string>();
    post("/element/" + id + "/click", json::object());
  }

  // Members are destroyed from last to first, so the driver object goes before the folders its
  // environment points to.
  testing::TempDir home_;
  testing::TempDir config_;
  std::unique_ptr<testing::ChildProcess> driver_;
  std::unique_ptr<httplib::Client> client_;
  // The path "/session/" with the session's id, put in front of each command; empty while no
  // session is open.
  std::string session_;
};

TEST_F(Window, OpensAtItsSizeShowsThePageAndAnswersThroughTheBridge) {
  ASSERT_TRUE(wait_for_page()) << "the page never rendered into #root";
  // rfind with position 0 matches only at the start, so a result of 0 means that the address
  // begins with the app's scheme and host.
  EXPECT_EQ(get("/url").get<std::string>().rfind("dorvane://app/", 0), 0u) << get("/url");

  EXPECT_EQ(bridge_call("check_has_user"), R"({"ok":true,"value":false})");
  EXPECT_EQ(bridge_call("x"), R"({"ok":false,"error":"Command x not found"})");
  EXPECT_EQ(bridge_call("plugin:fs|read_file"),
            R"({"ok":false,"error":"Command plugin:fs|read_file not allowed by ACL"})");

  json rect = get("/window/rect");
  EXPECT_EQ(rect["width"], 1280) << rect;
  EXPECT_EQ(rect["height"], 800) << rect;
  // The top-level window "main" as the X server sees it: title, class, size and minimum size.
  std::string tree = command_output("xwininfo -root -tree");
  std::smatch window;
  // The first group captures the X window id, which the xprop call below needs to ask about this
  // window.
  ASSERT_TRUE(std::regex_search(tree, window,
                                std::regex(R"((0x[0-9a-f]+) "Dorvane": \("com\.dorvane\.app" "[^"]*"\)\s+1280x800)")))
      << tree;
  std::string hints = command_output("xprop -id " + window[1].str() + " WM_NORMAL_HINTS WM_WINDOW_ROLE _NET_WM_ICON");
  EXPECT_NE(hints.find("minimum size: 900 by 600"), std::string::npos) << hints;
  EXPECT_NE(hints.find("WM_WINDOW_ROLE(STRING) = \"main\""), std::string::npos) << hints;
  EXPECT_NE(hints.find("Icon (16 x 16)"), std::string::npos) << "no 16 x 16 icon: " << hints.substr(0, 600);

  std::this_thread::sleep_for(300ms);  // one more frame after the answers changed nothing visible
  json shot = get("/screenshot");
  ASSERT_TRUE(shot.is_string());
  auto png = base64_decode(shot.get<std::string>());
  // The size check also covers the range read below: a PNG file starts with an eight-byte
  // signature whose bytes 1 to 3 are the letters "PNG".
  ASSERT_TRUE(png && png->size() > 8);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  std::ofstream(DORVANE_SCREENSHOT, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

TEST_F(Window, OutsideAddressesGoToTheDefaultHandlerAndTheViewStaysOnTheApp) {
  ASSERT_TRUE(wait_for_page());
  auto on_app = [&] { return get("/url").get<std::string>().rfind("dorvane://app/", 0) == 0; };
  // The elements are put at the top of the body, each as its own block or button, so that the
  // clicks below can reach them by id.
  script(
      "const add = (id, href, target) => { const a = document.createElement('a'); a.id = id; a.href = href;"
      " if (target) a.target = target; a.textContent = id; a.style.display = 'block';"
      " document.body.prepend(a); };"
      "add('web', 'https://example.com/plain'); add('blank', 'https://example.com/new', '_blank');"
      "add('script', 'javascript:void(0)'); add('attach', 'mailto:a@example.com?attach=/etc/passwd', '_blank');"
      "const p = document.createElement('button'); p.id = 'popup'; p.textContent = 'popup';"
      "p.addEventListener('click', () => window.open('https://example.com/popup', '_blank'));"
      "document.body.prepend(p);"
      "const b = document.createElement('button'); b.id = 'print'; b.textContent = 'print';"
      "b.addEventListener('click', () => { const w = window.open('', '_blank', 'width=800,height=1000');"
      " w.document.body.textContent = 'printing'; });"
      "document.body.prepend(b); return null;");
  click("#web");
  click("#blank");
  click("#script");
  click("#attach");
  click("#popup");
  std::string mail = bridge_call("plugin:opener|open_url");  // no url: refused
  EXPECT_NE(mail.find("\"ok\":false"), std::string::npos) << mail;
  json text = json{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "mailto:ada@example.com"}}}}.dump();
  // done serves for success and for rejection, so a refused call ends the script at once instead
  // of running into a timeout.
  EXPECT_EQ(script("const done = arguments[arguments.length - 1];"
                   "window.webkit.messageHandlers.dorvane.postMessage(" +
                       text.dump() + ").then(done, done);",
                   true),
            R"({"ok":true,"value":null})");
  std::string got = opened();
  // Four lines are expected: the plain link, the "_blank" link, the popup and the mail address.
  // The handler runs in processes of its own, so the lines may come late and in another order; the
  // loop waits about five seconds.
  for (int i = 0; i < 50 && std::count(got.begin(), got.end(), '\n') < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    got = opened();
  }
  EXPECT_NE(got.find("https://example.com/plain\n"), std::string::npos) << got;
  EXPECT_NE(got.find("https://example.com/new\n"), std::string::npos) << got;
  EXPECT_NE(got.find("mailto:ada@example.com\n"), std::string::npos) << got;
  // window.open of an address goes to the default handler too, and opens no window of its own.
  EXPECT_NE(got.find("https://example.com/popup\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("attach"), std::string::npos) << got;
  EXPECT_EQ(get("/window/handles").size(), 1u);
  EXPECT_TRUE(on_app()) << get("/url");

  // The page's own blank window (printing) may open.
  click("#print");
  json handles;
  // The new window may appear after the click has been answered, so the handles are polled for
  // about five seconds.
  for (int i = 0; i < 50; ++i) {
    handles = get("/window/handles");
    if (handles.size() == 2) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(handles.size(), 2u) << handles;
  EXPECT_TRUE(on_app()) << get("/url");
}

TEST_F(Window, ThePagesLocalStorageSurvivesARestart) {
  ASSERT_TRUE(wait_for_page());
  EXPECT_EQ(script("return location.origin;"), "dorvane://app");
  script("localStorage.setItem('dorvaneWindowTest', 'kept'); return null;");
  // Proves that the search can find the program. If it could not, close_and_wait_for_exit would
  // return at once and the next start might meet the old program.
  ASSERT_TRUE(program_running()) << "the window's program is not found";
  ASSERT_TRUE(close_and_wait_for_exit()) << "the program did not end with its window";
  // The same driver and folders are used again, so the new program opens the storage the first one
  // left.
  open_session();
  ASSERT_TRUE(wait_for_page());
  EXPECT_EQ(script("const v = localStorage.getItem('dorvaneWindowTest'); localStorage.removeItem('dorvaneWindowTest'); "
                   "return v;"),
            "kept");
}

}  // namespace
}  // namespace dorvane
