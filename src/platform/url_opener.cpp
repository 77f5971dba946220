/*
 * Keeps one process-wide opener under a mutex and calls a copy of it outside the lock.
 */
#include "platform/url_opener.h"

#include <mutex>

namespace dorvane {

namespace {
std::mutex opener_mutex;
UrlOpener& installed() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void set_url_opener(UrlOpener opener) {
  std::lock_guard lock(opener_mutex);
  installed() = std::move(opener);
}

Status open_with_default_handler(const std::string& url) {
  UrlOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    // Copied out so that an opener which itself calls set_url_opener does not deadlock.
    opener = installed();
  }
  if (!opener) return fail("no default handler to open " + url);
  return opener(url);
}

}  // namespace dorvane
