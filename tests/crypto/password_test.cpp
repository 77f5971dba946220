/*
 * Checks hash_password and verify_password against two kinds of stored text: hashes that
 * hash_password makes, and hashes that foreign_hash makes straight through the system's crypt
 * functions. Results have two layers: ok() tells whether the question could be answered, and the
 * value inside tells whether the password matched. A wrong password is therefore an ok result
 * holding false, while a stored text that is no bcrypt hash is an error.
 */
#include "crypto/password.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace dorvane {
namespace {

// A bcrypt hash made outside hash_password, at a cheap cost and any version, as another program
// (or an earlier version of this one) may have stored it.
std::string foreign_hash(const char* prefix, int cost, const std::string& password) {
  // Sixteen bytes is the salt size of bcrypt. They are fixed, so the same prefix, cost and
  // password give the same hash on every run.
  const char salt_bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefix, cost, salt_bytes, sizeof salt_bytes, setting, sizeof setting)) return "";
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(password.c_str(), setting, data.get(), sizeof(crypt_data));
  // An empty string stands for failure here and above; the size checks of 60 in the tests tell a
  // failed set-up from a refused hash.
  return out ? out : "";
}

bool all_bcrypt_alphabet(const std::string& text) {
  for (char c : text)
    if (!(c == '.' || c == '/' || isalnum(static_cast<unsigned char>(c)))) return false;
  return true;
}

TEST(Password, NewHashHasTheStoredFormAndVerifiesOnlyItsPassword) {
  auto first = hash_password("correct horse");
  auto second = hash_password("correct horse");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first->size(), 60u);
  EXPECT_EQ(first->substr(0, 7), "$2b$12$");
  // After the 7-character prefix come 22 characters of salt and 31 of hash, 60 in all. '$' is
  // outside the alphabet, so only this tail is checked.
  EXPECT_TRUE(all_bcrypt_alphabet(first->substr(7))) << *first;
  EXPECT_NE(*first, *second) << "every hash gets its own salt";

  auto right = verify_password("correct horse", *first);
  ASSERT_TRUE(right.ok()) << right.error();
  EXPECT_TRUE(*right);
  auto wrong = verify_password("correct horsf", *first);
  ASSERT_TRUE(wrong.ok()) << wrong.error();
  EXPECT_FALSE(*wrong);
}

TEST(Password, VersionAndCostComeFromTheStoredText) {
  const std::string long_password(80, 'p');
  struct Case {
    const char* prefix;
    int cost;
    std::string stored_for;
    std::string tried;
    bool expected;
  };
  const Case cases[] = {
      {"$2b$", 4, "pw", "pw", true},
      {"$2b$", 5, "pw", "pX", false},
      {"$2a$", 4, "pw", "pw", true},
      {"$2y$", 4, "pw", "pw", true},
      {"$2b$", 4, "", "", true},
      {"$2b$", 4, "", "x", false},
      // Only the first 72 bytes of a password count.
      {"$2b$", 4, long_password, long_password.substr(0, 72), true},
      {"$2b$", 4, long_password, long_password.substr(0, 71) + "q" + long_password.substr(72), false},
  };
  for (const auto& c : cases) {
    std::string stored = foreign_hash(c.prefix, c.cost, c.stored_for);
    ASSERT_EQ(stored.size(), 60u) << c.prefix << c.cost;
    auto verified = verify_password(c.tried, stored);
    ASSERT_TRUE(verified.ok()) << stored << ": " << verified.error();
    EXPECT_EQ(*verified, c.expected) << stored << " tried with " << c.tried.size() << " bytes";
  }
}

TEST(Password, AZeroByteIsNeverCutOffSilently) {
  // The length is given because a std::string built from the bare literal would stop at the zero
  // byte and hold just "pw".
  EXPECT_FALSE(hash_password(std::string("pw\0tail", 7)).ok());
  // Read as a C string, this password would be "pw" and would match the hash.
  auto verified = verify_password(std::string("pw\0x", 4), foreign_hash("$2b$", 4, "pw"));
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_FALSE(*verified);
}

TEST(Password, AStoredTextThatIsNoBcryptHashIsAnError) {
  std::string good = foreign_hash("$2b$", 4, "pw");
  ASSERT_EQ(good.size(), 60u);
  const std::string cases[] = {
      "",
      "ab",                                      // a DES salt to crypt
      "$6$saltsalt$" + std::string(86, 'a'),     // another crypt method
      good.substr(0, 59),                        // cut short
      good.substr(0, 7) + "!" + good.substr(8),  // outside the alphabet
      "$2b$99$" + good.substr(7),                // no such cost
      "$2c$04$" + good.substr(7),                // no such version
  };
  for (const auto& stored : cases) {
    auto verified = verify_password("pw", stored);
    EXPECT_FALSE(verified.ok()) << "'" << stored << "' answered " << (verified.ok() && *verified);
  }
}

}  // namespace
}  // namespace dorvane
