#include "records/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bytes.h"
#include "platform/util.h"

namespace dorvane {

namespace {

#ifdef DORVANE_FUZZ_BUILD
// The fuzz build reads in small chunks, so that short inputs cross a chunk boundary everywhere.
constexpr std::size_t kChunk = 7;
#else
constexpr std::size_t kChunk = 64 * 1024;
#endif

// The first line's check as it streams in, one byte at a time (the same rules as
// invalid_utf8_index: no overlong forms, no surrogates, nothing past U+10FFFF).
struct Utf8Checker {
  int need = 0;                        // continuation bytes still expected
  unsigned char lo = 0x80, hi = 0xBF;  // range allowed for the next continuation byte

  bool feed(unsigned char b) {
    if (need == 0) {
      if (b < 0x80) return true;
      if (b >= 0xC2 && b <= 0xDF) return expect(1, 0x80, 0xBF);
      if (b == 0xE0) return expect(2, 0xA0, 0xBF);
      if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return expect(2, 0x80, 0xBF);
      if (b == 0xED) return expect(2, 0x80, 0x9F);
      if (b == 0xF0) return expect(3, 0x90, 0xBF);
      if (b >= 0xF1 && b <= 0xF3) return expect(3, 0x80, 0xBF);
      if (b == 0xF4) return expect(3, 0x80, 0x8F);
      return false;
    }
    if (b < lo || b > hi) return false;
    --need;
    lo = 0x80;
    hi = 0xBF;
    return true;
  }
  bool complete() const { return need == 0; }

