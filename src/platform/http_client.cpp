#include "platform/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/bytes.h"

namespace dorvane {

namespace {

std::once_flag curl_init_once;

std::string describe(std::string_view kind, const HttpRequest& request) {
  if (!request.url_in_errors) return std::string(kind);
  return std::string(kind) + " for url (" + request.url + ")";
}

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
  CURL* curl = nullptr;
  bool sized = false;  // the announced length was looked at
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;
  }
  if (!sink->sized) {
    // A reply of megabytes arrives in small pieces: with room for its announced length (within
    // the cap), it is not copied again at every doubling of the text.
    sink->sized = true;
    curl_off_t length = -1;
    if (sink->curl != nullptr &&
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::size_t>(length) <= sink->cap)
      sink->body.reserve(static_cast<std::size_t>(length));
  }
  sink->body.append(data, n);
  return n;
}

// Adds the certificates of a PEM text to the store; answers how many it read.
int add_pem_certs(X509_STORE* store, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // an already present certificate is fine
    X509_free(cert);
    ++added;
  }
  ERR_clear_error();
  BIO_free(bio);
  return added;
}

// Adds the certificates of the extra CA to the store curl has already filled from the system's
// trusted authorities.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return add_pem_certs(store, *pem) > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Puts the kept store of trusted authorities in place of the empty one curl made.
CURLcode use_trusted_store(CURL*, void* ssl_ctx, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  if (X509_STORE_up_ref(store) != 1) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);  // takes the reference
  return CURLE_OK;
}

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// The trusted authorities as curl would load them for one connection: the system's bundle file
// and folder where given, the extra CA's certificates, and curl's verification flags. Nothing
// when any part does not load, so the request goes the ordinary way and curl reports the cause.
StorePtr load_trusted_store(const std::string& file, const std::string& dir, const std::string& extra_pem) {
  StorePtr store(X509_STORE_new());
  if (!store) return nullptr;
  bool ok = (file.empty() || X509_STORE_load_file(store.get(), file.c_str()) == 1) &&
            (dir.empty() || X509_STORE_load_path(store.get(), dir.c_str()) == 1) &&
            (extra_pem.empty() || add_pem_certs(store.get(), extra_pem) > 0);
  ERR_clear_error();
  if (!ok) return nullptr;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

// The loaded store is kept for the next requests and clients: reading the system's bundle costs
// more than a whole exchange with the relay, and every new connection needs it. It is
// loaded again when the locations, the bundle file's size or time, or the extra CA change. The
// folder is read by curl's rules too: a certificate is looked up there when a chain needs it.
std::mutex trusted_mutex;
std::string trusted_key;
StorePtr trusted_store;

// What the trust of a connection rests on: the locations of the system's authorities, the
// bundle file's size and time, and the extra CA. The kept store and a kept connection serve only
// while it stays the same.
std::string trust_key(const std::string& file, const std::string& dir, const std::string& extra_pem) {
  std::string key = file + '\n' + dir + '\n';
  if (!file.empty()) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    auto time = std::filesystem::last_write_time(file, ec);
    key += std::to_string(size) + ' ' + std::to_string(time.time_since_epoch().count());
  }
  key += '\n' + extra_pem;
  return key;
}

// A reference to the kept store for these authorities (key: their trust_key), loading it when
// needed; nothing when it does not load.
StorePtr trusted_store_for(const std::string& key, const std::string& file, const std::string& dir,
                           const std::string& extra_pem) {
  std::lock_guard lock(trusted_mutex);
  if (!trusted_store || key != trusted_key) {
    trusted_store = load_trusted_store(file, dir, extra_pem);
    trusted_key = trusted_store ? key : std::string();
  }
  if (!trusted_store || X509_STORE_up_ref(trusted_store.get()) != 1) return nullptr;
  return StorePtr(trusted_store.get());
}

std::mutex system_ca_mutex;
std::string system_ca_file_override, system_ca_dir_override;

struct SystemCa {
  std::string file, dir;  // empty: none
};

// The system's trusted authorities: libcurl's built-in bundle file and folder, unless a test
// named others.
SystemCa system_ca_locations() {
  std::lock_guard lock(system_ca_mutex);
  if (!system_ca_file_override.empty() || !system_ca_dir_override.empty())
    return {system_ca_file_override, system_ca_dir_override};
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return {info && info->cainfo ? info->cainfo : "", info && info->capath ? info->capath : ""};
}

// libcurl's own words for a failure: the code's text, then in parentheses the detail it wrote.
std::string curl_cause(CURLcode rc, const char* detail) {
  std::string cause = curl_easy_strerror(rc);
  std::string more = detail;
  while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.pop_back();
  if (more.empty() || more == cause) return cause;
  return cause + " (" + more + ")";
}

struct UrlParts {
  bool parsed = false;
  std::string scheme, host;
};

UrlParts split_url(const std::string& url) {
  UrlParts out;
  CURLU* u = curl_url();
  if (u == nullptr) return out;
  out.parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (out.parsed) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) out.scheme = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) out.host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

void set_system_ca_locations(const std::string& file, const std::string& dir) {
  std::lock_guard lock(system_ca_mutex);
  system_ca_file_override = file;
  system_ca_dir_override = dir;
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

std::string address_refusal(const std::string& url, std::string_view service) {
  UrlParts parts = split_url(url);
  if (!parts.parsed || parts.host.empty()) return "invalid " + std::string(service) + " address";
  if (parts.scheme == "https") return "";
  if (parts.scheme == "http" && is_loopback_host(parts.host)) return "";
  return std::string(service) + " address refused: https required";
}

std::string percent_encode(std::string_view text) {
  const std::string_view hex = kHexDigitsUpper;
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(key) + "=" + percent_encode(value);
  }
  return out;
}

