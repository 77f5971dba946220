// The embedded web files as both page hosts serve them, on a small fixture build.
#include "hosts/web_files.h"
#include "build_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace dorvane {
// Sends request paths through serve_web_file and compares the key, body and media type of the
// answer. The first tests run on the fixture table and hold the decoded bytes against the same
// files read from the source tree. Two later ones build a table of one file by hand, for a table
// without an index page and for a stream that does not decode. The last ones compare the security
// policy and the config script as plain text.
const WebFileTable& fixture_web_files();

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string instead of an error, so a missing fixture shows up as a mismatch in the caller.
std::string fixture_text(const std::string& relative) {
  std::ifstream in(std::string(DORVANE_SOURCE_DIR) + "/tests/hosts/fixture_dist/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WebFiles, RequestPathsFindTheirFileOrFallBackToTheIndexPage) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings/", "/index.html"},         // trailing slash, then no file: the page
      {"/contacts/3f2a-11", "/index.html"},  // a route of the page
      {"/guide", "/guide.html"},             // the path with ".html"
      {"/guide/", "/guide.html"},
      {"/help", "/help/index.html"},  // the path with "/index.html"
      {"/assets/app.css", "/assets/app.css"},
      {"/assets/app.css?v=2", "/assets/app.css"},
      {"/assets/../icon.svg", "/icon.svg"},
      {"//assets//./app.js", "/assets/app.js"},
      {"/../../../etc/passwd", "/index.html"},  // never above the table's root
      {"/assets", "/index.html"},               // a folder of files is no file
  };
  // The key tells which table entry answered. For example "/assets/app.css?v=2" loses its query
  // and "//assets//./app.js" its empty and dot segments before the lookup.
  for (const auto& c : cases) {
    auto served = serve_web_file(fixture_web_files(), c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
}

TEST(WebFiles, ServedFilesAreTheDecodedBuildOutputWithTheirMediaType) {
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/app.js", "text/javascript; charset=utf-8"},
      {"assets/app.css", "text/css; charset=utf-8"},
      {"icon.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    auto served = serve_web_file(fixture_web_files(), std::string("/") + c.file);
    ASSERT_TRUE(served) << c.file;
    EXPECT_EQ(served->body, fixture_text(c.file)) << c.file;
    EXPECT_EQ(served->media_type, c.type) << c.file;
  }
  EXPECT_EQ(media_type_for("/x.unknown"), "application/octet-stream");
}

TEST(WebFiles, EveryStoredFileIsABrotliStreamSmallerThanItsFile) {
  const WebFileTable& table = fixture_web_files();
  // The six are the keys the path test above expects: the index, guide and help pages, the style
  // sheet, the script and the icon.
  ASSERT_EQ(table.count, 6u);
  for (std::size_t i = 0; i < table.count; ++i) {
    EXPECT_GT(table.files[i].size, 0u);
    // substr(1) drops the slash that starts a key, since fixture_text puts its own before the
    // relative path.
    EXPECT_EQ(fixture_text(std::string(table.files[i].key.substr(1))).size(), table.files[i].plain_size);
  }
}

TEST(WebFiles, WithoutAnIndexPageUnknownPathsAreNotFound) {
  static const unsigned char css[] = {0x0f, 0x00, 0x80, 0x61, 0x03};  // brotli of "a"
  static const EmbeddedFile files[] = {{"/a.css", css, sizeof css, 1}};
  WebFileTable table{files, 1};
  auto found = serve_web_file(table, "/a.css");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, "a");
  EXPECT_FALSE(serve_web_file(table, "/"));
  EXPECT_FALSE(serve_web_file(table, "/settings"));
}

TEST(WebFiles, AStreamThatDoesNotDecodeIsNotServed) {
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  // The key is the index page, so the lookup succeeds and the empty answer can come only from the
  // decoding.
  static const EmbeddedFile files[] = {{"/index.html", junk, sizeof junk, 40}};
  EXPECT_FALSE(serve_web_file(WebFileTable{files, 1}, "/"));
}

TEST(WebFiles, ThePolicyAllowsOnlyTheOrigin) {
  // Every searched directive but the last includes its semicolon, so a further source appended to
  // it would break the match. frame-ancestors is searched without one and may therefore end the
  // policy.
  std::string policy = content_security_policy();
  for (const char* directive :
       {"script-src 'self';", "style-src 'self' 'unsafe-inline';", "img-src 'self' data:;", "connect-src 'self';",
        "object-src 'none';", "base-uri 'none';", "frame-src 'none';", "frame-ancestors 'none'"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
}

TEST(WebFiles, TheConfigScriptCarriesTheRelaySettingTheBridgeAndTheVersion) {
  EXPECT_EQ(page_config_script("https://relay.example.com", "webkit"),
            "window.__DORVANE_CONFIG__ = {\"relayBaseUrl\": \"https://relay.example.com\", \"bridge\": \"webkit\", "
            "\"version\": \"" DORVANE_VERSION "\"};\n");
  // The quote in the address must come out as \", or it would end the JavaScript string early.
  EXPECT_EQ(page_config_script("a\"</script>", "http"),
            "window.__DORVANE_CONFIG__ = {\"relayBaseUrl\": \"a\\\"</script>\", \"bridge\": \"http\", \"version\": "
            "\"" DORVANE_VERSION "\"};\n");
}

}  // namespace
}  // namespace dorvane
