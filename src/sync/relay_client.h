// The relay's HTTPS client and the account's exchanges: status, login and registration.
//
// Every request is one POST of a compact JSON body (members in ascending key order) with the
// content type application/json and nothing else of ours. The certificate is verified against the
// system store plus, when the setting relay_ca_file names one, that extra CA (which then works
// without any system store). A failed request's text carries libcurl's cause. A base address that
// is not https is refused unless it points at the loopback interface. Nothing is retried.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "platform/result.h"
#include "records/json_reader.h"
#include "records/relay_records.h"

namespace dorvane {

// The relay account this device uses.
struct RelayCredentials {
  std::string username;
  std::string password;
  std::string device_id;
};

// How long an exchange may take. Short: status, login, register, invites. Bulk: push and pull.
struct RelayTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds exchange{30'000};
  std::chrono::milliseconds bulk{120'000};
};
enum class ExchangeKind { Short, Bulk };

// Test seam: where the system's trusted authorities are, instead of libcurl's built-in bundle
// file and folder (two empty texts: back to those).
void set_system_ca_locations(const std::string& file, const std::string& dir);

// Test seam: the limits every client uses from now on.
void set_relay_timeouts(const RelayTimeouts& timeouts);
RelayTimeouts relay_timeouts();

// Largest reply body accepted, per kind; a longer one fails the exchange.
inline constexpr std::size_t kMaxShortReply = 8u << 20;
inline constexpr std::size_t kMaxBulkReply = 256u << 20;

class RelayClient;

// Names the client whose connections another one sends through (see RelayClient).
struct ConnectionsOf {
  const RelayClient& client;
};

// One HTTP client; keeps its connections for the next requests. Safe to share between threads
// (requests at the same time go through connections of their own).
class RelayClient {
 public:
  RelayClient();
  // A client with a count of answers of its own that sends through the connections of another:
  // a connection either of them opened serves the next request of both.
  explicit RelayClient(ConnectionsOf other);
  ~RelayClient();
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  // POSTs body to the relay's base address followed by path. Any status is a reply; the error is
  // the client's one-line description of a failure with " for url (<address>)", and for a request
  // that could not be sent, ": " and libcurl's cause after it.
  Result<HttpReply> post_json(std::string_view path, const Json& body, ExchangeKind kind = ExchangeKind::Short);
  // The same with a body already written as this program's writer writes it (compact, members in
  // ascending key order): a push of megabytes is written once, straight from its parts.
  Result<HttpReply> post_json_text(std::string_view path, std::string body, ExchangeKind kind = ExchangeKind::Short);
  // GETs the relay's base address followed by path; failures as for post_json.
  Result<HttpReply> get(std::string_view path);

  // How many requests sent through this client the relay answered, whatever their status.
  std::uint64_t answers() const;

 private:
  Result<HttpReply> send(HttpRequest request, ExchangeKind kind);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The address of an endpoint: the setting relay_base_url followed by the path.
std::string relay_url(std::string_view path);

// Whether a relay address is set at all; without one this device keeps its records to itself.
bool relay_configured();

// What a user reads when sync cannot work or the relay refused: a plain sentence, then " Detail: "
// and the technical text of the failure where there is one.
inline constexpr const char* kRelayNotConfigured =
    "Sync is off: no relay address is set (DORVANE_RELAY_BASE_URL). Your records stay on this device.";
inline constexpr const char* kRelayUnreachable =
    "The relay could not be reached. Your records stay on this device and sync once the relay answers.";
inline constexpr const char* kRelayNameTaken =
    "Another account holds this user name on the relay. If that account is yours, sign in with "
    "\"I Already Have an Account\" and its password; otherwise choose another user name.";
inline constexpr const char* kRelayRefusedDevice = "The relay refused to register this device.";
inline constexpr const char* kWrongAccountPassword = "Invalid username or password";
inline constexpr const char* kMistypedDeviceCode =
    "The relay does not know this device code. Check the code on your other device (Sync \u2192 Add a Device) and "
    "type it again; a code works once, within 10 minutes. Nothing was changed on this device.";
std::string with_detail(std::string_view sentence, std::string_view detail);

// "401 Unauthorized"; a number without a registered phrase gets "<unknown status code>".
std::string status_text(long status);

// A refusal as a detail text: the status, then the relay's own error text (its JSON member
// "error", else the body fit for a log line), the secret masked.
std::string relay_reason(const HttpReply& reply, std::string_view secret);

// The user name and password member pair every request of the account carries.
Json relay_auth(const RelayCredentials& credentials);

// The relay's counters for the account.
Result<SyncStatusResponse> relay_status(RelayClient& client, const RelayCredentials& credentials);
// The devices registered to the account, in the relay's order.
Result<std::vector<RemoteDevice>> relay_login(RelayClient& client, const RelayCredentials& credentials);
// Registers this device under the given account; answers the relay's user id (possibly empty).
// A failure reads as one of the sentences above with the technical text after it.
Result<std::string> relay_register(RelayClient& client, const std::string& username, const std::string& password,
                                   const std::string& device_id, const std::string& device_name,
                                   const std::string& identity_key);

// Whether the relay takes this user name and password, for an account made on another device.
// A refusal is kWrongAccountPassword; every other failure a sentence with the detail after it.
Status relay_check_account(RelayClient& client, const std::string& username, const std::string& password);
// The relay's account of a user name, or nothing when it has none. A relay that cannot be asked
// or answers what cannot be read is a failure, never "no account".
Result<std::optional<RelayAccount>> relay_lookup_account(RelayClient& client, const std::string& username);

// Device links: the relay keeps a sealed text under a fresh code for the same account only, hands
// it out until a confirm spends it, and forgets it after 10 minutes. Create answers the relay's
// code; redeem answers the sealed text; confirm, sent once the text has opened and been stored,
// spends the code. Each failure is a sentence (a refused redeem: kMistypedDeviceCode) with the
// relay's own text after "Detail:".
Result<std::string> relay_create_device_link(RelayClient& client, const RelayCredentials& credentials,
                                             const std::string& sealed);
Result<std::string> relay_redeem_device_link(RelayClient& client, const RelayCredentials& credentials,
                                             const std::string& code);
Status relay_confirm_device_link(RelayClient& client, const RelayCredentials& credentials, const std::string& code);

// The account's sealed workspace texts: post leaves one (answers its sequence number), pull
// answers those past `since` in the relay's order. Failures read as the device links' do.
Result<int64_t> relay_post_account_workspace(RelayClient& client, const RelayCredentials& credentials,
                                             const std::string& sealed);
Result<std::vector<AccountText>> relay_pull_account_workspaces(RelayClient& client, const RelayCredentials& credentials,
                                                               int64_t since);

// The text with the secret replaced by "***" in every form it can take there: as it is, as a
// JSON string's content (however escaped) and percent-encoded.
std::string mask_secret(std::string_view text, std::string_view secret);

// A text from the relay as a person may be shown it (an error's detail, an account's name): each
// run of control characters (C0, DEL, C1: line breaks, escapes) as one blank, and at most
// max_bytes bytes, cut on a whole UTF-8 character and marked with "...".
std::string shown_relay_text(std::string_view text, std::size_t max_bytes);
// The longest user name or user id a look-up answer may carry.
inline constexpr std::size_t kMaxAccountText = 256;

// A reply body fit for a log line (and for an error text): cut to a few hundred bytes, with the secret (when given)
// masked in all its forms, so a relay that echoes a request cannot put the password into a log.
std::string body_for_log(std::string_view body, std::string_view secret);

}  // namespace dorvane
