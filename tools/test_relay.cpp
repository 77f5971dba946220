// A relay server for tests and local runs, on the loopback interface only. It keeps accounts
// (created by the first registration of a user name), their devices, workspaces with the sealed
// operations pushed to them (each workspace numbering its operations 1, 2, 3, ...), and invite
// codes, device links and the accounts' sealed workspace texts, all in memory.
//
//   test-relay [--port N] [--cert PEM --key PEM] [--fault PATH:KIND[:ARG]]...
//
// Listens on 127.0.0.1 (port 0: any free port), prints its base address as the first line of
// standard output (https://127.0.0.1:PORT with a certificate, http:// without) and serves until
// SIGTERM or SIGINT arrives, or its standard input, a pipe or terminal, closes (at the end of a
// file or /dev/null it goes on serving).
//
// Standard input also takes control lines, each answered with one line:
//   fault PATH KIND [ARG]   inject a fault on one endpoint until cleared; answers "ok"
//   clear                   remove every fault; answers "ok"
//   dump                    everything stored, and how many connections the requests came in
//                           on, as one JSON line
//   advance SECONDS         move the device links' clock on (a link lives 10 minutes); "ok"
// Fault kinds: status N[,TEXT] (answer N without doing the work, its "error" member TEXT (no blanks;
// percent-decoded: %20 for one), "injected failure" without), echo N (answer N with the request's
// own body, as a careless server might), garbage (do the work, answer 200
// with a body that is not JSON), missing (do the work, answer 200 with {}), delay MS (do the
// work, hold the answer MS milliseconds), drop (do the work, then close the connection in the
// middle of the answer), repeat (do the work twice: a push stores its batch twice), shuffle (the
// operations of a pull reply in a random order), relabel ID (every operation of a pull reply
// labelled as pushed by device ID), override K=V[,K=V...] (the reply's members K set to the
// texts V). When a fault fires the relay prints "fault PATH KIND".
//
// A pull answers the operations past `since` a page at a time when the request carries `limit`
// (operations) or `max_bytes` (payload text; the first operation always fits), with "more": true
// while operations past the page are left; the account's texts page the same way.
//
// The page calls two endpoints itself (/devices/login and /devices/lookup/...): those answer
// cross-origin requests, preflights included, from the app's own origins only — the window's
// dorvane://app and the browser host's http://127.0.0.1:PORT or http://localhost:PORT.
#include <httplib.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "control_lines.h"
#include "plain_body.h"
#include "records/plain_json_scan.h"

using nlohmann::json;

