// The CSV and TSV reader of the import: streaming (only the current record is held), with the one
// setting the import needs, the delimiter byte. The rest is fixed:
//   - the first record is the header row; records may have any number of fields;
//   - a field may stand in double quotes, inside which the delimiter and line breaks are text and
//     "" is one quote; there is no escape character; a quote inside an unquoted field is text;
//   - LF, CR or CR LF end a record; empty lines are skipped; nothing is a comment; nothing is trimmed;
//   - a UTF-8 byte-order mark at the very start is skipped;
//   - the records are answered in UTF-8 whatever the file's encoding: a file that starts with a
//     UTF-16 byte-order mark is read as UTF-16 (either byte order), and one that is not UTF-8 and
//     holds not one valid UTF-8 sequence of two or more bytes as Windows-1252 (what a spreadsheet
//     or an address book saves as "CSV" on Windows);
//   - in a UTF-8 file every record must be valid UTF-8: a record that is not fails with a message
//     naming its place, and reading goes on with the next one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace dorvane {

class CsvReader {
 public:
  enum class Encoding { utf8, utf16le, utf16be, windows1252 };

  // Opens a regular file for reading; the error is the system's message (or "not a regular file").
  static Result<CsvReader> open(const std::filesystem::path& path, char delimiter);

  CsvReader(CsvReader&& other) noexcept;
  CsvReader& operator=(CsvReader&& other) = delete;
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;
  ~CsvReader();

  // The header row. An empty file has an empty header row.
  Result<std::vector<std::string>> headers();

  // The next record after the header row: true with its fields, false at the end of the file.
  // A record that is not valid UTF-8 fails and the following call reads on; a failure of the file
  // itself fails once, and every later call answers false.
  Result<bool> next(std::vector<std::string>& fields);

 private:
  CsvReader(int fd, char delimiter, Encoding encoding) : fd_(fd), delimiter_(delimiter), encoding_(encoding) {}

  // Reads one raw record; false at the end of the file.
  Result<bool> read_record(std::vector<std::string>& fields);
  // Checks the fields of the record just read; the error names the record's place.
  std::optional<std::string> check_text(const std::vector<std::string>& fields) const;
  Status ensure_header();
  // The byte at the read position, refilling the buffer; nothing at the end of the file.
  Result<std::optional<unsigned char>> peek();
  void advance() {
    ++pos_;
    ++offset_;
  }

  int fd_ = -1;
  char delimiter_ = ',';
  Encoding encoding_ = Encoding::utf8;
  std::vector<char> raw_;      // bytes read from the file, not yet decoded into buffer_
  std::size_t raw_carry_ = 0;  // undecoded bytes at raw_'s start: a UTF-16 unit or pair cut by a read
  std::vector<char> buffer_;   // the file's text in UTF-8
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false, started_ = false;
  bool last_was_cr_ = false;  // a LF right after a CR ends the same line
  uint64_t offset_ = 0;       // bytes consumed from the start of the file
  uint64_t line_ = 1;         // line of the read position
  uint64_t records_ = 0;      // records read so far, the header row included
  // The record just read: where it began.
  uint64_t record_line_ = 0, record_offset_ = 0;
  bool header_done_ = false;
  std::vector<std::string> header_;
  std::optional<std::string> header_error_;
};

// The delimiter of a CSV or TSV file: TAB for a path ending in ".tsv" (any case), without reading
// the file; otherwise TAB when the first line has more TABs than commas, else a comma. Only the
// first line is read; a file that cannot be read, or whose first line is not valid UTF-8, gives a
// comma (the reader then reports the real failure).
char detect_csv_delimiter(const std::filesystem::path& path);

}  // namespace dorvane
