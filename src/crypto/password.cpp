#include "crypto/password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/util.h"

namespace dorvane {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashLength = 60;
constexpr const char* kZeroByte = "bcrypt cannot hash a password that holds a zero byte";

bool is_bcrypt_char(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "$2?$NN$" followed by 53 characters of bcrypt's alphabet. Checked before handing the text to
// crypt, which would otherwise treat any other text as a salt of one of its other methods.
bool is_bcrypt_text(std::string_view text) {
  if (text.size() != kHashLength) return false;
  if (text[0] != '$' || text[1] != '2' || text[3] != '$' || text[6] != '$') return false;
  if (std::string_view("abxy").find(text[2]) == std::string_view::npos) return false;
  if (text[4] < '0' || text[4] > '9' || text[5] < '0' || text[5] > '9') return false;
  for (std::size_t i = 7; i < text.size(); ++i)
    if (!is_bcrypt_char(text[i])) return false;
  return true;
}

std::string errno_text(const char* what) {
  int code = errno;
  return std::string(what) + ": " + (code ? std::strerror(code) : "unknown failure");
}

// crypt_rn with the setting (a salt or a whole stored hash); the output has the setting's form.
Result<std::string> run_crypt(std::string_view password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();  // large; zeroed as crypt_rn wants it
  std::string phrase(password);
  errno = 0;
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result = out ? out : "";
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(phrase.data(), phrase.size());
  if (result.empty() || result[0] == '*') return fail(errno_text("bcrypt failed"));
  return result;
}

}  // namespace

Result<std::string> hash_password(std::string_view password) {
  // crypt takes the password as a C string: bytes after a zero byte would silently not count.
  if (password.find('\0') != std::string_view::npos) return fail(kZeroByte);
  std::vector<uint8_t> salt;
  try {
    salt = random_bytes(kSaltBytes);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  errno = 0;
  const char* made = crypt_gensalt_rn("$2b$", kPasswordHashCost, reinterpret_cast<const char*>(salt.data()),
                                      static_cast<int>(salt.size()), setting, sizeof setting);
  OPENSSL_cleanse(salt.data(), salt.size());
  if (made == nullptr) return fail(errno_text("bcrypt salt failed"));
  auto hash = run_crypt(password, setting);
  if (!hash) return hash;
  if (hash->size() != kHashLength) return fail("bcrypt failed: unexpected hash length");
  return hash;
}

Result<bool> verify_password(std::string_view password, std::string_view stored_hash) {
  if (!is_bcrypt_text(stored_hash)) return fail("Invalid hash: the stored text is not a bcrypt hash");
  // No stored hash was made from such a password (hash_password refuses them); cut at the zero
  // byte it would match the hash of its first part.
  if (password.find('\0') != std::string_view::npos) return false;
  auto computed = run_crypt(password, std::string(stored_hash));
  if (!computed) return computed.take_error();
  return same_secret(*computed, stored_hash);
}

}  // namespace dorvane
