/*
 * Turns the account's operations into requests to the relay and its replies into records or
 * sentences a user can read. An exchange builds its JSON body, goes through post_json or get into
 * RelayClient::send, which checks the address and sets trust, time and size limits, and then has
 * its status judged before its body is read. Transport failures, refused statuses and unreadable
 * bodies stay separate cases down to the final text. Text the relay wrote is masked and cleaned
 * before it enters an error. The timeouts are shared by the whole process under a mutex, while
 * clients may share one HttpClient.
 */
#include "sync/relay_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/settings.h"
#include "records/json_writer.h"

namespace dorvane {

namespace {

// Guards current_timeouts: the three durations are copied as a group, so a thread that sends while
// another sets them never sees a mix of old and new.
std::mutex timeouts_mutex;
RelayTimeouts current_timeouts;

struct StatusPhrase {
  long code;
  const char* phrase;
};

// Searched from the top by status_text, so the order is free; a code left out still gets a text,
// just without a phrase.
constexpr StatusPhrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Answers nothing when the file cannot be opened; an empty file gives an empty text instead.
// Binary mode keeps the bytes as they are on disk.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One text member of a reply body that is a JSON object.
std::optional<std::string> reply_text(std::string_view body, const char* key) {
  // A body that is no JSON, no object, or holds the key with a value other than a string all give
  // nothing, which lets relay_reason fall back to the raw body.
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find(key);
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// For status 403, the body {"error":"no"} gives "403 Forbidden: no", the body oops gives "403
// Forbidden: oops", and an empty body gives "403 Forbidden" alone. An empty secret masks nothing.
std::string relay_reason(const HttpReply& reply, std::string_view secret) {
  std::string text = status_text(reply.status);
  if (auto error = reply_text(reply.body, "error"))
    text += ": " + body_for_log(*error, secret);
  else if (!reply.body.empty())
    text += ": " + body_for_log(reply.body, secret);
  return text;
}

// The device_id of the credentials is not sent, so callers that have none may leave it empty.
Json relay_auth(const RelayCredentials& credentials) {
  return Json{{"password", credentials.password}, {"username", credentials.username}};
}

void set_relay_timeouts(const RelayTimeouts& timeouts) {
  // Takes effect from the next request: send copies the limits once, so an exchange under way
  // keeps the ones it started with.
  std::lock_guard lock(timeouts_mutex);
  current_timeouts = timeouts;
}

RelayTimeouts relay_timeouts() {
  std::lock_guard lock(timeouts_mutex);
  return current_timeouts;
}

// The two parts are joined as they stand, with no slash added or removed between them; the paths
// used here bring their own leading slash.
std::string relay_url(std::string_view path) { return setting("relay_base_url") + std::string(path); }

bool relay_configured() { return !setting("relay_base_url").empty(); }

// "A." with "B" gives "A. Detail: B"; with an empty detail the sentence stays alone, without a
// dangling label.
std::string with_detail(std::string_view sentence, std::string_view detail) {
  std::string out(sentence);
  if (!detail.empty()) out += " Detail: " + std::string(detail);
  return out;
}

// 404 gives "404 Not Found"; 299, which is not in the table, gives "299 <unknown status code>".
std::string status_text(long status) {
  for (const auto& p : kPhrases)
    if (p.code == status) return std::to_string(status) + " " + p.phrase;
  return std::to_string(status) + " <unknown status code>";
}

// A control character is not written but remembered in blank, and the blank is put out only when a
// visible character follows. Runs at the start or end therefore vanish, and "a\r\n\tb" becomes "a
// b".
std::string shown_relay_text(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  bool blank = false;  // a run of control characters is one blank
  // Stops as soon as out is longer than max_bytes: that is enough to know a cut is due, and the
  // rest of a huge text is not walked. With the largest size_t as limit the condition always holds
  // and nothing is cut.
  for (std::size_t i = 0; i < text.size() && out.size() <= max_bytes; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      if (c1) ++i;
      // Stays false while out is empty, which drops leading controls and also guarantees that
      // out.back() below has a character to look at.
      blank = !out.empty();
      continue;
    }
    // No blank is added next to a space already there, so "a\n b" and "a \nb" both become "a b".
    if (blank && c != ' ' && out.back() != ' ') out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  if (out.size() > max_bytes) {
    // out[cut] exists because out is longer than max_bytes. Stepping back over continuation bytes
    // finds the start of the split character: with a limit of 4, "abcé" is 5 bytes, byte 4 is a
    // continuation, cut falls to 3 and the result is "abc...". The dots come on top of max_bytes.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    out = out.substr(0, cut) + "...";
  }
  return out;
}

// Masking comes before the cut to 300 bytes, since a secret cut in two would no longer match and
// its first part would stay readable. It also comes before cleaning, so that a secret holding
// control characters is still found as sent.
std::string body_for_log(std::string_view body, std::string_view secret) {
  constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  std::string text = shown_relay_text(mask_secret(body, secret), kWhole);
  // Cleaning can join a secret that control characters kept apart: masked again, as cleaned.
  if (!secret.empty()) text = mask_secret(text, shown_relay_text(secret, kWhole));
  return shown_relay_text(text, 300);
}

namespace {

// The JSON string form of a secret, between its quotes: as this program writes it, with every
// character past ASCII as \\u escapes, with upper-case hex digits, with "/" escaped.
std::vector<std::string> json_forms(std::string_view secret) {
  // Two escapings, two hex cases and two ways to write "/" make eight forms. Many are equal for a
  // plain secret; a repeated form just finds nothing left to replace.
  std::vector<std::string> forms;
  for (bool ascii : {false, true}) {
    // The replace handler puts U+FFFD for bytes that are not valid UTF-8; the default handler
    // would throw, and masking an error text must not fail itself.
    std::string dumped = Json(std::string(secret)).dump(-1, ' ', ascii, Json::error_handler_t::replace);
    std::string inner = dumped.substr(1, dumped.size() - 2);
    std::string upper = inner;
    for (size_t at = upper.find("\\u"); at != std::string::npos; at = upper.find("\\u", at + 2))
      for (size_t i = at + 2; i < at + 6 && i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    for (const std::string* form : {&inner, &upper}) {
      forms.push_back(*form);
      // JSON lets a writer put "/" as it is or as "\/", and the relay's choice is not known here,
      // so both are searched.
      std::string slash;
      for (char c : *form) slash += c == '/' ? std::string("\\/") : std::string(1, c);
      forms.push_back(slash);
    }
  }
  return forms;
}

// Percent-encoded as in a URL or a form body: every byte but the unreserved ones, in upper- and
// lower-case hex, and with a blank as "+".
std::vector<std::string> percent_forms(std::string_view secret) {
  // The secret "a b/" gives "a%20b%2F", "a+b%2F", "a%20b%2f" and "a+b%2f". A literal "+" becomes
  // %2B in either mode, so it is not mixed up with a blank.
  std::vector<std::string> forms;
  for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
    for (bool plus : {false, true}) {
      std::string out;
      // The byte must be unsigned: a negative char is not allowed in isalnum and would make c >> 4
      // a negative index into digits.
      for (unsigned char c : secret) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
          out += static_cast<char>(c);
        else if (plus && c == ' ')
          out += '+';
        else {
          // The high half of the byte comes first: 0x2F gives digits[2] and digits[15], so "%2F".
          out += '%';
          out += digits[c >> 4];
          out += digits[c & 15];
        }
      }
      forms.push_back(out);
    }
  }
  return forms;
}

}  // namespace

std::string mask_secret(std::string_view text, std::string_view secret) {
  std::string out(text);
  // An empty form would be found at every position, and the replacing loop below would grow the
  // text without end.
  if (secret.empty()) return out;
  std::vector<std::string> forms = json_forms(secret);
  for (auto& f : percent_forms(secret)) forms.push_back(std::move(f));
  forms.emplace_back(secret);
  // Longest first, so no form is left half-replaced by a shorter one inside it.
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // For the secret "p (a quote, then p) the JSON form \"p contains the plain one; replacing the
  // plain one first would leave \*** behind. Searching on from at + 3 steps over the mask just
  // written.
  for (const auto& form : forms) {
    for (size_t at = out.find(form); at != std::string::npos; at = out.find(form, at + 3))
      out.replace(at, form.size(), "***");
  }
  return out;
}

// The HttpClient is shared, so it lives until the last client using it is gone. The count belongs
// to one client and is atomic because threads may send through the same client at once.
struct RelayClient::Impl {
  std::shared_ptr<HttpClient> http;
  std::atomic<std::uint64_t> answers{0};
};

RelayClient::RelayClient() : impl_(std::make_unique<Impl>()) { impl_->http = std::make_shared<HttpClient>(); }

// Copies the pointer, not the client: the other one may be destroyed first without closing the
// connections used here. The count of answers starts at 0.
RelayClient::RelayClient(ConnectionsOf other) : impl_(std::make_unique<Impl>()) {
  impl_->http = other.client.impl_->http;
}

// Defined here, where Impl is complete; unique_ptr cannot delete the type that the header only
// declares.
RelayClient::~RelayClient() = default;

Result<HttpReply> RelayClient::post_json(std::string_view path, const Json& body, ExchangeKind kind) {
  HttpRequest request;
  request.method = "POST";
  request.url = relay_url(path);
  request.headers = {"Content-Type: application/json"};
  request.body = to_json_text(body);
  return send(std::move(request), kind);
}

// The text is sent unparsed, so its form is the caller's duty; it is moved along to spare a second
// copy of a large push.
Result<HttpReply> RelayClient::post_json_text(std::string_view path, std::string body, ExchangeKind kind) {
  HttpRequest request;
  request.method = "POST";
  request.url = relay_url(path);
  request.headers = {"Content-Type: application/json"};
  request.body = std::move(body);
  return send(std::move(request), kind);
}

// Sends no body and no content type, and runs under the short limits.
Result<HttpReply> RelayClient::get(std::string_view path) {
  HttpRequest request;
  request.method = "GET";
  request.url = relay_url(path);
  return send(std::move(request), ExchangeKind::Short);
}

// The path of every request, whatever its method. The address is checked before anything else, so
// a refused one gets no connection and no password. The request is taken by value because its
// trust and limits are filled in here.
Result<HttpReply> RelayClient::send(HttpRequest request, ExchangeKind kind) {
  if (std::string refusal = address_refusal(request.url, request.service); !refusal.empty())
    return fail(refusal + " for url (" + request.url + ")");
  // Read again for each request, so a changed setting or file counts from the next one. A file
  // that cannot be opened fails the request instead of going on with the system store alone, which
  // would show up as a less clear certificate error.
  if (std::string ca_file = setting("relay_ca_file"); !ca_file.empty()) {
    auto pem = read_file(ca_file);
    if (!pem) return fail("relay CA file cannot be read for url (" + request.url + ")");
    request.extra_ca_pem = std::move(*pem);
  }
  // One copy for both limits below, so they come from the same setting.
  const RelayTimeouts limits = relay_timeouts();
  request.connect_timeout = limits.connect;
  request.timeout = kind == ExchangeKind::Bulk ? limits.bulk : limits.exchange;
  request.max_reply = kind == ExchangeKind::Bulk ? kMaxBulkReply : kMaxShortReply;
  auto reply = impl_->http->send(request);
  // Counts a reply of any status, a 500 too; a request that got no reply leaves the count as it
  // was.
  if (reply) ++impl_->answers;
  return reply;
}

std::uint64_t RelayClient::answers() const { return impl_->answers; }

// The prefixes tell the stages apart: "Network: " for no reply, "Status error: " for a refused
// one, "Parse: " for a body that does not read as the record.
Result<SyncStatusResponse> relay_status(RelayClient& client, const RelayCredentials& credentials) {
  auto reply = client.post_json("/sync/status", relay_auth(credentials));
  if (!reply) return fail("Network: " + reply.error());
  if (!reply->success()) return fail("Status error: " + status_text(reply->status));
  auto record = read_reply<SyncStatusResponse>(reply->body);
  if (!record) return fail(std::string("Parse: ") + kDecodeError);
  return std::move(*record);
}

// relay_check_account compares the texts "Invalid credentials" and "Network: " made here, so they
// must change in both places together. The 401 is tested before the general refusal, which would
// otherwise swallow it.
Result<std::vector<RemoteDevice>> relay_login(RelayClient& client, const RelayCredentials& credentials) {
  auto reply = client.post_json("/devices/login", relay_auth(credentials));
  if (!reply) return fail("Network: " + reply.error());
  if (reply->status == 401) return fail("Invalid credentials");
  if (!reply->success()) return fail("Relay error: " + status_text(reply->status));
  auto record = read_reply<LoginResponse>(reply->body);
  if (!record) return fail(std::string("Parse: ") + kDecodeError);
  return std::move(record->devices);
}

Result<std::string> relay_register(RelayClient& client, const std::string& username, const std::string& password,
                                   const std::string& device_id, const std::string& device_name,
                                   const std::string& identity_key) {
  Json body{{"device_id", device_id},
            {"device_name", device_name},
            {"identity_key", identity_key},
            {"password", password},
            {"username", username}};
  auto reply = client.post_json("/devices/register", body);
  if (!reply) return fail(with_detail(kRelayUnreachable, "Network: " + reply.error()));
  // A 409 is taken like a success and its body is read for the user id too, so registering again
  // does not fail.
  if (reply->success() || reply->status == 409) {
    auto read = read_reply<RegisterReply>(reply->body);
    if (read && read->user_id && read->user_id->is_string()) return read->user_id->get<std::string>();
    // Registration stands even if the id is absent, no string or unreadable; the caller gets an
    // empty text and must be ready for it.
    return std::string();
  }
  // The relay answers 401 to a known user name with another password: the name is another account's.
  const char* sentence = reply->status == 401 ? kRelayNameTaken : kRelayRefusedDevice;
  // The password was part of the request and is masked in case the relay's answer repeats it.
  return fail(with_detail(sentence, "Register error: " + relay_reason(*reply, password)));
}

Status relay_check_account(RelayClient& client, const std::string& username, const std::string& password) {
  if (!relay_configured())
    return fail(
        "Sync is off: no relay address is set (DORVANE_RELAY_BASE_URL), so an account of another device "
        "cannot be reached.");
  // A login serves as the test, and its device list is dropped. The empty device_id is fine, since
  // relay_auth does not send it.
  auto devices = relay_login(client, RelayCredentials{username, password, ""});
  if (devices) return {};
  const std::string& why = devices.error();
  if (why == "Invalid credentials") return fail(kWrongAccountPassword);
  // rfind from position 0 can match only at the start, so the words further on in the text do not
  // count as an unreachable relay.
  const bool unreachable = why.rfind("Network: ", 0) == 0;
  return fail(with_detail(unreachable ? "The relay could not be reached, so the account could not be checked. "
                                        "Nothing was changed on this device."
                                      : "The relay could not check the account. Nothing was changed on this device.",
                          body_for_log(why, password)));
}

Result<std::optional<RelayAccount>> relay_lookup_account(RelayClient& client, const std::string& username) {
  if (!relay_configured())
    return fail("Sync is off: no relay address is set (DORVANE_RELAY_BASE_URL), so no account can be looked up.");
  // Encoding keeps a name with "/" or "?" within one path segment; unencoded it would address
  // another endpoint or begin a query.
  auto reply = client.get("/devices/lookup/" + percent_encode(username));
  if (!reply)
    return fail(
        with_detail("The relay could not be reached, so the account could not be looked up. Nothing was "
                    "changed; try again once the relay answers.",
                    "Network: " + reply.error()));
  // A refused status is a failure, not an empty answer, so a caller cannot mistake it for a free
  // user name. The secret is empty because this request carries no password.
  if (!reply->success())
    return fail(with_detail("The relay could not look the account up. Nothing was changed.",
                            "Relay error: " + relay_reason(*reply, "")));
  auto record = read_reply<DeviceLookupResponse>(reply->body);
  if (!record)
    return fail(with_detail("The relay's answer to the look-up could not be read. Nothing was changed.",
                            std::string("Parse: ") + kDecodeError));
  // A reply marked found but lacking an id or name, or holding an empty one, counts as no account.
  // Past this line both optionals have a value, which the dereferences below rely on.
  if (!record->found || record->user_id.value_or("").empty() || record->username.value_or("").empty())
    return std::optional<RelayAccount>();
  // The screens show the account's name: one that would have to be cut or cleaned to be shown is
  // no user name this program made, and the answer is not taken.
  for (const std::string* text : {&*record->user_id, &*record->username})
    if (shown_relay_text(*text, kMaxAccountText) != *text)
      return fail(with_detail("The relay's answer to the look-up could not be read. Nothing was changed.",
                              std::string("Parse: ") + kDecodeError));
  // Both texts are non-empty here and came through shown_relay_text unchanged, so they have at
  // most 256 bytes and no control characters.
  return std::optional<RelayAccount>(RelayAccount{*record->user_id, *record->username});
}

namespace {

// What a failed account exchange says: a sentence for a relay that could not be reached, one for
// a relay that refused, and one for an answer that cannot be read.
struct ExchangeSentences {
  const char* unreachable;
  const char* refused;
  const char* unreadable;
};

constexpr ExchangeSentences kCreateLinkSentences{
    "The device code could not be made: the relay could not be reached. Nothing was changed; try again once the "
    "relay answers.",
    "The relay refused to make a device code. Nothing was changed.",
    "The relay's answer could not be read, so no device code was made. Nothing was changed."};
// Used for redeem and confirm alike. The refused sentence speaks of a mistyped code whatever the
// status was; the detail after it names the actual one.
constexpr ExchangeSentences kRedeemLinkSentences{
    "The device code could not be checked: the relay could not be reached. Nothing was changed on this device; try "
    "again once the relay answers.",
    kMistypedDeviceCode,
    "The relay's answer to the device code could not be read. Nothing was changed on this device."};
constexpr ExchangeSentences kAccountTextSentences{
    kRelayUnreachable,
    "The relay refused the list of the account's workspaces. Your workspaces stay on this device and are offered "
    "again at the next sync.",
    "The relay's answer about the account's workspaces could not be read. Your workspaces stay on this device and "
    "are offered again at the next sync."};

// The accepted reply read as R by the strict reader, or why there is none, as one of the
// exchange's sentences.
template <class R>
Result<R> account_reply(RelayClient& client, std::string_view path, const RelayCredentials& credentials, Json body,
                        const ExchangeSentences& says) {
  // body must be an object. Members it shares with the credentials are overwritten, so an exchange
  // cannot use "username" or "password" for something of its own.
  body.update(relay_auth(credentials));
  auto reply = client.post_json(path, body);
  if (!reply) return fail(with_detail(says.unreachable, "Network: " + reply.error()));
  if (!reply->success())
    return fail(with_detail(says.refused, "Relay error: " + relay_reason(*reply, credentials.password)));
  auto record = read_reply<R>(reply->body);
  if (!record) return fail(with_detail(says.unreadable, std::string("Parse: ") + kDecodeError));
  return std::move(*record);
}

}  // namespace

Result<std::string> relay_create_device_link(RelayClient& client, const RelayCredentials& credentials,
                                             const std::string& sealed) {
  auto reply = account_reply<DeviceLinkCodeReply>(client, "/devices/link/create", credentials, Json{{"sealed", sealed}},
                                                  kCreateLinkSentences);
  // The error is already a full sentence with its detail, so it is handed on as it is and not
  // wrapped a second time.
  if (!reply) return reply.take_error();
  return std::move(reply->code);
}

Result<std::string> relay_redeem_device_link(RelayClient& client, const RelayCredentials& credentials,
                                             const std::string& code) {
  auto reply = account_reply<DeviceLinkTextReply>(client, "/devices/link/redeem", credentials, Json{{"code", code}},
                                                  kRedeemLinkSentences);
  if (!reply) return reply.take_error();
  return std::move(reply->sealed);
}

Status relay_confirm_device_link(RelayClient& client, const RelayCredentials& credentials, const std::string& code) {
  // Read as plain Json because no member of the answer is needed; the object check after it still
  // turns away bodies such as [] or "ok". That failure comes after a success status, so the relay
  // may already have acted on the confirm.
  auto reply = account_reply<Json>(client, "/devices/link/confirm", credentials, Json{{"code", code}},
                                   kRedeemLinkSentences);
  if (!reply) return reply.take_error();
  if (!reply->is_object())
    return fail(with_detail(kRedeemLinkSentences.unreadable, std::string("Parse: ") + kDecodeError));
  return {};
}

Result<int64_t> relay_post_account_workspace(RelayClient& client, const RelayCredentials& credentials,
                                             const std::string& sealed) {
  auto reply = account_reply<AccountTextPosted>(client, "/account/workspaces/post", credentials,
                                                Json{{"sealed", sealed}}, kAccountTextSentences);
  if (!reply) return reply.take_error();
  return reply->sequence;
}

// since goes out unchanged and the texts come back in the order received; the caller keeps track
// of how far it has read.
Result<std::vector<AccountText>> relay_pull_account_workspaces(RelayClient& client, const RelayCredentials& credentials,
                                                               int64_t since) {
  auto reply = account_reply<AccountTextList>(client, "/account/workspaces/pull", credentials, Json{{"since", since}},
                                              kAccountTextSentences);
  if (!reply) return reply.take_error();
  return std::move(reply->texts);
}

}  // namespace dorvane
