// The loopback listener of a Google sign-in: it waits for the browser's redirect on the address
// of the setting oauth_listen_address. Connections are served side by side (platform/http_server),
// and one that has not sent its whole request head in time (a second) is dropped, so idle or slow
// connections of other programs cannot hold up the redirect; when all places are taken, a new
// connection takes that of the one waiting longest, so reopening them cannot keep it out either.
// A request the judge calls Stray is closed unanswered and the wait goes on; the first other one
// is held open until answer().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/google_auth.h"
#include "platform/result.h"

namespace dorvane {

class OAuthListener {
 public:
  // Judges one request from the text of its request line ("GET <target> HTTP/1.1\r\n").
  using Judge = std::function<CallbackVerdict(std::string_view request)>;

  // Binds "<IPv4>:<port>" or "[<IPv6>]:<port>" (port 0: any free one) and starts serving.
  // Failure: "Failed to bind port <port>: <why>".
  // A connection whose request head has not arrived within head_deadline is dropped.
  static Result<std::unique_ptr<OAuthListener>> start(const std::string& address, Judge judge,
                                                      std::chrono::milliseconds head_deadline);
  ~OAuthListener();

  const std::string& host() const { return host_; }  // the IP literal, bracketed for IPv6
  int port() const { return port_; }

  // The verdict on the first request that is not Stray, or nothing when the deadline passes first.
  std::optional<CallbackVerdict> wait(std::chrono::steady_clock::time_point deadline);

  // Shows the browser of that request the page (an HTML document) and stops listening.
  void answer(std::string page);

  struct Impl;

 private:
  OAuthListener() = default;
  std::unique_ptr<Impl> impl_;
  std::string host_;
  int port_ = 0;
};

}  // namespace dorvane
