// The CSV reader and the delimiter detection, on small files.
#include "records/csv_reader.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"

#include <fstream>

#include "support/temp_dir.h"

namespace dorvane {
namespace {

using Fields = std::vector<std::string>;
namespace fs = std::filesystem;

// Writes small files byte by byte and compares what CsvReader and detect_csv_delimiter make of
// them. read_all collects the header and every record, with failures turned into text, so
// expect_reads can hold a whole file against a table row. Further tests cover damaged UTF-8 and
// its reported place, UTF-16 and Windows-1252 input, paths that are no regular file, and the
// choice between comma and TAB. Binary mode matters, since line ends and encodings are what is
// tested.
fs::path write_file(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Every record after the header, a failed one as "! message".
struct ReadBack {
  Fields header;
  std::vector<Fields> records;
};
ReadBack read_all(const fs::path& path, char delimiter) {
  auto reader = CsvReader::open(path, delimiter);
  EXPECT_TRUE(reader) << reader.error();
  ReadBack out;
  auto header = reader->headers();
  out.header = header ? *header : Fields{"! " + header.error()};
  Fields fields;
  for (;;) {
    // next has three outcomes: an error for a damaged record, false at the end of the file, and
    // true with fields filled. The loop goes on after an error, so it ends only if the reader
    // moves past the damaged record.
    auto more = reader->next(fields);
    if (!more) {
      out.records.push_back({"! " + more.error()});
      continue;
    }
    if (!*more) break;
    out.records.push_back(fields);
  }
  return out;
}

// A file's bytes and what the reader must make of them with that delimiter.
struct ReadCase {
  const char* what;
  std::string bytes;
  char delimiter;
  Fields header;
  std::vector<Fields> records;
};

// N is deduced from the table's length. Each row writes the same file name again, and opening it
// for writing drops the previous row's bytes.
template <std::size_t N>
void expect_reads(const testing::TempDir& dir, const ReadCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto got = read_all(write_file(dir.path(), "f.csv", c.bytes), c.delimiter);
    EXPECT_EQ(got.header, c.header) << c.what;
    EXPECT_EQ(got.records, c.records) << c.what;
  }
}

TEST(CsvReader, ReadsQuotingLineEndsAndFreeFieldCounts) {
  testing::TempDir dir;
  // Some rows pin down lenient choices. An unterminated quote runs to the end of the file and
  // keeps the line break in its field. A line with nothing but its line end is skipped, even
  // before the header, while a line holding a single comma is a record of two empty fields.
  const ReadCase cases[] = {
      {"plain", "a,b\n1,2\n", ',', {"a", "b"}, {{"1", "2"}}},
      {"CR LF and no last line end", "a,b\r\n1,2\r\n3,4", ',', {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"CR alone", "a\r1\r2", ',', {"a"}, {{"1"}, {"2"}}},
      {"byte-order mark", "\xEF\xBB\xBFname\nx\n", ',', {"name"}, {{"x"}}},
      {"blank lines", "\n\na\n\n\n1\n\r\n2\n\n", ',', {"a"}, {{"1"}, {"2"}}},
      {"quoted delimiter and line break", "a,b\n\"x,y\",\"l1\r\nl2\"\n", ',', {"a", "b"}, {{"x,y", "l1\r\nl2"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\n", ',', {"say \"hi\"", ""}, {}},
      {"quote inside an unquoted field", "a\"b,c\n", ',', {"a\"b", "c"}, {}},
      {"text after the closing quote", "\"ab\"cd,e\n", ',', {"abcd", "e"}, {}},
      {"unterminated quote", "h\n\"abc\n", ',', {"h"}, {{"abc\n"}}},
      {"fewer and more fields", "a,b,c\n1\n1,2,3,4\n", ',', {"a", "b", "c"}, {{"1"}, {"1", "2", "3", "4"}}},
      {"TAB", "a\tb\n1,2\t3\n", '\t', {"a", "b"}, {{"1,2", "3"}}},
      {"white space kept, empty fields", " a , b ,\n,\n", ',', {" a ", " b ", ""}, {{"", ""}}},
      {"empty file", "", ',', {}, {}},
      {"only a header", "a,b", ',', {"a", "b"}, {}},
  };
  expect_reads(dir, cases);
}

TEST(CsvReader, ARecordThatIsNotUtf8FailsWithItsPlaceAndReadingGoesOn) {
  testing::TempDir dir;
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Fields> records;
  } cases[] = {
      {"first field",
       "name,x\n\xFF"
       "bad,ok\ngöod,1\n",
       {{"! CSV parse error: record 1 (line 2, field: 0, byte: 7): invalid utf-8: invalid UTF-8 in field 0 near byte "
         "index 0"},
        {"göod", "1"}}},
      {"inside a later field",
       "h\nok,ab\xC3(\né\n",
       {{"! CSV parse error: record 1 (line 2, field: 1, byte: 2): invalid utf-8: invalid UTF-8 in field 1 near byte "
         "index 2"},
        {"é"}}},
      {"after a quoted line break and CR LF ends",
       "h\r\n\"a\r\nb\"\r\n\r\n1,\xE0\x80\x80\r\né\r\n",
       {{"a\r\nb"},
        {"! CSV parse error: record 2 (line 5, field: 1, byte: 13): invalid utf-8: invalid UTF-8 in field 1 near byte "
         "index 0"},
        {"é"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_all(write_file(dir.path(), "f.csv", c.bytes), ',').records, c.records) << c.what;

  // A damaged header is reported as record 0, and the record after it can still be read.
  auto bad_header = read_all(write_file(dir.path(), "h.csv", "n\xFF\n1é\n"), ',');
  EXPECT_EQ(bad_header.header, Fields{"! CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8: invalid "
                                      "UTF-8 in field 0 near byte index 1"});
  EXPECT_EQ(bad_header.records, std::vector<Fields>{{"1é"}});
}

// The UTF-16 form of a UTF-8 text, in either byte order, with its byte-order mark.
std::string utf16(std::u16string_view text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  // Works on single code units, so a surrogate pair is written as its two halves and a lone
  // surrogate can be written too.
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += little ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

TEST(CsvReader, ReadsUtf16AndWindows1252FilesAsTheTextTheyHold) {
  testing::TempDir dir;
  // A record long enough that a read of the file (64 KiB) ends between the two halves of a
  // surrogate pair.
  std::u16string long_name(40000, u'\u00E9');
  // The mark takes 2 bytes and "name" with its line end 10, so unit i starts at byte 12 + 2i. The
  // high half at 32761 fills bytes 65534 and 65535, and the low half starts at 65536, which is 64
  // KiB.
  long_name[32761] = u'\xD83D';
  long_name[32762] = u'\xDE00';
  std::string long_utf8;
  // Two of the 40000 units are the halves of the pair, which leaves 39998 times é.
  for (int i = 0; i < 40000 - 2; ++i) long_utf8 += "é";
  // Each é takes two bytes in UTF-8, so the emoji belongs at byte 32761 * 2.
  long_utf8.insert(32761 * 2, "😀");
  const ReadCase cases[] = {
      {"Windows-1252",
       "Name,Stadt\r\nJos\xE9 M\xFCller,K\xF6ln \x80 \x93x\x94\r\n",
       ',',
       {"Name", "Stadt"},
       {{"José Müller", "Köln € “x”"}}},
      {"Windows-1252 without any accent in its first record",
       "a\nb\nc\xA0"
       "d\n",
       ',',
       {"a"},
       {{"b"}, {"c\u00A0d"}}},
      {"UTF-16 little-endian",
       utf16(u"First\tLast\r\nZo\u00EB\t\u674E\r\n\"a\tb\"\t\r\n", true),
       '\t',
       {"First", "Last"},
       {{"Zoë", "李"}, {"a\tb", ""}}},
      {"UTF-16 big-endian with a pair", utf16(u"n,e\n\xD83D\xDE00,x@y\n", false), ',', {"n", "e"}, {{"😀", "x@y"}}},
      {"UTF-16 with an unpaired surrogate and a lone byte at the end",
       utf16(u"n\n\xD800x\n", true) + "A",
       ',',
       {"n"},
       {{"\uFFFDx"}, {"\uFFFD"}}},
      {"UTF-16 across reads", utf16(u"name\n" + long_name + u"\n", true), ',', {"name"}, {{long_utf8}}},
  };
  expect_reads(dir, cases);
  // The delimiter has to be counted in the decoded text, whatever encoding the file uses.
  EXPECT_EQ(detect_csv_delimiter(write_file(dir.path(), "unicode.txt", utf16(u"a\tb\tc\n1\t2\t3\n", true))), '\t');
  EXPECT_EQ(detect_csv_delimiter(write_file(dir.path(), "w.csv", "K\xF6ln\tBonn\tAachen\n")), '\t');
}

TEST(CsvReader, OpensOnlyRegularFiles) {
  testing::TempDir dir;
  auto missing = CsvReader::open(dir.path() / "none.csv", ',');
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // On Linux a folder can be opened for reading like a file, so opening alone would not refuse it.
  auto folder = CsvReader::open(dir.path(), ',');
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");
}

TEST(CsvReader, InvalidUtf8IndexFindsTheStartOfTheBadSequence) {
  // The index is where the bad sequence starts, not where decoding stops: "ok" followed by three
  // bytes of a four-byte character gives 2. The rows also cover overlong forms (C0 AF), surrogates
  // (ED A0 80) and values above U+10FFFF (F4 90 80 80).
  const struct {
    std::string text;
    std::optional<std::size_t> index;
  } cases[] = {
      {"", std::nullopt},   {"plain", std::nullopt}, {"é€😀", std::nullopt}, {"\xC3", 0},
      {"a\xC3(", 1},        {"ab\x80", 2},           {"\xC0\xAF", 0},       {"\xE0\x80\x80", 0},
      {"x\xED\xA0\x80", 1}, {"\xF4\x90\x80\x80", 0}, {"ok\xF0\x9F\x98", 2}, {"\xF5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_utf8_index(c.text), c.index) << c.text;
}

TEST(CsvDelimiter, TsvByNameElseTheFirstLineDecides) {
  testing::TempDir dir;
  // The more frequent delimiter in the first line wins: "a\tb,c\td" has two TABs against one
  // comma. A tie, including none of either, gives the comma. A comma inside quotes counts too,
  // which makes the fourth row a tie. Only the last extension matters, in either case, so
  // "a.tsv.csv" is decided by its content.
  const struct {
    const char* name;
    std::string bytes;
    char expected;
  } cases[] = {
      {"people.TSV", "a,b,c\n", '\t'},
      {"people.txt", "a\tb,c\td\n", '\t'},
      {"people.txt", "a,b\tc,d\n", ','},
      {"people.csv", "\"a,b\"\tc\n", ','},  // one of each: a tie
      {"people.csv", "a\tb\r\nc,d,e,f,g\n", '\t'},
      {"people.csv", "a\n\t\t\t\n", ','},
      {"people.csv", "", ','},
      {"people.csv", "a\t\xFF\n\xC3\xA9\n", ','},  // UTF-8, its first line damaged
      {"people.csv", "a\tb\n\xFF,,,\n", '\t'},     // only the first line is read
      {"a.tsv.csv", "a\tb\n", '\t'},
      {"a.tsv.csv", "a,b\n", ','},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect_csv_delimiter(write_file(dir.path(), c.name, c.bytes)), c.expected) << c.name << " " << c.bytes;
  // A file that cannot be read gives the comma instead of an error.
  EXPECT_EQ(detect_csv_delimiter(dir.path() / "missing.csv"), ',');
}

}  // namespace
}  // namespace dorvane
