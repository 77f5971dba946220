// A cpp-httplib server for a loopback surface that any program on the machine can reach. Before
// httplib parses a request, its whole head must arrive within a deadline and within caps on its
// size and on its number of lines (else the connection is closed: 431 for a head over a cap,
// nothing for one that is too slow). When the bound of connections is reached, a new one takes the
// place of the connection that has waited longest for a request head (the oldest that has not sent
// its first whole head, or a kept-alive one idle longest), which is closed; only when every
// connection is busy with a request is the new one closed unserved at once. So a program that
// keeps reopening connections that send nothing cannot keep out a client that sends its request.
// Every connection has a worker of its own, so slow or idle clients cannot hold up another one.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace dorvane {

struct HeadLimits {
  std::chrono::milliseconds deadline{3'000};  // for a whole request head, from the connection's start
  std::chrono::milliseconds idle{5'000};      // a kept-alive connection's wait for its next request
  std::size_t max_bytes = 16 * 1024;          // of one head
  std::size_t max_lines = 64;                 // header lines of one head, besides the request line
  std::size_t max_connections = 128;          // served at once; more take the place of a waiting one
  std::size_t requests_per_connection = 100;
};

class BoundedHttpServer : public httplib::Server {
 public:
  explicit BoundedHttpServer(const HeadLimits& limits);

  // From inside a handler: ends the connection of the request being handled, so its client gets
  // no answer at all.
  static void drop_connection();
  // From inside a handler: the connection ends once this answer is written (what is left of a
  // refused request's body is never read as a next request). Say "Connection: close" with it.
  static void close_after_answer();

  // Serves on a listening socket bound elsewhere (its bind failure texts are the caller's);
  // the server owns it from here. Then listen_after_bind() as after bind_to_port().
  void adopt_listening_socket(int fd) { svr_sock_ = fd; }

  // As httplib's, with a longer queue of connections not yet accepted: httplib's own (5) is kept
  // full by reconnecting clients, and the kernel then drops a new client's connection attempt
  // until its retry a second later, however fast the server takes over places.
  bool listen_after_bind();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // stop() closes the listening socket at once, while is_running() stays true until every worker
  // has ended: waiting connections look at this to end sooner.
  bool serving() const { return is_running() && svr_sock_ != INVALID_SOCKET; }

  struct Connection;
  // A connection in a place, or in the place of one that has waited longest; false when every
  // place is busy with a request.
  bool admit(Connection& c);
  // False when the connection was closed for another one after its head arrived.
  bool begin_request(Connection& c);
  void end_request(Connection& c);
  void leave(Connection& c);

  HeadLimits limits_;
  std::mutex connections_mutex_;
  std::vector<Connection*> connections_;  // those in a place, at most limits_.max_connections
};

}  // namespace dorvane
