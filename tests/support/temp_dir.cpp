/*
 * Creates a uniquely named folder and deletes it with its contents on destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace dorvane::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "dorvane-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs a writable copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace dorvane::testing