 private:
  bool expect(int n, unsigned char low, unsigned char high) {
    need = n;
    lo = low;
    hi = high;
    return true;
  }
};

std::string system_message(int error) { return std::strerror(error); }

// Opens for reading without blocking on a FIFO or device; only regular files are accepted.
Result<int> open_regular(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(system_message(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return fail(system_message(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  return fd;
}

// read(2) with EINTR retried: bytes read, 0 at the end, or the system's message.
Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(system_message(errno));
  }
}

using Encoding = CsvReader::Encoding;

// The characters of Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined stand for the
// control characters of the same number, as browsers read them. From 0xA0 on it is Latin-1.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf8(char32_t c, std::vector<char>& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Appends the UTF-8 form of the file's bytes `in` to `out` and answers how many bytes at the end of
// `in` it left for the next call: the first half of a UTF-16 unit, or a high surrogate whose pair
// has not been read yet. At the end of the file (`last`) nothing is left: a stray half, like an
// unpaired surrogate anywhere, becomes U+FFFD. A UTF-8 file is taken as it is (its records are
// checked one by one).
std::size_t decode_to_utf8(Encoding encoding, std::string_view in, bool last, std::vector<char>& out) {
  switch (encoding) {
    case Encoding::utf8:
      out.insert(out.end(), in.begin(), in.end());
      return 0;
    case Encoding::windows1252:
      for (char ch : in) {
        auto b = static_cast<unsigned char>(ch);
        append_utf8(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b, out);
      }
      return 0;
    case Encoding::utf16le:
    case Encoding::utf16be:
      break;
  }
  const bool little = encoding == Encoding::utf16le;
  auto unit = [&](std::size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  std::size_t i = 0;
  while (i + 2 <= in.size()) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 4 > in.size()) {
        if (!last) return in.size() - i;
        append_utf8(kReplacement, out);
        i += 2;
        continue;
      }
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        i += 4;
      } else {
        append_utf8(kReplacement, out);
        i += 2;
      }
      continue;
    }
    append_utf8(u >= 0xDC00 && u <= 0xDFFF ? kReplacement : u, out);
    i += 2;
  }
  if (i == in.size()) return 0;
  if (!last) return in.size() - i;
  append_utf8(kReplacement, out);
  return 0;
}

// The encoding of an open file, read from its start to where it is certain, and the file put back
// at its start. A UTF-16 byte-order mark says UTF-16; otherwise the file is UTF-8 unless it is not
// valid UTF-8 and holds not one valid sequence of two or more bytes: a Windows-1252 file with
// accented letters almost never forms one, while a UTF-8 file with one damaged record does, and
// that record is then refused by itself rather than the whole file read wrong.
Result<Encoding> sniff_encoding(int fd) {
  std::vector<char> chunk(std::max<std::size_t>(kChunk, 4));
  Utf8Checker checker;
  bool first = true, invalid = false;
  Encoding found = Encoding::utf8;
  for (bool certain = false; !certain;) {
    auto n = read_some(fd, chunk.data(), chunk.size());
    if (!n) return n.take_error();
    if (*n == 0) {
      if (!checker.complete()) invalid = true;
      if (invalid) found = Encoding::windows1252;
      break;
    }
    std::string_view bytes(chunk.data(), *n);
    if (first) {
      first = false;
      if (bytes.starts_with("\xFF\xFE")) {
        found = Encoding::utf16le;
        break;
      }
      if (bytes.starts_with("\xFE\xFF")) {
        found = Encoding::utf16be;
        break;
      }
    }
    for (char ch : bytes) {
      auto b = static_cast<unsigned char>(ch);
      if (!checker.feed(b)) {
        invalid = true;
        checker = Utf8Checker{};
        if (!checker.feed(b)) checker = Utf8Checker{};
      } else if (b >= 0x80 && checker.complete()) {
        certain = true;  // a whole sequence of two or more bytes: UTF-8
        break;
      }
    }
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(system_message(errno));
  return found;
}

}  // namespace

Result<CsvReader> CsvReader::open(const std::filesystem::path& path, char delimiter) {
  auto fd = open_regular(path);
  if (!fd) return fd.take_error();
  auto encoding = sniff_encoding(*fd);
  if (!encoding) {
    ::close(*fd);
    return encoding.take_error();
  }
  return CsvReader(*fd, delimiter, *encoding);
}

CsvReader::CsvReader(CsvReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      delimiter_(other.delimiter_),
      encoding_(other.encoding_),
      raw_(std::move(other.raw_)),
      raw_carry_(other.raw_carry_),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      end_(other.end_),
      eof_(other.eof_),
      failed_(other.failed_),
      started_(other.started_),
      last_was_cr_(other.last_was_cr_),
      offset_(other.offset_),
      line_(other.line_),
      records_(other.records_),
      record_line_(other.record_line_),
      record_offset_(other.record_offset_),
      header_done_(other.header_done_),
      header_(std::move(other.header_)),
      header_error_(std::move(other.header_error_)) {}

CsvReader::~CsvReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<unsigned char>> CsvReader::peek() {
  if (pos_ < end_) return std::optional<unsigned char>(static_cast<unsigned char>(buffer_[pos_]));
  if (eof_) return std::optional<unsigned char>();
  buffer_.clear();
  pos_ = end_ = 0;
  while (buffer_.empty()) {
    raw_.resize(raw_carry_ + kChunk);
    auto n = read_some(fd_, raw_.data() + raw_carry_, kChunk);
    if (!n) return n.take_error();
    const std::size_t total = raw_carry_ + *n;
    raw_carry_ = decode_to_utf8(encoding_, std::string_view(raw_.data(), total), *n == 0, buffer_);
    std::memmove(raw_.data(), raw_.data() + total - raw_carry_, raw_carry_);
    if (*n == 0 && buffer_.empty()) {
      eof_ = true;
      return std::optional<unsigned char>();
    }
  }
  end_ = buffer_.size();
  if (!started_) {
    started_ = true;
    if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) {
      pos_ = 3;
      offset_ = 3;
      if (pos_ == end_) return peek();
    }
  }
  return std::optional<unsigned char>(static_cast<unsigned char>(buffer_[pos_]));
}

Result<bool> CsvReader::read_record(std::vector<std::string>& fields) {
  fields.clear();
  enum class State { kFieldStart, kUnquoted, kQuoted, kAfterQuote };
  State state = State::kFieldStart;
  bool in_record = false;
  std::string field;

  auto count_line = [&](unsigned char b) {
    if (b == '\r' || (b == '\n' && !last_was_cr_)) ++line_;
    last_was_cr_ = b == '\r';
  };

  for (;;) {
    auto next_byte = peek();
    if (!next_byte) return next_byte.take_error();
    if (!*next_byte) break;
    unsigned char b = **next_byte;
    const bool line_end = b == '\n' || b == '\r';

    if (!in_record) {
      if (line_end) {  // an empty line, or the LF of a CR LF pair that ended the last record
        count_line(b);
        advance();
        continue;
      }
      in_record = true;
      record_line_ = line_;
      record_offset_ = offset_;
    }

    switch (state) {
      case State::kFieldStart:
      case State::kUnquoted:
        if (state == State::kFieldStart && b == '"') {
          state = State::kQuoted;
          break;
        }
        if (b == static_cast<unsigned char>(delimiter_)) {
          fields.push_back(std::move(field));
          field.clear();
          state = State::kFieldStart;
          break;
        }
        if (line_end) {
          count_line(b);
          advance();
          fields.push_back(std::move(field));
          return true;
        }
        {
          // Take the run of plain bytes up to the next delimiter or line end at once (a quote
          // inside an unquoted field is text).
          std::size_t run = pos_;
          while (run < end_) {
            char c = buffer_[run];
            if (c == delimiter_ || c == '\n' || c == '\r') break;
            ++run;
          }
          field.append(buffer_.data() + pos_, run - pos_);
          offset_ += run - pos_;
          pos_ = run;
          last_was_cr_ = false;
          state = State::kUnquoted;
          continue;
        }
      case State::kQuoted:
        if (b == '"') {
          state = State::kAfterQuote;
          break;
        }
        count_line(b);
        field.push_back(static_cast<char>(b));
        break;
      case State::kAfterQuote:
        if (b == '"') {  // "" inside quotes is one quote
          field.push_back('"');
          state = State::kQuoted;
          break;
        }
        if (b == static_cast<unsigned char>(delimiter_)) {
          fields.push_back(std::move(field));
          field.clear();
          state = State::kFieldStart;
          break;
        }
        if (line_end) {
          count_line(b);
          advance();
          fields.push_back(std::move(field));
          return true;
        }
        // Text after the closing quote belongs to the same field.
        field.push_back(static_cast<char>(b));
        state = State::kUnquoted;
        break;
    }
    if (state != State::kQuoted || b == '"') last_was_cr_ = false;
    advance();
  }
  if (!in_record) return false;
  fields.push_back(std::move(field));
  return true;
}

std::optional<std::string> CsvReader::check_text(const std::vector<std::string>& fields) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto bad = invalid_utf8_index(fields[i]);
    if (!bad) continue;
    std::string index = std::to_string(i);
    return fill(
        "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 in field {} "
        "near byte index {}",
        {std::to_string(records_), std::to_string(record_line_), index, std::to_string(record_offset_), index,
         std::to_string(*bad)});
  }
  return std::nullopt;
}

