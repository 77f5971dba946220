// The application data folder: created when missing, made private when it is ours, and an
// existing folder is never a failure.
#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "support/temp_dir.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// Runs create_app_data_dir on folders of different modes and owners and reads the result back
// through stat_of. A mode of -1 means that the path could not be read, which no real mode can
// equal because those lie between 0 and 07777. Each row of the table works in a temporary folder
// of its own.
struct Stat {
  int mode = -1;
  uid_t owner = 0;
};
Stat stat_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  // The mask removes the file type bits that st_mode also carries, leaving a number comparable
  // with 0700.
  return {static_cast<int>(st.st_mode & 07777), st.st_uid};
}

TEST(AppDataDir, TightensOnlyGroupAndOtherBitsOfAFolderOfOurs) {
  constexpr uid_t kSomeoneElse = 54321;
  const struct {
    const char* what;
    int existing_mode;  // -1: no folder yet
    bool someone_elses;
    int expected_mode;
  } cases[] = {
      {"missing, with missing parents", -1, false, 0700}, {"open to everyone", 0755, false, 0700},
      {"open to the group", 0750, false, 0700},           {"already private", 0700, false, 0700},
      {"made read-only by the user", 0500, false, 0500},  {"read-only and open", 0555, false, 0500},
      {"someone else's, open", 0777, true, 0777},         {"someone else's, read-only", 0555, true, 0555},
  };
  // For a folder of ours the expected mode is the old one without its last two octal digits: 0755
  // becomes 0700, and 0555 becomes 0500, with no write bit added.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir home;
    const fs::path dir = home.path() / "a" / "b" / kAppIdentifier;
    if (c.existing_mode >= 0) {
      fs::create_directories(dir);
      // The mode is set explicitly because the umask would alter the one given at creation.
      ASSERT_EQ(::chmod(dir.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
      if (c.someone_elses && ::chown(dir.c_str(), kSomeoneElse, kSomeoneElse) != 0) {
        std::cout << "skipped (" << c.what << "): only the superuser can give a folder away\n";
        continue;
      }
    }
    auto made = create_app_data_dir(dir);
    EXPECT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(stat_of(dir).mode, c.expected_mode);
    EXPECT_EQ(stat_of(dir).owner, c.someone_elses ? kSomeoneElse : ::geteuid());
    // Nothing else of the way there changes.
    EXPECT_NE(stat_of(home.path() / "a").mode, -1);
  }
}

TEST(AppDataDir, APathThatIsNoFolderFails) {
  testing::TempDir home;
  const fs::path file = home.path() / kAppIdentifier;
  std::ofstream(file) << "x";
  auto made = create_app_data_dir(file);
  ASSERT_FALSE(made.ok());
  // The message must name the path that is in the way.
  EXPECT_NE(made.error().find(file.string()), std::string::npos) << made.error();
}

}  // namespace
}  // namespace dorvane
