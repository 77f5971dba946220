#include "platform/opener.h"

#include <fstream>
#include <memory>
#include <mutex>

namespace dorvane {

namespace {

std::mutex opener_mutex;
UrlOpener current_opener;

}  // namespace

void set_url_opener(UrlOpener opener) {
  std::lock_guard lock(opener_mutex);
  current_opener = std::move(opener);
}

Status open_url(const std::string& url) {
  bool allowed = false;
  for (const char* scheme : {"mailto:", "tel:", "http://", "https://"})
    if (url.rfind(scheme, 0) == 0) allowed = true;
  if (!allowed) return fail("Not allowed to open url " + url);
  UrlOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    opener = current_opener;
  }
  if (!opener) return fail("no handler for outside addresses in this host");
  return opener(url);
}

UrlOpener append_to_file_opener(std::string path) {
  auto file_mutex = std::make_shared<std::mutex>();
  return [path = std::move(path), file_mutex](const std::string& url) -> Status {
    std::lock_guard lock(*file_mutex);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out) return fail("cannot open " + path);
    out << url << '\n';
    out.flush();
    if (!out) return fail("cannot write " + path);
    return {};
  };
}

}  // namespace dorvane