// A handle with its live connection, and the trust_key that connection was checked under.
struct KeptHandle {
  CURL* curl = nullptr;
  std::string trust;
};

struct HttpClient::Impl {
  std::mutex mutex;              // guards idle
  std::vector<KeptHandle> idle;  // handles no request is using, the most recently used last
  ~Impl() {
    for (auto& kept : idle) curl_easy_cleanup(kept.curl);
  }

  // A handle for a request checked under `trust`: the last one handed back, with its connection
  // for reuse, or a new one. A connection checked under other authorities than today's is closed
  // with its handle, so the next one is checked under today's.
  CURL* take(const std::string& trust) {
    {
      std::lock_guard lock(mutex);
      std::erase_if(idle, [&](KeptHandle& kept) {
        if (kept.trust == trust) return false;
        curl_easy_cleanup(kept.curl);
        return true;
      });
      if (!idle.empty()) {
        CURL* curl = idle.back().curl;
        idle.pop_back();
        curl_easy_reset(curl);  // keeps the live connection
        return curl;
      }
    }
    return curl_easy_init();
  }

  // Kept for the next request; past a few, the oldest goes with its connection (requests at the
  // same time are a sync run and a command or two).
  void give_back(CURL* curl, const std::string& trust) {
    std::lock_guard lock(mutex);
    idle.push_back(KeptHandle{curl, trust});
    if (idle.size() > kMaxIdle) {
      curl_easy_cleanup(idle.front().curl);
      idle.erase(idle.begin());
    }
  }
  static constexpr std::size_t kMaxIdle = 4;
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::~HttpClient() = default;

Result<HttpReply> HttpClient::send(const HttpRequest& request) {
  if (std::string refusal = address_refusal(request.url, request.service); !refusal.empty())
    return fail(describe(refusal, request));
  const bool loopback = is_loopback_host(split_url(request.url).host);
  const bool post = request.method == "POST";
  Sink sink;
  sink.cap = request.max_reply;

  // The system's authorities are trusted where they are. With the extra CA a missing system
  // bundle is left out instead of failing the request, so a relay whose CA is that file is
  // reached on a system without any bundle; without it, libcurl reports the missing bundle.
  const SystemCa system = system_ca_locations();
  std::error_code ec;
  const bool file_there = !system.file.empty() && std::filesystem::is_regular_file(system.file, ec);
  const bool dir_there = !system.dir.empty() && std::filesystem::is_directory(system.dir, ec);
  const bool keep_missing = request.extra_ca_pem.empty();
  // The kept store serves whenever curl would load these same authorities without a failure;
  // a missing bundle without the extra CA goes to curl, which reports it.
  const bool all_there = (system.file.empty() || file_there) && (system.dir.empty() || dir_there);
  const std::string trust = trust_key(file_there ? system.file : "", dir_there ? system.dir : "", request.extra_ca_pem);
  StorePtr store;
  if ((file_there || dir_there || !keep_missing) && (all_there || !keep_missing))
    store = trusted_store_for(trust, file_there ? system.file : "", dir_there ? system.dir : "", request.extra_ca_pem);

  // Requests at the same time each take a handle of their own; one that ends hands its handle,
  // and its connection, to the next.
  CURL* curl = impl_->take(trust);
  if (curl == nullptr) return fail(describe("error sending request", request));
  sink.curl = curl;

  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  if (post) headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for large bodies

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Traffic for the loopback interface never goes through a proxy.
  if (loopback) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (store) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, use_trusted_store);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, store.get());
  } else {
    curl_easy_setopt(curl, CURLOPT_CAINFO,
                     (file_there || keep_missing) && !system.file.empty() ? system.file.c_str() : nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH,
                     (dir_there || keep_missing) && !system.dir.empty() ? system.dir.c_str() : nullptr);
    if (!request.extra_ca_pem.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &request.extra_ca_pem);
    }
  }
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Nothing of this request may outlive it inside the reused handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  impl_->give_back(curl, trust);

  if (rc != CURLE_OK) {
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return fail(describe("response body too large", request));
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(describe("operation timed out", request));
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
      return fail(describe("invalid " + request.service + " address", request));
    // The cause names the failure (no connection, which certificate check, a missing bundle).
    return fail(describe("error sending request", request) + ": " + curl_cause(rc, detail));
  }
  return HttpReply{status, std::move(sink.body)};
}

}  // namespace dorvane

namespace dorvane {

namespace {

constexpr std::size_t kMessageLimit = 200;

std::string text_at(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The message a JSON error body carries: OAuth's {"error", "error_description"}, the Google
// APIs' {"error": {"message"}}, Places' {"error_message"}.
std::string message_of(const std::string& raw) {
  const std::string body = valid_utf8(raw);
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return body;
  std::string message = text_at(json, "error");
  if (auto error = json.find("error"); error != json.end() && error->is_object()) message = text_at(*error, "message");
  if (std::string description = text_at(json, "error_description"); !description.empty())
    message = message.empty() ? description : message + ": " + description;
  if (message.empty()) message = text_at(json, "error_message");
  return message;
}

}  // namespace

std::string reply_error_text(const HttpReply& reply) {
  const std::string raw = message_of(reply.body);
  std::string message;
  for (char c : raw) {
    auto b = static_cast<unsigned char>(c);
    bool blank = b < 0x20 || b == 0x7f || c == ' ';
    if (blank) {
      if (!message.empty() && message.back() != ' ') message.push_back(' ');
    } else {
      message.push_back(c);
    }
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (message.size() > kMessageLimit) {
    std::size_t cut = kMessageLimit;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    message.resize(cut);
    message += "\u2026";
  }
  std::string out = "HTTP " + std::to_string(reply.status);
  if (!message.empty()) out += ": " + message;
  return out;
}

}  // namespace dorvane
