/*
 * Vets an outside address by its scheme and passes it to whichever opener is installed at that
 * moment. open_url runs check_openable_url first, so a refused address gets the same failure text
 * whether or not an opener is set. The opener is shared by all threads: it is replaced and copied
 * under one mutex, but called after that mutex is released.
 */
#include "platform/opener.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/bytes.h"

namespace dorvane {

namespace {

std::mutex opener_mutex;
UrlOpener current_opener;

// ASCII letters only, whatever the locale; bytes of multi-byte characters pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// C0 controls, space, DEL, and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool has_control_or_space(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f) return true;
    if (c == 0xC2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(url[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// "//" then an authority whose host is not empty and whose port, if any, is digits.
bool has_host(std::string_view rest) {
  if (rest.substr(0, 2) != "//") return false;
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // A bracketed host contains colons itself, so its port is looked for only after the "]":
  // "[::1]:80" splits into "[::1]" and ":80".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  // Drops the colon. A colon with no digits after it leaves an empty port, which is accepted.
  if (!port.empty()) port.remove_prefix(1);
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return !host.empty() && host != "[]";
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape stays as written. Decoding is a single pass: "%2561" becomes
    // "%61", not "a".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Every field of the query is one a mail program only writes into the new message. A fragment or
// a ";" anywhere is refused: mail programs that read what follows either as more fields (or as
// parameters of the address) would otherwise get an attach= that the query's fields never showed.
bool mail_fields_only(std::string_view rest) {
  if (rest.find_first_of("#;") != std::string_view::npos) return false;
  auto q = rest.find('?');
  if (q == std::string_view::npos) return true;
  std::string_view query = rest.substr(q + 1);
  // The last field sets i to size + 1, which ends the loop; an empty query gives one empty field,
  // which is skipped.
  for (std::size_t i = 0; i <= query.size();) {
    std::size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view field = query.substr(i, amp - i);
    i = amp + 1;
    if (field.empty()) continue;
    // The name is split off before decoding and compared after it, so "%61ttach=x" is recognised
    // as attach and refused.
    std::string name = lowered(percent_decoded(field.substr(0, field.find('='))));
    if (name != "subject" && name != "body" && name != "cc" && name != "bcc") return false;
  }
  return true;
}

}  // namespace

Status check_openable_url(const std::string& url) {
  auto refuse = [&] { return fail("Not allowed to open url " + url); };
  if (has_control_or_space(url)) return refuse();
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return refuse();
  std::string scheme = lowered(std::string_view(url).substr(0, colon));
  std::string_view rest = std::string_view(url).substr(colon + 1);
  if ((scheme == "http" || scheme == "https") && has_host(rest)) return {};
  if (scheme == "tel") return {};
  if (scheme == "mailto" && mail_fields_only(rest)) return {};
  return refuse();
}

void set_url_opener(UrlOpener opener) {
  std::lock_guard lock(opener_mutex);
  current_opener = std::move(opener);
}

Status open_url(const std::string& url) {
  if (auto allowed = check_openable_url(url); !allowed) return allowed;
  UrlOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    // Calling a copy outside the lock lets an opener run long, or call set_url_opener itself,
    // without blocking on this mutex.
    opener = current_opener;
  }
  if (!opener) return fail("no handler for outside addresses in this host");
  return opener(url);
}

UrlOpener append_to_file_opener(std::string path) {
  // std::function needs a copyable target and a mutex is not one; through the shared pointer,
  // every copy of this opener takes the same lock.
  auto file_mutex = std::make_shared<std::mutex>();
  return [path = std::move(path), file_mutex](const std::string& url) -> Status {
    std::lock_guard lock(*file_mutex);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out) return fail("cannot open " + path);
    out << url << '\n';
    // Pushes the buffered line out now, so that a failed write shows in the check below.
    out.flush();
    if (!out) return fail("cannot write " + path);
    return {};
  };
}

}  // namespace dorvane
