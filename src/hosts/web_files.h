// The web application's files, built into the program as brotli streams, and what both page
// hosts (window and browser) send with them: the media type, the content security policy and the
// small generated configuration script.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

// One file of the web build: its key (the path with a leading "/"), its brotli stream and the
// length of the decoded file.
struct EmbeddedFile {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
  std::size_t plain_size;
};

struct WebFileTable {
  const EmbeddedFile* files;
  std::size_t count;
};

// The table generated from the web build when the program is built.
const WebFileTable& embedded_web_files();

struct ServedFile {
  std::string key;
  std::string media_type;
  std::string body;  // decoded
};

// Answers one request path: a trailing "/" and the leading "/" go, the path is normalised (an
// empty one names "index.html"), then the path, the path with ".html", the path with
// "/index.html" and finally "index.html" are looked up. Nothing only when even "index.html" is
// missing or a stored stream does not decode.
std::optional<ServedFile> serve_web_file(const WebFileTable& table, std::string_view request_path);

// The media type of a file by its extension.
std::string media_type_for(std::string_view key);

// The policy sent with every served file: scripts and styles from the app's own origin (inline
// styles allowed), images from the origin and data:, connections to the origin alone, no
// objects, no base, no frames.
std::string content_security_policy();

// The path of the generated configuration script, outside the embedded table.
inline constexpr std::string_view kPageConfigPath = "/dorvane-config.js";

// window.__DORVANE_CONFIG__ = {"relayBaseUrl": "...", "bridge": "webkit" | "http", "version": "..."};
std::string page_config_script(std::string_view relay_base_url, std::string_view bridge);

}  // namespace dorvane
