// Reading a request body of the form the program writes its pushes in, without the general JSON
// reader.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace test_servers {

// A body as the program writes its pushes: one object whose members are texts or lists of texts,
// every text printable ASCII without escapes, and no spaces. Such a body is read here directly: the
// general reader takes the hundreds of kilobytes of a push a character at a time. Anything else
// answers nothing and goes to the general reader, which reads the same body to the same document.
inline std::optional<nlohmann::json> read_plain_body(std::string_view s) {
  std::size_t i = 0;
  auto at = [&](char c) { return i < s.size() && s[i] == c; };
  auto text = [&]() -> std::optional<std::string> {
    if (!at('"')) return std::nullopt;
    const std::size_t begin = ++i;
    for (; i < s.size() && s[i] != '"'; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
    }
    if (i == s.size()) return std::nullopt;
    return std::string(s.substr(begin, i++ - begin));
  };
  if (!at('{')) return std::nullopt;
  ++i;
  nlohmann::json body = nlohmann::json::object();
  if (at('}')) {
    ++i;
  } else {
    for (;;) {
      auto key = text();
      if (!key || !at(':')) return std::nullopt;
      ++i;
      if (at('[')) {
        ++i;
        nlohmann::json list = nlohmann::json::array();
        if (at(']')) {
          ++i;
        } else {
          for (;;) {
            auto item = text();
            if (!item) return std::nullopt;
            list.push_back(std::move(*item));
            if (at(']')) {
              ++i;
              break;
            }
            if (!at(',')) return std::nullopt;
            ++i;
          }
        }
        body[*key] = std::move(list);  // a member given twice keeps its last value, as in the general reader
      } else {
        auto value = text();
        if (!value) return std::nullopt;
        body[*key] = std::move(*value);
      }
      if (at('}')) {
        ++i;
        break;
      }
      if (!at(',')) return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return body;
}

}  // namespace test_servers
