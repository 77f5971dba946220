// The program's one HTTP client (libcurl), shared by the relay client and the Google calls.
//
// Only https leaves the machine: plain http is accepted for a loopback host alone. Certificates
// are verified against the system store plus an optional extra CA (which then works without any
// system store). A request that could not be sent fails with libcurl's cause in its text. Redirects are not followed,
// nothing is retried, and a client keeps its connections for its next requests while the trusted
// authorities stay the same (a change of them closes them).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace dorvane {

struct HttpReply {
  long status = 0;
  std::string body;
  bool success() const { return status >= 200 && status <= 299; }
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value", besides curl's own
  std::string body;                  // sent with POST
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{30'000};
  std::size_t max_reply = 8u << 20;  // a longer body fails the request
  std::string extra_ca_pem;          // trusted besides the system store
  std::string service = "relay";     // names the address in the address texts: "invalid relay address"
  // False when the address carries a secret (an API key): failure texts then leave it out.
  bool url_in_errors = true;
};

// Failure texts: "error sending request", "operation timed out", "response body too large",
// "invalid <service> address", "<service> address refused: https required", each followed by
// " for url (<address>)" unless the request hides its address.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Any status is a reply. Requests through one client at the same time go through connections
  // of their own; a connection a request is done with serves the next.
  Result<HttpReply> send(const HttpRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a refusal of an outside service says, for an error text: "HTTP <status>", then ": " and a
// short message when the body gives one (the "error", "error_description", "error.message" or
// "error_message" of a JSON body, else the body itself), as valid UTF-8 without control
// characters and cut to 200 bytes. Never the whole reply.
std::string reply_error_text(const HttpReply& reply);

// The description of a 2xx body that does not read as the expected record.
inline constexpr const char* kDecodeError = "error decoding response body";

// Test seam: where the system's trusted authorities are, instead of libcurl's built-in bundle
// file and folder (two empty texts: back to those).
void set_system_ca_locations(const std::string& file, const std::string& dir);

bool is_loopback_host(std::string host);

// Empty when the address may be used: https, or http to a loopback host. Otherwise the failure
// text ("invalid <service> address" / "<service> address refused: https required").
std::string address_refusal(const std::string& url, std::string_view service);

// Query-value encoding: every byte but A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex; a space
// is %20, never "+").
std::string percent_encode(std::string_view text);

// An application/x-www-form-urlencoded body of the fields in the given order.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace dorvane
