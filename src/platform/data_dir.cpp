#include "platform/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace dorvane {

namespace fs = std::filesystem;

Result<fs::path> resolve_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("no home directory: HOME is not set");
  return fs::path(home) / ".local" / "share" / kAppIdentifier;
}

Status create_app_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (" + dir.string() + ")");
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(std::strerror(errno) + std::string(" (") + dir.string() + ")");
  if (!S_ISDIR(st.st_mode)) return fail("not a directory (" + dir.string() + ")");
  // The folder holds the user's data: nobody else may look in. Only the group and other bits are
  // taken away, so a folder the user made read-only stays so, and only on a folder of ours: one
  // that belongs to someone else (shared on purpose) is left as it is, and is no failure.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) (void)::chmod(dir.c_str(), st.st_mode & 0700);
  return {};
}

namespace {
std::mutex chosen_mutex;
std::set<fs::path>& chosen_files() {
  static std::set<fs::path> files;
  return files;
}
fs::path normalise(const fs::path& p) {
  std::error_code ec;
  auto canon = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canon;
}
}  // namespace

void remember_chosen_file(const fs::path& path) {
  std::lock_guard lock(chosen_mutex);
  chosen_files().insert(normalise(path));
}

bool was_chosen_file(const fs::path& path) {
  std::lock_guard lock(chosen_mutex);
  return chosen_files().count(normalise(path)) > 0;
}

}  // namespace dorvane