Status CsvReader::ensure_header() {
  if (header_done_) return {};
  header_done_ = true;
  auto read = read_record(header_);
  if (!read) {
    failed_ = true;
    return read.take_error();
  }
  if (!*read) {
    header_.clear();
    return {};
  }
  header_error_ = check_text(header_);
  ++records_;
  return {};
}

Result<std::vector<std::string>> CsvReader::headers() {
  if (auto s = ensure_header(); !s) return s.take_error();
  if (header_error_) return fail(*header_error_);
  return header_;
}

Result<bool> CsvReader::next(std::vector<std::string>& fields) {
  if (auto s = ensure_header(); !s) return s.take_error();
  if (failed_) return false;
  auto read = read_record(fields);
  if (!read) {
    failed_ = true;
    return read.take_error();
  }
  if (!*read) return false;
  auto error = check_text(fields);
  ++records_;
  if (error) return fail(*error);
  return true;
}

char detect_csv_delimiter(const std::filesystem::path& path) {
  std::string text = path.string();
  auto dot = text.rfind('.');
  std::string extension = dot == std::string::npos ? text : text.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "tsv") return '\t';

  auto fd = open_regular(path);
  if (!fd) return ',';
  auto encoding = sniff_encoding(*fd);
  std::vector<char> chunk(kChunk), decoded;
  std::size_t carry = 0;
  Utf8Checker checker;
  uint64_t tabs = 0, commas = 0;
  bool valid = bool(encoding), line_done = false;
  while (valid && !line_done) {
    auto n = read_some(*fd, chunk.data() + carry, kChunk);
    if (!n) {
      valid = false;
      break;
    }
    decoded.clear();
    const std::size_t total = carry + *n;
    carry = decode_to_utf8(*encoding, std::string_view(chunk.data(), total), *n == 0, decoded);
    std::memmove(chunk.data(), chunk.data() + total - carry, carry);
    chunk.resize(carry + kChunk);
    for (char c : decoded) {
      if (c == '\n' || c == '\r') {
        line_done = true;
        break;
      }
      if (c == '\t')
        ++tabs;
      else if (c == ',')
        ++commas;
      if (!checker.feed(static_cast<unsigned char>(c))) {
        valid = false;
        break;
      }
    }
    if (*n == 0) break;
  }
  ::close(*fd);
  if (!valid || !checker.complete()) return ',';
  return tabs > commas ? '\t' : ',';
}

}  // namespace dorvane
