// Reading a request body of the form the program writes its pushes in, without the general JSON
// reader.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/plain_json_scan.h"

namespace test_servers {

// A body as the program writes its pushes: one object whose members are texts or lists of texts,
// every text printable ASCII without escapes. Such a body is read here directly: the general
// reader takes the hundreds of kilobytes of a push a character at a time. Anything else answers
// nothing and goes to the general reader, which reads the same body to the same document.
inline std::optional<nlohmann::json> read_plain_body(std::string_view s) {
  using dorvane::PlainText;
  dorvane::PlainJsonScan scan(s);
  auto text = [&](std::string_view& out) { return scan.text(out, PlainText::PrintableAscii); };
  nlohmann::json body = nlohmann::json::object();
  const bool read = scan.object(PlainText::PrintableAscii, [&](std::string_view key) {
    // A member given twice keeps its last value, as in the general reader.
    std::string_view value;
    if (scan.peek('[')) {
      nlohmann::json list = nlohmann::json::array();
      const bool listed = scan.list('[', ']', [&] {
        if (!text(value)) return false;
        list.push_back(std::string(value));
        return true;
      });
      if (listed) body[std::string(key)] = std::move(list);
      return listed;
    }
    if (!text(value)) return false;
    body[std::string(key)] = std::string(value);
    return true;
  });
  if (!read || !scan.at_end()) return std::nullopt;
  return body;
}

}  // namespace test_servers
