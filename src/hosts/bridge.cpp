/*
 * Turns the page's request text into a command call, routes it, and builds the text that goes
 * back. Outcomes leave deliver_page_call through the reply handle, as a resolve or a reject, not
 * as a return value. SetupGate stands apart from that path and only decides when a delivery runs.
 */
#include "hosts/bridge.h"

#include "platform/bytes.h"
#include "platform/opener.h"

namespace dorvane {

Result<CommandCall> read_page_call(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail("malformed request: " + parsed.error());
  if (!parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string())
    return fail("malformed request: expected an object with a string \"cmd\"");
  Json args = Json::object();
  // A missing or null "args" leaves the empty object, but an array or a number passes as it is, so
  // later code must check is_object() before looking up a key.
  if (auto it = parsed->find("args"); it != parsed->end() && !it->is_null()) args = *it;
  return CommandCall{(*parsed)["cmd"].get<std::string>(), std::move(args)};
}

std::string page_answer_text(bool ok, const std::string& text) {
  std::string out;
  if (ok) {
    out = "{\"ok\":true,\"value\":";
    // Pasted in unescaped, so it must already be JSON: "null" gives {"ok":true,"value":null}.
    // Error text is plain and gets quoted below.
    out += text;
  } else {
    out = "{\"ok\":false,\"error\":";
    append_json_string(out, text);
  }
  out += "}";
  // A text from outside (a service's reply, a file's name) may hold bytes that are not UTF-8; a
  // strict reader would refuse the whole answer for them.
  return valid_utf8(out);
}

namespace {

void open_url_for_page(const CommandCall& call, const ReplyHandle& reply) {
  const Json& args = call.args;
  // For args that are no object, end() is only a placeholder; the is_object() test below comes
  // first, so it is never dereferenced.
  auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string()) {
    reply.reject(fill(kInvalidArgs, {"url", call.name, "expected a string"}));
    return;
  }
  std::string address = url->get<std::string>();
  if (auto allowed = check_openable_url(address); !allowed) return reply.reject(allowed.error());
  // Only the default handler may open it: a program named by the page would be a way to run
  // anything on the machine.
  if (auto with = args.find("with");
      with != args.end() && !with->is_null() && !(with->is_string() && with->get<std::string>().empty()))
    return reply.reject("Not allowed to open url " + address + " with " + describe_value(*with));
  if (auto opened = open_url(address); !opened) return reply.reject(opened.error());
  reply.resolve("null");
}

}  // namespace

void deliver_page_call(App& app, CommandCall call, const ReplyHandle& reply, const FilePicker& pick_file) {
  if (call.name.rfind("plugin:", 0) == 0) {
    if (call.name == "plugin:opener|open_url") return open_url_for_page(call, reply);
    if (call.name == "plugin:dialog|open") {
      Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : Json(nullptr);
      return pick_file(options, reply);
    }
    return reply.reject("Command " + call.name + " not allowed by ACL");
  }
  // Copied because the call is moved away before the rejection needs its name.
  std::string name = call.name;
  if (!dispatch_command(app, std::move(call), reply)) reply.reject("Command " + name + " not found");
}

void SetupGate::pass(std::function<void()> delivery) {
  if (open_) return delivery();
  waiting_.push_back(std::move(delivery));
}

void SetupGate::open() {
  open_ = true;
  while (!waiting_.empty()) {
    // Taken off the queue before it runs, so a delivery that re-enters open() cannot run itself
    // twice.
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
  }
}

}  // namespace dorvane
