#include "sync/relay_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/settings.h"
#include "records/json_writer.h"
#include "sync/manager.h"

namespace dorvane {

namespace {

std::mutex timeouts_mutex;
RelayTimeouts current_timeouts;

std::once_flag curl_init_once;

struct StatusPhrase {
  long code;
  const char* phrase;
};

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

std::string describe(std::string_view kind, const std::string& url) {
  return std::string(kind) + " for url (" + url + ")";
}

bool is_loopback_host(std::string host) {
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

struct Address {
  bool loopback = false;
};

// Only https leaves the machine; plain http is accepted for the loopback interface alone.
Result<Address> check_address(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return fail(describe("invalid relay address", url));
  std::string scheme, host;
  bool parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (parsed) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  if (!parsed || host.empty()) return fail(describe("invalid relay address", url));
  bool loopback = is_loopback_host(host);
  if (scheme == "https") return Address{loopback};
  if (scheme == "http" && loopback) return Address{true};
  return fail(describe("relay address refused: https required", url));
}

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Adds the certificates of the extra CA file to the store curl has already filled from the
// system's trusted authorities.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  if (bio == nullptr) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // an already present certificate is fine
    X509_free(cert);
    ++added;
  }
  ERR_clear_error();
  BIO_free(bio);
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<RelayCredentials> copy_credentials(SyncManager& manager) {
  std::lock_guard lock(manager.credentials_mutex);
  return manager.credentials;
}

Json relay_auth(const RelayCredentials& credentials) {
  return Json{{"password", credentials.password}, {"username", credentials.username}};
}

}  // namespace

void set_relay_timeouts(const RelayTimeouts& timeouts) {
  std::lock_guard lock(timeouts_mutex);
  current_timeouts = timeouts;
}

RelayTimeouts relay_timeouts() {
  std::lock_guard lock(timeouts_mutex);
  return current_timeouts;
}

std::string relay_url(std::string_view path) { return setting("relay_base_url") + std::string(path); }

std::string status_text(long status) {
  for (const auto& p : kPhrases)
    if (p.code == status) return std::to_string(status) + " " + p.phrase;
  return std::to_string(status) + " <unknown status code>";
}

std::string body_for_log(std::string_view body, std::string_view secret) {
  std::string text = mask_secret(body, secret);
  constexpr size_t kMax = 300;
  if (text.size() > kMax) {
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    text = text.substr(0, cut) + "...";
  }
  return text;
}

namespace {

// The JSON string form of a secret, between its quotes: as this program writes it, with every
// character past ASCII as \\u escapes, with upper-case hex digits, with "/" escaped.
std::vector<std::string> json_forms(std::string_view secret) {
  std::vector<std::string> forms;
  for (bool ascii : {false, true}) {
    std::string dumped = Json(std::string(secret)).dump(-1, ' ', ascii, Json::error_handler_t::replace);
    std::string inner = dumped.substr(1, dumped.size() - 2);
    std::string upper = inner;
    for (size_t at = upper.find("\\u"); at != std::string::npos; at = upper.find("\\u", at + 2))
      for (size_t i = at + 2; i < at + 6 && i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    for (const std::string* form : {&inner, &upper}) {
      forms.push_back(*form);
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
  std::vector<std::string> forms;
  for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
    for (bool plus : {false, true}) {
      std::string out;
      for (unsigned char c : secret) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else if (plus && c == ' ') out += '+';
        else {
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
  if (secret.empty()) return out;
  std::vector<std::string> forms = json_forms(secret);
  for (auto& f : percent_forms(secret)) forms.push_back(std::move(f));
  forms.emplace_back(secret);
  // Longest first, so no form is left half-replaced by a shorter one inside it.
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& form : forms) {
    for (size_t at = out.find(form); at != std::string::npos; at = out.find(form, at + 3)) out.replace(at, form.size(), "***");
  }
  return out;
}

struct RelayClient::Impl {
  std::mutex mutex;
  CURL* curl = nullptr;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

RelayClient::RelayClient() : impl_(std::make_unique<Impl>()) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

RelayClient::~RelayClient() = default;

Result<HttpReply> RelayClient::post_json(std::string_view path, const Json& body, ExchangeKind kind) {
  const std::string url = relay_url(path);
  auto address = check_address(url);
  if (!address) return address.take_error();

  std::string extra_ca;
  if (std::string ca_file = setting("relay_ca_file"); !ca_file.empty()) {
    auto pem = read_file(ca_file);
    if (!pem) return fail(describe("relay CA file cannot be read", url));
    extra_ca = std::move(*pem);
  }

  const RelayTimeouts limits = relay_timeouts();
  const std::string text = to_json_text(body);
  Sink sink;
  sink.cap = kind == ExchangeKind::Bulk ? kMaxBulkReply : kMaxShortReply;

  std::lock_guard lock(impl_->mutex);
  if (impl_->curl == nullptr) impl_->curl = curl_easy_init();
  else curl_easy_reset(impl_->curl);  // keeps the live connection for reuse
  CURL* curl = impl_->curl;
  if (curl == nullptr) return fail(describe("error sending request", url));

  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for large bodies

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>((kind == ExchangeKind::Bulk ? limits.bulk : limits.exchange).count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Traffic for the loopback interface never goes through a proxy.
  if (address->loopback) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (!extra_ca.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extra_ca);
  }

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Nothing of this request may outlive it inside the reused handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
  curl_slist_free_all(headers);

  if (rc != CURLE_OK) {
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return fail(describe("response body too large", url));
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(describe("operation timed out", url));
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
      return fail(describe("invalid relay address", url));
    return fail(describe("error sending request", url));
  }
  return HttpReply{status, std::move(sink.body)};
}

Result<SyncStatusResponse> relay_status(SyncManager& manager) {
  // The credentials are copied and the lock released before anything is sent.
  auto credentials = copy_credentials(manager);
  if (!credentials) return fail("No credentials set");
  auto reply = manager.client.post_json("/sync/status", relay_auth(*credentials));
  if (!reply) return fail("Network: " + reply.error());
  if (!reply->success()) return fail("Status error: " + status_text(reply->status));
  auto record = read_reply<SyncStatusResponse>(reply->body);
  if (!record) return fail(std::string("Parse: ") + kDecodeError);
  return std::move(*record);
}

Result<std::vector<RemoteDevice>> relay_login(SyncManager& manager) {
  auto credentials = copy_credentials(manager);
  if (!credentials) return fail("No credentials set");
  auto reply = manager.client.post_json("/devices/login", relay_auth(*credentials));
  if (!reply) return fail("Network: " + reply.error());
  if (reply->status == 401) return fail("Invalid credentials");
  if (!reply->success()) return fail("Relay error: " + status_text(reply->status));
  auto record = read_reply<LoginResponse>(reply->body);
  if (!record) return fail(std::string("Parse: ") + kDecodeError);
  return std::move(record->devices);
}

Result<std::string> relay_register(SyncManager& manager, const std::string& username, const std::string& password,
                                   const std::string& device_id, const std::string& device_name,
                                   const std::string& identity_key) {
  Json body{{"device_id", device_id},
            {"device_name", device_name},
            {"identity_key", identity_key},
            {"password", password},
            {"username", username}};
  auto reply = manager.client.post_json("/devices/register", body);
  if (!reply) return fail("Network: " + reply.error());
  if (reply->success() || reply->status == 409) {
    auto parsed = parse_json(reply->body);
    if (parsed && parsed->is_object()) {
      auto it = parsed->find("user_id");
      if (it != parsed->end() && it->is_string()) return it->get<std::string>();
    }
    return std::string();
  }
  return fail("Register error: " + body_for_log(reply->body, password));
}

}  // namespace dorvane
