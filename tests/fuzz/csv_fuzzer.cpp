// Feeds arbitrary bytes to the CSV reader and the delimiter detection as the import meets them: a
// file on disk. The first byte chooses how: bit 1 names the file ".tsv", bit 2 reads with the
// other delimiter than the detected one; the second byte is not used. (The fuzz build reads files
// in chunks of a few bytes, so every input crosses chunk boundaries.)
//
// Beyond the sanitizers, an input fails when
//   - the detection answers anything but a comma or a TAB, or reads a ".tsv" name as a comma;
//   - reading does not end, or a call after the end answers a record;
//   - a record the reader hands over holds text that is not valid UTF-8, or more bytes of fields
//     than the file holds decoded (a file read as Windows-1252 or UTF-16 takes at most three bytes
//     of UTF-8 for each of its own).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "records/csv_reader.h"

namespace dorvane::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static fs::path made = [] {
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/dorvane-csv-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fault("cannot make a temporary folder");
    fs::path dir(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(folder(), ec);
    });
    return dir;
  }();
  return made;
}

void write_all(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fault("cannot write " + path.string());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) fault("cannot write " + path.string());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void check_fields(const std::vector<std::string>& fields, std::size_t file_size, const char* what) {
  std::size_t total = 0;
  for (const auto& f : fields) {
    if (!valid_utf8(f)) fault(std::string(what) + " holds text that is not UTF-8");
    total += f.size();
  }
  if (total > file_size) fault(std::string(what) + " holds more bytes than the file");
}

}  // namespace
}  // namespace dorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorvane;
  using namespace dorvane::fuzz;
  if (size < 2) return 0;
  const uint8_t how = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string bytes(rest);
  // The most UTF-8 text the file can decode to.
  const std::size_t text_size = 3 * bytes.size();
  const fs::path path = folder() / ((how & 2) ? "input.tsv" : "input.csv");
  write_all(path, bytes);

  char delimiter = detect_csv_delimiter(path);
  if (delimiter != ',' && delimiter != '\t') fault("the detection answered another delimiter");
  if ((how & 2) && delimiter != '\t') fault("a .tsv name was not read as TAB-separated");
  if (how & 4) delimiter = delimiter == ',' ? '\t' : ',';

  auto reader = CsvReader::open(path, delimiter);
  if (!reader) fault("a regular file did not open: " + reader.error());
  auto header = reader->headers();
  if (header) check_fields(*header, text_size, "the header row");
  std::vector<std::string> fields;
  // Every call consumes at least one byte or ends, so more calls than bytes is a reader that hangs.
  std::size_t calls = 0;
  for (;;) {
    if (++calls > text_size + 2) fault("reading does not end");
    auto more = reader->next(fields);
    if (!more) continue;
    if (!*more) break;
    check_fields(fields, text_size, "a record");
  }
  auto after = reader->next(fields);
  if (!after || *after) fault("a call after the end did not answer the end");
  return 0;
}
