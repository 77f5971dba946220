// A certificate authority and a server certificate for 127.0.0.1, made fresh for a test run, so
// the relay tests speak real, verified TLS without any certificate kept in the repository.
#pragma once

#include <filesystem>

namespace dorvane::testing {

struct TestPki {
  std::filesystem::path ca_cert;      // PEM: the authority the client is told to trust
  std::filesystem::path server_cert;  // PEM: 127.0.0.1 and localhost, signed by the authority
  std::filesystem::path server_key;   // PEM: the server certificate's private key
};

// Writes the three files into dir (which must exist). Throws when OpenSSL refuses.
TestPki make_test_pki(const std::filesystem::path& dir);

}  // namespace dorvane::testing