namespace {

using test_servers::say;

std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string random_text(std::size_t n, const char* alphabet) {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(m);
  std::string a(alphabet);
  std::uniform_int_distribution<std::size_t> pick(0, a.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(a[pick(rng)]);
  return out;
}

struct Fault {
  std::string kind;
  long status = 0;
  long delay_ms = 0;
  std::string text;  // relabel: the device id; override: the members
};

std::optional<Fault> parse_fault(const std::string& kind, const std::string& arg) {
  Fault f;
  f.kind = kind;
  try {
    if (kind == "status" || kind == "echo") {
      // status N,TEXT: the answer's "error" member is TEXT, percent-decoded (any byte at all).
      f.status = std::stol(arg);
      if (kind == "status" && arg.find(',') != std::string::npos) f.text = arg.substr(arg.find(',') + 1);
    } else if (kind == "delay")
      f.delay_ms = std::stol(arg);
    else if (kind == "relabel" || kind == "override") {
      if (arg.empty()) return std::nullopt;
      f.text = arg;
    } else if (kind != "garbage" && kind != "missing" && kind != "drop" && kind != "repeat" && kind != "shuffle")
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if ((kind == "status" || kind == "echo") && (f.status < 100 || f.status > 599)) return std::nullopt;
  return f;
}

struct Reply {
  int status = 200;
  json body;
  std::optional<std::string> text;  // the body already written out, in place of `body`
  Reply() = default;
  Reply(int status_code, json document) : status(status_code), body(std::move(document)) {}
};

// A JSON string: plain printable ASCII (every payload and id) goes out as it is, anything else
// through the library's escaping.
void append_json_text(std::string& out, const std::string& value) {
  if (!dorvane::PlainJsonScan::is_plain(value, dorvane::PlainText::PrintableAscii)) {
    out += json(value).dump();
    return;
  }
  out += '"';
  out += value;
  out += '"';
}

Reply error_reply(int status, const std::string& text) { return {status, json{{"error", text}}}; }

struct Device {
  std::string device_id, device_name, identity_key, registered_at, last_seen;
};

struct Account {
  std::string password;
  std::string user_id;
  std::vector<Device> devices;
};

struct StoredOp {
  int64_t sequence = 0;
  std::string payload;
  std::string device_id;
};

struct Workspace {
  std::set<std::string> members;
  std::vector<StoredOp> operations;
  int64_t last_sequence = 0;
};

struct Invite {
  std::string workspace_id, workspace_name, role, workspace_key, created_by;
  std::optional<std::string> used_by;
};

// A sealed text one device of an account leaves for another: handed out to the same account
// within its lifetime until a confirm spends it.
struct DeviceLink {
  std::string username, sealed;
  std::chrono::steady_clock::time_point made;
  bool used = false;
};
constexpr std::chrono::minutes kDeviceLinkLifetime{10};

// A sealed text an account's device leaves for all its devices; the relay numbers them per account.
struct AccountText {
  int64_t sequence = 0;
  std::string sealed;
};

class Relay {
 public:
  void set_fault(const std::string& path, Fault f) {
    std::lock_guard lock(mutex_);
    faults_[path] = f;
  }
  void clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
  }
  // A request came in on the connection from this client port: the dump counts the connections.
  void seen_on(int client_port) {
    std::lock_guard lock(mutex_);
    client_ports_.insert(client_port);
  }

  std::optional<Fault> fault_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    return it->second;
  }

  // Waits up to ms, or until the relay stops.
  void hold(long ms) {
    std::unique_lock lock(mutex_);
    stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stop_cv_.notify_all();
  }

  json dump() {
    std::lock_guard lock(mutex_);
    json accounts = json::object();
    for (const auto& [name, a] : accounts_) {
      json devices = json::array();
      for (const auto& d : a.devices)
        devices.push_back({{"device_id", d.device_id},
                           {"device_name", d.device_name},
                           {"identity_key", d.identity_key},
                           {"registered_at", d.registered_at},
                           {"last_seen", d.last_seen}});
      accounts[name] = {{"user_id", a.user_id}, {"devices", devices}};
    }
    json workspaces = json::object();
    for (const auto& [id, w] : workspaces_) {
      json ops = json::array();
      for (const auto& op : w.operations)
        ops.push_back({{"sequence", op.sequence}, {"payload", op.payload}, {"device_id", op.device_id}});
      workspaces[id] = {{"members", w.members}, {"last_sequence", w.last_sequence}, {"operations", ops}};
    }
    json invites = json::object();
    for (const auto& [code, i] : invites_)
      invites[code] = {{"workspace_id", i.workspace_id},
                       {"workspace_name", i.workspace_name},
                       {"role", i.role},
                       {"workspace_key", i.workspace_key},
                       {"created_by", i.created_by},
                       {"used_by", i.used_by ? json(*i.used_by) : json(nullptr)}};
    json links = json::object();
    for (const auto& [code, l] : device_links_)
      links[code] = {{"username", l.username}, {"sealed", l.sealed}, {"used", l.used}};
    json account_texts = json::object();
    for (const auto& [name, texts] : account_texts_) {
      json list = json::array();
      for (const auto& t : texts) list.push_back({{"sequence", t.sequence}, {"sealed", t.sealed}});
      account_texts[name] = list;
    }
    return {{"accounts", accounts},  {"workspaces", workspaces},       {"invites", invites},
            {"device_links", links}, {"account_texts", account_texts}, {"connections", client_ports_.size()}};
  }

  // A push moves the operations' texts out of the body into the store.
  Reply handle(const std::string& path, json& body) {
    std::lock_guard lock(mutex_);
    if (path == "/devices/register") return register_device(body);
    if (path == "/devices/login") return login(body);
    if (path == "/sync/status") return status(body);
    if (path == "/workspace-sync/push") return push(body);
    if (path == "/workspace-sync/pull") return pull(body);
    if (path == "/invites/create") return create_invite(body);
    if (path == "/invites/redeem") return redeem_invite(body);
    if (path == "/devices/link/create") return create_device_link(body);
    if (path == "/devices/link/redeem") return redeem_device_link(body);
    if (path == "/devices/link/confirm") return confirm_device_link(body);
    if (path == "/account/workspaces/post") return post_account_text(body);
    if (path == "/account/workspaces/pull") return pull_account_texts(body);
    return error_reply(404, "Not found");
  }

  json lookup(const std::string& username) {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(username);
    if (it == accounts_.end()) return {{"found", false}, {"user_id", ""}, {"username", username}};
    return {{"found", true}, {"user_id", it->second.user_id}, {"username", username}};
  }

 private:
  static std::optional<std::string> text(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  // The account named in the body when its password matches.
  Account* authenticate(const json& body) {
    auto username = text(body, "username");
    auto password = text(body, "password");
    if (!username || !password) return nullptr;
    auto it = accounts_.find(*username);
    if (it == accounts_.end() || it->second.password != *password) return nullptr;
    return &it->second;
  }

  void touch_device(Account& account, const json& body) {
    auto device_id = text(body, "device_id");
    if (!device_id) return;
    for (auto& d : account.devices)
      if (d.device_id == *device_id) d.last_seen = now_text();
  }

  // The workspace for a member; created with the caller as its first member when unknown.
  Workspace* member_workspace(const std::string& id, const std::string& username, bool create) {
    auto it = workspaces_.find(id);
    if (it == workspaces_.end()) {
      if (!create) return nullptr;
      it = workspaces_.emplace(id, Workspace{}).first;
      it->second.members.insert(username);
    }
    if (!it->second.members.count(username)) return nullptr;
    return &it->second;
  }

  Reply register_device(const json& body) {
    auto username = text(body, "username");
    auto password = text(body, "password");
    auto device_id = text(body, "device_id");
    auto device_name = text(body, "device_name");
    auto identity_key = text(body, "identity_key");
    if (!username || !password || !device_id || !device_name || !identity_key) return error_reply(400, "Missing field");
    auto it = accounts_.find(*username);
    if (it == accounts_.end()) {
      it = accounts_.emplace(*username, Account{*password, "u-" + random_text(12, "0123456789abcdef"), {}}).first;
    } else if (it->second.password != *password) {
      return error_reply(401, "Invalid credentials");
    }
    Account& account = it->second;
    for (auto& d : account.devices) {
      if (d.device_id == *device_id) {
        d.device_name = *device_name;
        d.last_seen = now_text();
        return {409, json{{"error", "Device already registered"}, {"user_id", account.user_id}}};
      }
    }
    std::string t = now_text();
    account.devices.push_back(Device{*device_id, *device_name, *identity_key, t, t});
    return {200, json{{"device_id", *device_id}, {"user_id", account.user_id}}};
  }

  Reply login(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    json devices = json::array();
    for (const auto& d : account->devices)
      devices.push_back({{"device_id", d.device_id},
                         {"device_name", d.device_name},
                         {"registered_at", d.registered_at},
                         {"last_seen", d.last_seen}});
    return {200, json{{"user_id", account->user_id}, {"is_new_user", false}, {"devices", devices}}};
  }

  Reply status(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto username = *text(body, "username");
    int64_t last = 0, total = 0;
    for (const auto& [id, w] : workspaces_) {
      if (!w.members.count(username)) continue;
      last = std::max(last, w.last_sequence);
      total += static_cast<int64_t>(w.operations.size());
    }
    return {200, json{{"last_sequence", last},
                      {"total_operations", total},
                      {"device_count", static_cast<int64_t>(account->devices.size())}}};
  }

  Reply push(json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto workspace_id = text(body, "workspace_id");
    auto device_id = text(body, "device_id");
    auto ops = body.find("operations");
    if (!workspace_id || !device_id || ops == body.end() || !ops->is_array()) return error_reply(400, "Missing field");
    for (const auto& op : *ops)
      if (!op.is_string()) return error_reply(400, "Operations must be texts");
    Workspace* w = member_workspace(*workspace_id, *text(body, "username"), true);
    if (!w) return error_reply(403, "Not a member of this workspace");
    for (auto& op : *ops)
      w->operations.push_back(StoredOp{++w->last_sequence, std::move(op.get_ref<std::string&>()), *device_id});
    touch_device(*account, body);
    return {200, json{{"stored", ops->size()}, {"last_sequence", w->last_sequence}}};
  }

  Reply pull(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto workspace_id = text(body, "workspace_id");
    auto since = body.find("since");
    if (!workspace_id || since == body.end() || !since->is_number_integer()) return error_reply(400, "Missing field");
    // Written out directly: a backlog's reply is megabytes, and building it as a document first
    // made the relay the slowest part of a large pull.
    std::string out = R"({"operations":[)";
    bool more = false;
    auto it = workspaces_.find(*workspace_id);
    if (it != workspaces_.end()) {
      if (!it->second.members.count(*text(body, "username"))) return error_reply(403, "Not a member of this workspace");
      int64_t after = since->get<int64_t>();
      // A page: at most `limit` operations and, past the first, no more than `max_bytes` of
      // payload text; `more` says whether operations past the page are left. Without the fields
      // the reply holds everything, as relays that do not page answer.
      const std::size_t limit = page_field(body, "limit");
      const std::size_t max_bytes = page_field(body, "max_bytes");
      // The operations are kept in the order of their numbers: the page begins at the first past
      // `since` and is measured before it is written, so that the reply's text is made once.
      // Walking the whole store for every page made a backlog of a million operations cost the
      // relay more per page the further its pull went.
      const std::vector<StoredOp>& stored = it->second.operations;
      const auto begin = std::upper_bound(stored.begin(), stored.end(), after,
                                          [](int64_t sequence, const StoredOp& op) { return sequence < op.sequence; });
      auto end = begin;
      std::size_t size = 0;
      std::size_t bytes = 0;
      for (; end != stored.end(); ++end) {
        const std::size_t count = static_cast<std::size_t>(end - begin);
        if (count == limit || (count > 0 && bytes + end->payload.size() > max_bytes)) {
          more = true;
          break;
        }
        bytes += end->payload.size();
        size += end->device_id.size() + end->payload.size() + 64;
      }
      out.reserve(out.size() + size + 2);
      for (auto op = begin; op != end; ++op) {
        out += op == begin ? R"({"device_id":)" : R"(,{"device_id":)";
        append_json_text(out, op->device_id);
        out += R"(,"payload":)";
        append_json_text(out, op->payload);
        out += R"(,"sequence":)" + std::to_string(op->sequence) + "}";
      }
    }
    out += more ? "],\"more\":true}" : "]}";
    Reply reply;
    reply.text = std::move(out);
    return reply;
  }

  // A page limit of a pull request: a positive integer, or no limit when missing or anything else.
  static std::size_t page_field(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0)
      return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(it->get<uint64_t>());
  }

  Reply create_invite(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto username = *text(body, "username");
    auto workspace_id = text(body, "workspace_id");
    auto workspace_name = text(body, "workspace_name");
    auto role = text(body, "role");
    auto workspace_key = text(body, "workspace_key");
    if (!workspace_id || !workspace_name || !role || !workspace_key) return error_reply(400, "Missing field");
    if (!member_workspace(*workspace_id, username, true)) return error_reply(403, "Not a member of this workspace");
    std::string code;
    do code = random_text(8, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    while (invites_.count(code));
    invites_[code] = Invite{*workspace_id, *workspace_name, *role, *workspace_key, username, std::nullopt};
    return {200, json{{"code", code}}};
  }

  Reply redeem_invite(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto username = *text(body, "username");
    auto code = text(body, "code");
    if (!code) return error_reply(400, "Missing field");
    auto it = invites_.find(*code);
    if (it == invites_.end()) return error_reply(404, "Unknown invite code");
    Invite& invite = it->second;
    if (invite.used_by && *invite.used_by != username) return error_reply(410, "Invite code already used");
    invite.used_by = username;
    workspaces_[invite.workspace_id].members.insert(username);
    return {200, json{{"workspace_id", invite.workspace_id},
                      {"workspace_name", invite.workspace_name},
                      {"role", invite.role},
                      {"workspace_key", invite.workspace_key}}};
  }

  Reply create_device_link(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto sealed = text(body, "sealed");
    if (!sealed) return error_reply(400, "Missing field");
    std::string code;
    do code = random_text(8, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    while (device_links_.count(code));
    device_links_[code] = DeviceLink{*text(body, "username"), *sealed, link_clock(), false};
    return {200, json{{"code", code}}};
  }

  // The code a redeem or a confirm names, made for the caller's own account; else the refusal.
  std::variant<DeviceLink*, Reply> own_device_link(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto code = text(body, "code");
    if (!code) return error_reply(400, "Missing field");
    auto it = device_links_.find(*code);
    if (it == device_links_.end()) return error_reply(404, "Unknown device code");
    if (it->second.username != *text(body, "username"))
      return error_reply(403, "This device code was made for another account");
    return &it->second;
  }

  Reply redeem_device_link(const json& body) {
    auto found = own_device_link(body);
    if (auto* refused = std::get_if<Reply>(&found)) return *refused;
    DeviceLink& link = *std::get<DeviceLink*>(found);
    if (link.used) return error_reply(410, "Device code already used");
    if (link_clock() - link.made >= kDeviceLinkLifetime) return error_reply(410, "Device code expired");
    return {200, json{{"sealed", link.sealed}}};
  }

  // Spends a code whose text the device opened; a second confirm of a spent code is no error.
  Reply confirm_device_link(const json& body) {
    auto found = own_device_link(body);
    if (auto* refused = std::get_if<Reply>(&found)) return *refused;
    DeviceLink& link = *std::get<DeviceLink*>(found);
    link.used = true;
    link.sealed.clear();
    return {200, json::object()};
  }

  Reply post_account_text(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto sealed = text(body, "sealed");
    if (!sealed) return error_reply(400, "Missing field");
    auto& texts = account_texts_[*text(body, "username")];
    const int64_t sequence = texts.empty() ? 1 : texts.back().sequence + 1;
    texts.push_back(AccountText{sequence, *sealed});
    return {200, json{{"sequence", sequence}}};
  }

  Reply pull_account_texts(const json& body) {
    Account* account = authenticate(body);
    if (!account) return error_reply(401, "Invalid credentials");
    auto since = body.find("since");
    if (since == body.end() || !since->is_number_integer()) return error_reply(400, "Missing field");
    // Paged as the workspace pull is: at most `limit` texts and, past the first, `max_bytes` of
    // sealed text, with "more" while texts are left; without the fields, everything.
    const std::size_t limit = page_field(body, "limit");
    const std::size_t max_bytes = page_field(body, "max_bytes");
    json list = json::array();
    std::size_t bytes = 0;
    bool more = false;
    for (const auto& t : account_texts_[*text(body, "username")]) {
      if (t.sequence <= since->get<int64_t>()) continue;
      if (list.size() == limit || (!list.empty() && bytes + t.sealed.size() > max_bytes)) {
        more = true;
        break;
      }
      bytes += t.sealed.size();
      list.push_back({{"sequence", t.sequence}, {"sealed", t.sealed}});
    }
    json reply{{"texts", list}};
    if (more) reply["more"] = true;
    return {200, reply};
  }

 public:
  // Moves the device links' clock on, so a test can outlive a link without waiting.
  void advance_link_clock(long seconds) {
    std::lock_guard lock(mutex_);
    link_clock_offset_ += std::chrono::seconds(seconds);
  }

 private:
  std::chrono::steady_clock::time_point link_clock() const {
    return std::chrono::steady_clock::now() + link_clock_offset_;
  }

  std::map<std::string, DeviceLink> device_links_;
  std::map<std::string, std::vector<AccountText>> account_texts_;  // by account
  std::chrono::seconds link_clock_offset_{0};

  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Fault> faults_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Workspace> workspaces_;
  std::map<std::string, Invite> invites_;
  std::set<int> client_ports_;  // one per connection a request came in on
};

// The origins of the two page hosts; any other origin gets no CORS headers, so browsers keep
// other sites' pages from reading the answers.
bool is_page_origin(const std::string& origin) {
  if (origin == "dorvane://app") return true;
  for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    std::string p = prefix;
    if (origin.rfind(p, 0) != 0 || origin.size() == p.size() || origin.size() > p.size() + 5) continue;
    if (origin.find_first_not_of("0123456789", p.size()) == std::string::npos) return true;
  }
  return false;
}

void allow_page_origin(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Vary", "Origin");
  std::string origin = req.get_header_value("Origin");
  if (!is_page_origin(origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Methods", "GET, POST");
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Access-Control-Max-Age", "600");
}

// The faults that change what a reply says.
void rewrite(Reply& reply, const std::optional<Fault>& fault) {
  if (!fault) return;
  if (reply.text && (fault->kind == "shuffle" || fault->kind == "relabel" || fault->kind == "override")) {
    reply.body = json::parse(*reply.text);
    reply.text.reset();
  }
  if (!reply.body.is_object()) return;
  auto ops = reply.body.find("operations");
  if (fault->kind == "shuffle" && ops != reply.body.end() && ops->is_array()) {
    // A fixed seed: the same requests get the same orders, so a failing test can be replayed.
    static std::mutex m;
    static std::mt19937 rng{20261216};
    std::vector<json> items(ops->begin(), ops->end());
    {
      std::lock_guard lock(m);
      std::shuffle(items.begin(), items.end(), rng);
    }
    *ops = items;
  } else if (fault->kind == "relabel" && ops != reply.body.end() && ops->is_array()) {
    for (auto& op : *ops)
      if (op.is_object()) op["device_id"] = fault->text;
  } else if (fault->kind == "override") {
    std::stringstream members(fault->text);
    for (std::string member; std::getline(members, member, ',');) {
      auto eq = member.find('=');
      if (eq != std::string::npos) reply.body[member.substr(0, eq)] = member.substr(eq + 1);
    }
  }
}

std::string percent_decode(const std::string& text);

void serve_post(Relay& relay, const httplib::Request& req, const std::string& request_body, httplib::Response& res) {
  const std::string path = req.path;
  relay.seen_on(req.remote_port);
  if (path == "/devices/login") allow_page_origin(req, res);
  std::optional<Fault> fault = relay.fault_for(path);
  if (fault) say("fault " + path + " " + fault->kind);
  if (fault && fault->kind == "echo") {
    res.status = static_cast<int>(fault->status);
    res.set_content(request_body, "application/json");
    return;
  }
  if (fault && fault->kind == "status") {
    res.status = static_cast<int>(fault->status);
    res.set_content(
        json{{"error", fault->text.empty() ? std::string("injected failure") : percent_decode(fault->text)}}.dump(
            -1, ' ', false, json::error_handler_t::replace),
        "application/json");
    return;
  }
  std::optional<json> plain = test_servers::read_plain_body(request_body);
  json body = plain ? std::move(*plain) : json::parse(request_body, nullptr, false);
  // The work done twice takes the body twice: the first time moves its texts out.
  json again = fault && fault->kind == "repeat" ? body : json();
  Reply reply = body.is_object() ? relay.handle(path, body) : error_reply(400, "Body is not a JSON object");
  if (fault && fault->kind == "repeat" && again.is_object()) reply = relay.handle(path, again);
  rewrite(reply, fault);
  std::string text = reply.text ? std::move(*reply.text) : reply.body.dump();
  if (fault && fault->kind == "garbage") {
    res.status = 200;
    res.set_content("<html><body>relay hiccup</body></html>", "text/html");
    return;
  }
  if (fault && fault->kind == "missing") {
    res.status = 200;
    res.set_content("{}", "application/json");
    return;
  }
  if (fault && fault->kind == "delay") relay.hold(fault->delay_ms);
  res.status = reply.status;
  if (fault && fault->kind == "drop") {
    // Headers go out, then the connection closes before the body.
    res.set_content_provider(text.size(), "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  // As set_content would set it, with the text moved in: a page of a backlog is megabytes.
  res.body = std::move(text);
  res.set_header("Content-Type", "application/json");
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

void control(Relay& relay, const std::string& line) {
  auto words = split_words(line);
  if (words.empty()) return;
  if (words[0] == "fault" && (words.size() == 3 || words.size() == 4)) {
    auto f = parse_fault(words[2], words.size() == 4 ? words[3] : "");
    if (!f) return say("error bad fault");
    relay.set_fault(words[1], *f);
    return say("ok");
  }
  if (words[0] == "clear") {
    relay.clear_faults();
    return say("ok");
  }
  if (words[0] == "dump") return say(relay.dump().dump());
  if (words[0] == "advance" && words.size() == 2) {
    try {
      relay.advance_link_clock(std::stol(words[1]));
    } catch (const std::exception&) {
      return say("error bad seconds");
    }
    return say("ok");
  }
  say("error unknown command");
}

int usage() {
  std::fprintf(stderr, "usage: test-relay [--port N] [--cert PEM --key PEM] [--fault PATH:KIND[:ARG]]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string cert, key;
  std::vector<std::pair<std::string, Fault>> faults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--port") {
      auto v = value();
      if (!v) return usage();
      try {
        port = std::stoi(*v);
      } catch (const std::exception&) {
        return usage();
      }
    } else if (a == "--cert") {
      auto v = value();
      if (!v) return usage();
      cert = *v;
    } else if (a == "--key") {
      auto v = value();
      if (!v) return usage();
      key = *v;
    } else if (a == "--fault") {
      auto v = value();
      if (!v) return usage();
      std::vector<std::string> parts;
      std::stringstream s(*v);
      for (std::string p; std::getline(s, p, ':');) parts.push_back(p);
      if (parts.size() < 2 || parts.size() > 3) return usage();
      auto f = parse_fault(parts[1], parts.size() == 3 ? parts[2] : "");
      if (!f) return usage();
      faults.emplace_back(parts[0], *f);
    } else {
      return usage();
    }
  }
  if (cert.empty() != key.empty()) return usage();

  // Every push and pull moves texts of megabytes through fresh allocations; handed back to the
  // system after each request, their pages would be faulted in again by the next one. One arena
  // for every thread: each connection is served by a thread of its own, and a thread's own arena
  // gives its free pages back to the system however high the trim threshold, so every new
  // connection's first pull would fault in its whole reply anew.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_ARENA_MAX, 1);

  // SIGTERM and SIGINT are taken by one thread, which ends the control loop below.
  const test_servers::StopSignals stop;
  if (!stop.ok()) return 1;

  Relay relay;
  for (const auto& [path, f] : faults) relay.set_fault(path, f);

  std::unique_ptr<httplib::Server> server;
  if (cert.empty())
    server = std::make_unique<httplib::Server>();
  else
    server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server->is_valid()) {
    std::fprintf(stderr, "test-relay: cannot use the certificate or key\n");
    return 1;
  }
  for (const char* path :
       {"/devices/register", "/devices/login", "/sync/status", "/workspace-sync/push", "/workspace-sync/pull",
        "/invites/create", "/invites/redeem", "/devices/link/create", "/devices/link/redeem", "/devices/link/confirm",
        "/account/workspaces/post", "/account/workspaces/pull"})
    server->Post(path, [&relay](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& read_content) {
      // Read into room for the announced length at once: a push body is hundreds of kilobytes,
      // and growing a text a read at a time copies it over and over.
      std::string body;
      if (auto length = req.get_header_value("Content-Length"); !length.empty()) {
        unsigned long long n = 0;
        if (std::sscanf(length.c_str(), "%llu", &n) == 1 && n <= (64ull << 20)) body.reserve(n);
      }
      read_content([&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
      });
      serve_post(relay, req, body, res);
    });
  server->Get(R"(/devices/lookup/(.*))", [&relay](const httplib::Request& req, httplib::Response& res) {
    allow_page_origin(req, res);
    // Faults on "/devices/lookup" rewrite the look-up's answer (override) as a hostile relay would.
    Reply reply(200, relay.lookup(percent_decode(req.matches[1])));
    std::optional<Fault> fault = relay.fault_for("/devices/lookup");
    if (fault) say("fault /devices/lookup " + fault->kind);
    rewrite(reply, fault);
    res.set_content(reply.body.dump(), "application/json");
  });
  server->Options(R"(/devices/(login|lookup/.*))", [](const httplib::Request& req, httplib::Response& res) {
    allow_page_origin(req, res);
    res.status = 204;
  });

  // A client may reuse a connection that sat idle while its machine was busy; closing it after
  // httplib's 5 s would race with that reuse and fail a request that never reached us.
  server->set_keep_alive_timeout(60);
  // A device keeps its connection for all of its runs, as with a relay in service; the library
  // would close it after five requests, and each new one begins with a TLS handshake.
  server->set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  // Each open connection holds one of the server's threads while it waits for its next request,
  // and every device keeps its connections open: the library's eight threads would leave a test of
  // five devices waiting for a connection to close.
  server->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // A reply goes out in several writes (headers, then body); with Nagle's rule each later write
  // would wait for the client's delayed acknowledgement of the first, some 40 ms per exchange.
  server->set_tcp_nodelay(true);
  int bound = port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "test-relay: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::atomic<bool> listen_ended{false};
  std::thread listener([&] {
    server->listen_after_bind();
    listen_ended = true;
  });
  // A stop asked for before the server runs would be lost and leave the listener serving for
  // ever: the loop below begins only once it runs.
  while (!server->is_running() && !listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  say(std::string(cert.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(bound));

  stop.serve_lines([&](const std::string& line) { control(relay, line); });
  relay.stop();
  server->stop();
  listener.join();
  return 0;
}
