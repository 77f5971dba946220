// What the Google and Places tests share: a key database with its secrets protected by a key
// file, the stand-in for Google with this process pointed at it, commands of any mode called by
// name on the calling thread, and a raw loopback client that plays the browser.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "commands/dispatcher.h"
#include "crypto/key_store.h"
#include "crypto/secret_store.h"
#include "db/statement.h"
#include "support/main_db.h"
#include "support/temp_dir.h"
#include "support/test_google.h"

namespace dorvane::testing {

struct KeyDb {
  KeyDb() {
    configure_secret_store(SecretStoreConfig{dir.path(), false});
    auto conn = open_connection(dir.path() / "dorvane_crypto.db");
    if (!conn) throw std::runtime_error(conn.error());
    if (auto s = key_store_schema(*conn); !s) throw std::runtime_error(s.error());
    state = CryptoDbState{std::make_shared<Database>(std::move(*conn))};
  }
  // The value of a relay_config row as stored, or "<no row>".
  std::string stored(const std::string& key) {
    auto v = query_one<std::string>(state.db->conn, "SELECT value FROM relay_config WHERE key = ?1", key);
    return v ? *v : "<no row>";
  }
  // Stores a row protected, as the sign-in does.
  void put(const std::string& key, const std::string& value) {
    auto p = protect(value);
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(
        execute(state.db->conn, "INSERT OR REPLACE INTO relay_config (key, value) VALUES (?1, ?2)", key, *p).ok());
  }
  // The value in the clear, or "<no row>".
  std::string revealed(const std::string& key) {
    std::string v = stored(key);
    if (v == "<no row>") return v;
    auto clear = unprotect(v);
    return clear ? *clear : "<not protected: " + v + ">";
  }
  TempDir dir;
  CryptoDbState state;
};

// Runs a command of the table on this thread, whatever its mode.
inline CommandAnswer run_command(const std::string& name, const nlohmann::json& args, const StateRegistry& registry) {
  const CommandEntry* entry = command_table().find(name);
  if (entry == nullptr) return {false, "Command " + name + " not found"};
  CommandAnswer answer{false, "<no answer>"};
  entry->run(CommandCall{name, args}, registry, ReplyHandle([&answer](bool ok, std::string text) {
               answer = {ok, std::move(text)};
             }));
  return answer;
}

// Connects to 127.0.0.1:port, sends the bytes (none: just connects), half-closes when asked,
// and answers everything the other side wrote before it closed, or before `within` (when given)
// passed in connecting or in a wait for more.
inline std::string loopback_exchange(int port, const std::string& bytes, bool close_after_send = false,
                                     std::chrono::milliseconds within = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (within.count() > 0) {
    timeval limit{static_cast<time_t>(within.count() / 1000), static_cast<suseconds_t>(within.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // also bounds connect()
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (close_after_send) ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// One query value of an address, percent-decoded.
inline std::string query_value(const std::string& url, const std::string& key) {
  auto q = url.find('?');
  if (q == std::string::npos) return "";
  std::string query = url.substr(q + 1);
  for (size_t i = 0; i <= query.size();) {
    size_t amp = query.find('&', i);
    if (amp == std::string::npos) amp = query.size();
    std::string piece = query.substr(i, amp - i);
    if (piece.rfind(key + "=", 0) == 0) {
      std::string raw = piece.substr(key.size() + 1), out;
      for (size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] == '%' && k + 2 < raw.size()) {
          out.push_back(static_cast<char>(std::stoi(raw.substr(k + 1, 2), nullptr, 16)));
          k += 2;
        } else {
          out.push_back(raw[k]);
        }
      }
      return out;
    }
    i = amp + 1;
  }
  return "";
}

// The port of an http://host:port/... address.
inline int port_of(const std::string& url) {
  auto host = url.find("://") + 3;
  auto colon = url.find(':', host);
  return std::stoi(url.substr(colon + 1));
}

}  // namespace dorvane::testing
