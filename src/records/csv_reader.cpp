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

}  // namespace

Result<CsvReader> CsvReader::open(const std::filesystem::path& path, char delimiter) {
  auto fd = open_regular(path);
  if (!fd) return fd.take_error();
  return CsvReader(*fd, delimiter);
}

CsvReader::CsvReader(CsvReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      delimiter_(other.delimiter_),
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
  buffer_.resize(kChunk);
  auto n = read_some(fd_, buffer_.data(), buffer_.size());
  if (!n) return n.take_error();
  pos_ = 0;
  end_ = *n;
  if (end_ == 0) {
    eof_ = true;
    return std::optional<unsigned char>();
  }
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
  std::vector<char> chunk(kChunk);
  Utf8Checker checker;
  uint64_t tabs = 0, commas = 0;
  bool valid = true, line_done = false;
  while (valid && !line_done) {
    auto n = read_some(*fd, chunk.data(), chunk.size());
    if (!n) valid = false;
    if (!n || *n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) {
      char c = chunk[i];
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
  }
  ::close(*fd);
  if (!valid || !checker.complete()) return ',';
  return tabs > commas ? '\t' : ',';
}

}  // namespace dorvane
