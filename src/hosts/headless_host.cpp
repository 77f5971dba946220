#include "hosts/headless_host.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/bytes.h"
#include "platform/data_dir.h"
#include "platform/opener.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

class Output {
 public:
  explicit Output(std::ostream& out) : out_(out) {}

  void begin_call() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }

  void answer(const Json& id, bool ok, const std::string& text) {
    std::string line = "{\"id\":";
    write_json(line, id);
    if (ok) {
      line += ",\"ok\":true,\"value\":";
      line += text;
    } else {
      line += ",\"ok\":false,\"error\":";
      append_json_string(line, text);
    }
    line += "}\n";
    if (invalid_utf8_index(line)) line = valid_utf8(line);
    std::lock_guard lock(mutex_);
    out_ << line << std::flush;
    --pending_;
    idle_.notify_all();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int pending_ = 0;
};

// The shell's opener plug-in: web, mail and telephone addresses go to the installed opener (with
// --opened-urls, a line of that file).
void open_outside_address(const CommandCall& call, const ReplyHandle& reply) {
  const Json* url = call.args.is_object() && call.args.contains("url") ? &call.args["url"] : nullptr;
  if (url == nullptr || !url->is_string()) {
    reply.reject("url must be a text");
    return;
  }
  if (auto opened = open_url(url->get<std::string>()); !opened)
    reply.reject(opened.error());
  else
    reply.resolve("null");
}

// The shell's own dialog plug-in: without a display the caller names the file it "picked" as
// `choose`; the path then counts as chosen by the user in this run.
bool handle_shell_call(const CommandCall& call, const ReplyHandle& reply) {
  if (call.name == "plugin:opener|open_url") {
    open_outside_address(call, reply);
    return true;
  }
  if (call.name != "plugin:dialog|open") return false;
  const Json* choose = nullptr;
  if (call.args.is_object() && call.args.contains("choose")) choose = &call.args["choose"];
  if (choose == nullptr || choose->is_null()) {
    reply.resolve("null");
  } else if (!choose->is_string()) {
    reply.reject("choose must be a path");
  } else {
    remember_chosen_file(choose->get<std::string>());
    reply.resolve(to_json_text(*choose));
  }
  return true;
}

enum class LineRead { Line, TooLong, End };

// One line without its line feed. The bytes of a line longer than max_line are read and dropped
// as they come, so an endless line costs no memory.
LineRead read_line(std::istream& in, std::string& line, std::size_t max_line) {
  line.clear();
  bool any = false, too_long = false;
  char chunk[64 * 1024];
  for (;;) {
    in.get(chunk, sizeof chunk, '\n');
    auto n = static_cast<std::size_t>(in.gcount());
    any = any || n > 0;
    if (!too_long && line.size() + n > max_line) {
      too_long = true;
      std::string().swap(line);
    }
    if (!too_long) line.append(chunk, n);
    if (in.bad()) return LineRead::End;
    if (in.fail() && !in.eof()) in.clear();  // an empty line: nothing extracted before the line feed
    int next = in.peek();
    if (next == '\n') {
      in.ignore(1);
      return too_long ? LineRead::TooLong : LineRead::Line;
    }
    if (next == std::char_traits<char>::eof()) {
      if (!any) return LineRead::End;
      return too_long ? LineRead::TooLong : LineRead::Line;
    }
  }
}

}  // namespace

int run_headless_host(App& app, std::istream& in, std::ostream& out, std::size_t max_line) {
  // Answers are written and flushed under the output's lock. An input stream tied to the output
  // (std::cin is tied to std::cout) flushes it from this reading thread before every read, outside
  // that lock, racing a worker's answer: the same line could go out twice.
  in.tie(nullptr);
  Output output(out);
  std::string line;
  for (LineRead read; (read = read_line(in, line, max_line)) != LineRead::End;) {
    if (read == LineRead::TooLong) {
      output.begin_call();
      output.answer(nullptr, false, "malformed request: line longer than " + std::to_string(max_line) + " bytes");
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    output.begin_call();
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
      std::string why = !parsed ? "malformed request: " + parsed.error()
                                : "malformed request: expected an object with a string \"cmd\"";
      output.answer(nullptr, false, why);
      continue;
    }
    Json id = parsed->contains("id") ? (*parsed)["id"] : Json(nullptr);
    CommandCall call{(*parsed)["cmd"].get<std::string>(),
                     parsed->contains("args") ? (*parsed)["args"] : Json::object()};
    ReplyHandle reply([&output, id](bool ok, std::string text) { output.answer(id, ok, text); });
    if (handle_shell_call(call, reply)) continue;
    std::string name = call.name;
    if (!dispatch_command(app, std::move(call), reply)) reply.reject("Command " + name + " not found");
  }
  output.wait_idle();
  return 0;
}

}  // namespace dorvane
