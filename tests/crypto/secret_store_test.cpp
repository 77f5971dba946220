// Secrets at rest: protected with the user's master key, readable back only with it.
#include "crypto/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

// Gives only the permission bits. A failed stat gives -1, which no real mode equals, so a file
// that is not there fails the comparison.
int mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(SecretStore, KeyFileRoundTripAndSurvivesRestart) {
  TempDir dir;
  // protect and unprotect take no store argument: they use whatever was configured last, so each
  // test configures its own folder first.
  configure_secret_store({dir.path(), false});
  std::string secret("pass\0word", 9);
  auto stored = protect(secret);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(is_protected(*stored));
  EXPECT_EQ(stored->find("pass"), std::string::npos);
  EXPECT_NE(*stored, *protect(secret));  // fresh nonce: equal secrets do not give equal texts

  auto file = secret_key_file(dir.path());
  EXPECT_EQ(mode_of(file), 0600);
  EXPECT_EQ(std::filesystem::file_size(file), 32u);

  configure_secret_store({dir.path(), false});  // a new start reads the same key back
  auto back = unprotect(*stored);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, secret);
}

TEST(SecretStore, RefusesValuesItCannotOpen) {
  TempDir first, second;
  configure_secret_store({first.path(), false});
  auto stored = protect("token");
  ASSERT_TRUE(stored);
  std::string altered = *stored;
  // Changes one character into another of the base64 alphabet, so the text still decodes and the
  // refusal comes from opening it. The third character from the end is never padding, and the
  // choice between 'A' and 'B' makes sure that it really changes.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';

  struct Case {
    std::string value;
    std::string error;
  } cases[] = {
      {"token", "Not a protected value"},
      {"dvs1:not base64!", "Protected value is damaged"},
      {altered, "Protected value cannot be opened with this user's key"},
  };
  for (const auto& c : cases) {
    auto r = unprotect(c.value);
    ASSERT_FALSE(r) << c.value;
    EXPECT_EQ(r.error(), c.error);
  }
  configure_secret_store({second.path(), false});  // another user's (folder's) key
  auto other = unprotect(*stored);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Protected value cannot be opened with this user's key");
}

TEST(SecretStore, DamagedKeyFileIsNotReplaced) {
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the 5 bytes are on disk before the
  // store looks for a key.
  std::ofstream(secret_key_file(dir.path())) << "short";
  configure_secret_store({dir.path(), false});
  auto r = protect("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The secret key file is damaged");
  EXPECT_EQ(std::filesystem::file_size(secret_key_file(dir.path())), 5u);
}

TEST(SecretStore, UnansweredSecretServiceFallsBackToTheKeyFile) {
  TempDir dir;
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because setenv may invalidate the pointer that getenv gave. A null pointer is kept
  // apart from an empty value, so that a variable that was not set is unset again afterwards.
  std::string saved = before ? before : "";
  // No socket exists at this path in the new folder, so connecting to the bus fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
  configure_secret_store({dir.path(), true});
  auto stored = protect("relay password");
  if (before)
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Checked only after the environment is restored: a failing ASSERT leaves the test at once and
  // would pass the changed address on to later tests.
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(std::filesystem::exists(secret_key_file(dir.path())));
  EXPECT_EQ(*unprotect(*stored), "relay password");
}

}  // namespace
}  // namespace dorvane
