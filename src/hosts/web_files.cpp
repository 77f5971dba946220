/*
 * Answers request paths from the table of brotli streams held in the program, and builds the
 * policy and the configuration script that go with them. serve_web_file normalises the path, tries
 * the keys it may stand for, then decodes the stream it found into a new string on each request;
 * no decoded file is kept.
 */
#include "hosts/web_files.h"
#include "build_settings.h"

#include <brotli/decode.h>

#include <vector>

#include "records/json_writer.h"

namespace dorvane {

namespace {

// Removes the trailing and leading "/", drops "." and empty segments and lets ".." climb no
// higher than the root, so no request names anything outside the table's own keys.
std::string normalise_request_path(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    // A path that ends in "/" gives one last empty segment, dropped below. "/a/./b/../c.js?v=2"
    // becomes "a/c.js"; percent signs are not decoded, so "%2e%2e" is an ordinary name.
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (auto s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out.empty() ? "index.html" : out;
}

const EmbeddedFile* find_key(const WebFileTable& table, const std::string& path) {
  std::string key = "/" + path;
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.files[i].key == key) return &table.files[i];
  return nullptr;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string media_type_for(std::string_view key) {
  struct Kind {
    std::string_view extension, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // The match is by exact case, so "A.PNG" falls through to the general type. No extension here is
  // the tail of another, so the order of the table does not matter.
  for (const auto& kind : kinds)
    if (ends_with(key, kind.extension)) return std::string(kind.type);
  return "application/octet-stream";
}

std::optional<ServedFile> serve_web_file(const WebFileTable& table, std::string_view request_path) {
  std::string path = normalise_request_path(request_path);
  const EmbeddedFile* file = find_key(table, path);
  if (file == nullptr) file = find_key(table, path + ".html");
  if (file == nullptr) file = find_key(table, path + "/index.html");
  // An unknown path, such as a route known only to the page's own script, gets the start page; so
  // does a missing asset, which then arrives as text/html.
  if (file == nullptr) file = find_key(table, "index.html");
  if (file == nullptr) return std::nullopt;

  ServedFile served{std::string(file->key), media_type_for(file->key), std::string(file->plain_size, '\0')};
  // Goes in as the room in the buffer and comes back as the bytes written. A longer stream fails
  // to decode and a shorter one fails the comparison, so a wrong plain_size yields nothing rather
  // than a padded body.
  std::size_t decoded = file->plain_size;
  auto* out = reinterpret_cast<uint8_t*>(served.body.data());
  if (BrotliDecoderDecompress(file->size, file->data, &decoded, out) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file->plain_size)
    return std::nullopt;
  return served;
}

// Scripts written into the page itself are barred by script-src 'self', so the configuration has
// to travel as a script file of its own.
std::string content_security_policy() {
  // The page speaks only to its own host; every relay call goes through the native side.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'; frame-ancestors 'none'";
}

std::string page_config_script(std::string_view relay_base_url, std::string_view bridge) {
  std::string text = "window.__DORVANE_CONFIG__ = {\"relayBaseUrl\": ";
  append_json_string(text, std::string(relay_base_url));
  text += ", \"bridge\": ";
  append_json_string(text, std::string(bridge));
  // The about page shows the version the program was configured with.
  text += ", \"version\": ";
  append_json_string(text, DORVANE_VERSION);
  text += "};\n";
  return text;
}

}  // namespace dorvane
