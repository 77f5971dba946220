// CSV and TSV files: preview and import, with the files the user picked.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_db.h"
#include "platform/data_dir.h"
#include "sync/change_tracker.h"

namespace dorvane {
namespace {

using testing::CommandDb;
using Rows = std::vector<std::string>;
namespace fs = std::filesystem;

// A file the user picked in the open dialog.
std::string picked(const fs::path& dir, const std::string& name, const std::string& bytes) {
  // The file is written in binary mode so that line ends, NULs and damaged bytes reach the reader
  // as given. Registering the path afterwards is what allows the commands to open it, so a test
  // that calls the commands with an unregistered path is refused.
  fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  remember_chosen_file(path);
  return path.string();
}

// Turns pairs of column index and field name into the `mappings` argument. Columns count from 0,
// and a field may appear more than once. The list starts as an array so that no pairs give [] and
// not null.
Json mapping(std::initializer_list<std::pair<int, const char*>> columns) {
  Json list = Json::array();
  for (auto [column, field] : columns) list.push_back({{"csv_column", column}, {"crm_field", field}});
  return list;
}

constexpr std::string_view kUtf8Advice =
    ". The file is not valid UTF-8 text: save it again as UTF-8 (in Excel: Save As, \"CSV UTF-8\"; in a text editor: "
    "Save As, encoding UTF-8) and pick it again.";

// Each case writes one file, previews it and compares the whole answer. Together they cover the
// delimiter, quoting, short and empty files, damaged text and other encodings.
TEST(CsvPreview, AnswersHeadersTenSamplesAndTheCount) {
  testing::TempDir dir;
  std::string many = "n,v\n";
  // 25 data rows are more than the ten that a preview shows, so the count and the sample must
  // differ.
  for (int i = 1; i <= 25; ++i) many += "r" + std::to_string(i) + "," + std::to_string(i) + "\n";
  // Some cases rest on small details. The TSV header "Last, Jr" keeps its comma because TAB
  // separates there. In quoted.csv the byte order mark and the blank line vanish, a quoted cell
  // keeps its comma and line break, and Bob's short row stays short. In bad.csv the damaged record
  // starts at byte 4, right after "a,b\n". The UTF-16 text gives its length, 24, because it
  // contains NULs that would end a plain literal.
  const struct {
    const char* name;
    std::string bytes;
    // The kind of this value picks the check: a string is the expected error, null marks the
    // 25-row file, and an object is the full answer.
    Json expected;  // a CsvPreview, or the error text
  } cases[] = {
      {"many.csv", many, nullptr},
      {"people.tsv",
       "First\tLast, Jr\nAnn\tLee\n",
       {{"headers", {"First", "Last, Jr"}},
        {"sample_rows", Json::array({Json::array({"Ann", "Lee"})})},
        {"total_rows", 1}}},
      {"quoted.csv",
       "\xEF\xBB\xBFname,note\r\n\r\n\"Lee, Ann\",\"two\nlines\"\r\nBob\r\n",
       {{"headers", {"name", "note"}}, {"sample_rows", {{"Lee, Ann", "two\nlines"}, {"Bob"}}}, {"total_rows", 2}}},
      {"header.csv", "a,b\n", {{"headers", {"a", "b"}}, {"sample_rows", Json::array()}, {"total_rows", 0}}},
      {"empty.csv", "", {{"headers", Json::array()}, {"sample_rows", Json::array()}, {"total_rows", 0}}},
      // UTF-8 with a damaged record (the later "é" is valid UTF-8): refused, with how to save it.
      {"bad.csv", "a,b\n\xFFx,1\n\xC3\xA9,2\n",
       "CSV parse error at row 1: CSV parse error: record 1 (line 2, field: 0, byte: 4): invalid utf-8: invalid UTF-8 "
       "in "
       "field 0 near byte index 0" +
           std::string(kUtf8Advice)},
      {"badhead.csv", "a\xFF\n\xC3\xA9\n",
       "Failed to read headers: CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8: invalid UTF-8 in "
       "field 0 near byte index 1" +
           std::string(kUtf8Advice)},
      // Another encoding is read as what it is.
      {"outlook.csv",
       "First Name,City\r\nJos\xE9,K\xF6ln\r\n",
       {{"headers", {"First Name", "City"}},
        {"sample_rows", Json::array({Json::array({"José", "Köln"})})},
        {"total_rows", 1}}},
      {"unicode.txt",
       std::string("\xFF\xFEN\0a\0\t\0C\0\n\0Z\0o\0\xEB\0\t\0\x4E\x67\n\0", 24),
       {{"headers", {"Na", "C"}}, {"sample_rows", Json::array({Json::array({"Zoë", "李"})})}, {"total_rows", 1}}},
  };
  CommandDb t;
  for (const auto& c : cases) {
    auto answer = t.call("csv_preview", {{"filePath", picked(dir.path(), c.name, c.bytes)}});
    // A string means that the preview must fail with exactly this text, advice included.
    if (c.expected.is_string()) {
      EXPECT_FALSE(answer.ok) << c.name;
      EXPECT_EQ(answer.text, c.expected.get<std::string>()) << c.name;
    } else if (c.expected.is_null()) {
      // ASSERT stops here on failure, since the error text could not be read as the JSON that the
      // next checks need.
      ASSERT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(answer.json()["total_rows"], 25);
      EXPECT_EQ(answer.json()["sample_rows"].size(), 10u);
      // Index 9 is the tenth data row, so the header has not taken a place in the sample.
      EXPECT_EQ(answer.json()["sample_rows"][9], (Json{"r10", "10"}));
    } else {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.text;
      EXPECT_EQ(answer.json(), c.expected) << c.name;
    }
  }
}

// The pick is checked first, then the opening, then the kind of file. Each step below passes the
// checks before it and fails at its own.
TEST(CsvPreview, ReadsOnlyRegularFilesPickedInTheDialog) {
  testing::TempDir dir;
  CommandDb t;
  // This file exists and is readable, so a refusal can come only from its not having been picked.
  fs::path unpicked = dir.path() / "secret.csv";
  std::ofstream(unpicked) << "a\n1\n";
  const std::string refused = "Failed to open file: only a file picked in the open dialog can be read";
  EXPECT_EQ(t.error("csv_preview", {{"filePath", unpicked.string()}}), refused);
  // A roundabout path to the same file is refused with the same message.
  EXPECT_EQ(t.error("csv_preview", {{"filePath", (dir.path() / "x" / ".." / "secret.csv").string()}}), refused);
  // The import has the same guard as the preview. The empty mappings would be an error of their
  // own, but the file is refused first.
  EXPECT_EQ(t.error("csv_import", {{"filePath", unpicked.string()},
                                   {"entityType", "contact"},
                                   {"mappings", Json::array()},
                                   {"userId", CommandDb::kUser}}),
            refused);
  // A picked path may be gone by the time it is read, and then the system's own message is passed
  // on.
  remember_chosen_file(dir.path() / "gone.csv");
  EXPECT_EQ(t.error("csv_preview", {{"filePath", (dir.path() / "gone.csv").string()}}),
            "Failed to open file: No such file or directory");
  // A directory can be remembered like a file, so the kind is checked when it is opened.
  fs::create_directory(dir.path() / "folder.csv");
  remember_chosen_file(dir.path() / "folder.csv");
  EXPECT_EQ(t.error("csv_preview", {{"filePath", (dir.path() / "folder.csv").string()}}),
            "Failed to open file: not a regular file");
}

// Three good rows and three bad ones, each bad in its own way, go through one import. The good
// rows must arrive with all their side records and the bad ones must leave nothing but a message.
TEST(CsvImport, ImportsContactsWithTheirSideRecordsAndSkipsBadRows) {
  testing::TempDir dir;
  CommandDb t;
  // The header is row 1, so Ann is row 2 and Bob row 3. Ann's name is wrapped in spaces and a
  // no-break space, which are trimmed. That character's two bytes are valid UTF-8, so the file
  // counts as UTF-8 and the lone 0xFF is an error in its row, not a letter of another encoding.
  std::string file = picked(dir.path(), "people.csv",
                            "First Name,Last Name,Email,Extra\n"
                            "\xC2\xA0 Ann ,Lee,ann@x.org\n"
                            "Bob,  ,b@x\n"
                            "\xFF,Bad,\n"
                            "Cy,Moe,,\n"
                            "Dee,Fox,d@x,acme.io\n"
                            "Eve,Ray\n");
  // The import changes these two settings for its own use, so their values are kept to compare at
  // the end.
  const std::string settings_before = t.one(
      "SELECT cache_size || '|' || temp_store FROM pragma_cache_size, pragma_temp_store");
  Json result = t.ok("csv_import",
                     {{"filePath", file},
                      {"entityType", "contact"},
                      {"mappings", mapping({{0, "first_name"}, {1, "last_name"}, {2, "email"}, {3, "domain"}})},
                      {"userId", CommandDb::kUser},
                      {"workspaceId", "w1"}});
  EXPECT_EQ(result["imported"], 3);
  EXPECT_EQ(result["skipped"], 3);
  // Row 4 is record 3, because records count from 0 with the header as the first. It starts at
  // byte 66: 33 for the header, 22 for Ann and 11 for Bob. Dee fails because she has a value for
  // `domain`, which contacts lack, while the same column is empty or absent for the others and
  // does no harm.
  EXPECT_EQ(result["errors"],
            (Json{"Row 3: required field 'last_name' is empty",
                  "Row 4: parse error: CSV parse error: record 3 (line 4, field: 0, byte: 66): invalid utf-8: invalid "
                  "UTF-8 in field 0 near byte index 0",
                  "Row 6: insert error: field 'domain' is not a contact field"}));
  // Cy's empty e-mail cell is stored as NULL, not as an empty text, and so is Eve's missing one.
  EXPECT_EQ(t.rows("SELECT first_name, last_name, email, workspace_id, created_by FROM contacts ORDER BY first_name"),
            (Rows{"Ann|Lee|ann@x.org|w1|user-1", "Cy|Moe|NULL|w1|user-1", "Eve|Ray|NULL|w1|user-1"}));
  // The whole import uses a single time: three records share one distinct value, and their update
  // time equals it.
  EXPECT_EQ(t.one("SELECT count(DISTINCT created_at) || '|' || count(*) FROM contacts WHERE created_at = updated_at"),
            "1|3");
  EXPECT_EQ(
      t.rows("SELECT entity_name, details, user_id FROM activities WHERE action = 'imported' ORDER BY entity_name"),
      (Rows{"Ann Lee|CSV import|user-1", "Cy Moe|CSV import|user-1", "Eve Ray|CSV import|user-1"}));
  // Cy is checked in the log because most of his columns are null and must still be written out.
  const std::string cy = t.one("SELECT id FROM contacts WHERE first_name = 'Cy'");
  const std::string at = t.one("SELECT created_at FROM contacts WHERE first_name = 'Cy'");
  EXPECT_EQ(t.one("SELECT op_type, changed_fields, field_values FROM sync_oplog WHERE entity_id = '" + cy + "'"),
            "INSERT|NULL|{\"city\":null,\"created_at\":\"" + at +
                "\",\"created_by\":\"user-1\",\"email\":null,\"first_name\":\"Cy\",\"id\":\"" + cy +
                "\",\"job_title\":null,\"last_name\":\"Moe\",\"phone\":null,\"updated_at\":\"" + at +
                "\",\"workspace_id\":\"w1\"}");
  // Each record's creation is its one version row, stamped as its operation.
  EXPECT_EQ(t.one("SELECT group_concat(v.column_name || (v.timestamp = o.timestamp) || (v.sequence_id = "
                  "o.sequence_id) || COALESCE(v.device_id, '-'), ' ') FROM sync_field_versions v JOIN sync_oplog o "
                  "ON o.entity_id = v.entity_id"),
            "*11- *11- *11-");
  // The trimmed name is what the index holds, and a contact without an address has an empty body.
  EXPECT_EQ(t.rows("SELECT title, body FROM search_index ORDER BY title"),
            (Rows{"Ann Lee|ann@x.org", "Cy Moe|", "Eve Ray|"}));
  // Search finds an imported contact at once, without a separate step to build the index.
  EXPECT_EQ(t.ok("global_search", {{"query", "lee"}})[0]["title"], "Ann Lee");
  // The import's own page cache and temporary storage were given back.
  EXPECT_EQ(t.one("SELECT cache_size || '|' || temp_store FROM pragma_cache_size, pragma_temp_store"), settings_before);
}

// A contact export as Google writes it (several values of one column joined with " ::: ") and as
// the import screen maps Outlook's (e-mail, phone and city columns each mapped more than once):
// every address and number is kept, the first as the contact's own, all of them as its lists when
// there are more; a record one of whose values could never be pushed is refused whole.
TEST(CsvImport, KeepsEveryAddressAndNumberOfAnExportedContact) {
  testing::TempDir dir;
  CommandDb t;
  // Ann repeats one address in the second mail column and has no address city. Bo has a single
  // address and number but two cities. Cy's first mail cell is a separator with nothing around it.
  // Big holds 13 MiB in one value, and Dee's second number has no country code.
  std::string file = picked(
      dir.path(), "google.csv",
      "First Name,Last Name,E-mail 1 - Value,E-mail 2 - Value,Phone 1 - Value,Address 1 - City,Home City\n"
      "Ann,Lee,a@x.example ::: b@y.example,a@x.example,+49 151 2345678 ::: +49 30 1234567,,Berlin\n"
      "Bo,Ray,bo@x.example,,555-0100,Oslo,Bergen\n"
      "Cy,Moe, ::: ,c@x.example,,,\n"
      "Big,Cell,d@x.example ::: " +
          std::string(13u << 20, 'x') +
          ",,,,\n"
          "Dee,Fox,,,+1 (555) 0101 ::: 0170 1111,,\n");
  Json result = t.ok(
      "csv_import",
      {{"filePath", file},
       {"entityType", "contact"},
       {"mappings",
        mapping(
            {{0, "first_name"}, {1, "last_name"}, {2, "email"}, {3, "email"}, {4, "phone"}, {5, "city"}, {6, "city"}})},
       {"userId", CommandDb::kUser}});
  // Big is row 5, counting the header as row 1. The rows after it are still imported.
  EXPECT_EQ(result, (Json{{"imported", 4},
                          {"skipped", 1},
                          {"errors",
                           {"Row 5: insert error: This record is too large to sync: its change, sealed, would be "
                            "larger than 16 MiB"}}}));
  // The contact's own column takes the first value found: Berlin for Ann because the earlier city
  // is empty, Oslo for Bo because it comes before Bergen, and the next column's address for Cy.
  EXPECT_EQ(t.rows("SELECT first_name, email, phone, city FROM contacts ORDER BY first_name"),
            (Rows{"Ann|a@x.example|+49 151 2345678|Berlin", "Bo|bo@x.example|555-0100|Oslo", "Cy|c@x.example|NULL|NULL",
                  "Dee|NULL|+1 (555) 0101|NULL"}));
  // Ann's three mentions give two rows, as the repeated address counts once. Bo and Cy have one
  // address each and so get no list. The first entry is the primary one.
  EXPECT_EQ(t.rows("SELECT c.first_name, e.email, e.email_type, e.is_primary FROM contact_emails e JOIN contacts c ON "
                   "c.id = e.contact_id ORDER BY e.rowid"),
            (Rows{"Ann|a@x.example|work|1", "Ann|b@y.example|work|0"}));
  // The country code is split off into its own column, and Dee's second number, which came without
  // one, is stored with +1. Bo's single number makes no list.
  EXPECT_EQ(t.rows("SELECT c.first_name, p.country_code, p.phone_number, p.phone_type, p.is_primary FROM "
                   "contact_phones p JOIN contacts c ON c.id = p.contact_id ORDER BY p.rowid"),
            (Rows{"Ann|+49|151 2345678|mobile|1", "Ann|+49|30 1234567|mobile|0", "Dee|+1|(555) 0101|mobile|1",
                  "Dee|+1|0170 1111|mobile|0"}));
  // Each child row travels as its own creation, logged as the one writer logs its stored row; the
  // refused record left nothing behind.
  EXPECT_EQ(t.rows("SELECT entity_type || ' ' || count(*) FROM sync_oplog GROUP BY entity_type ORDER BY entity_type"),
            (Rows{"contact 4", "contact_email 2", "contact_phone 4"}));
  // One version row for each creation: four contacts, two e-mail addresses and four phones.
  EXPECT_EQ(t.count("sync_field_versions"), "10");
  // Looks for operations whose record does not exist, which is what a half-removed refusal would
  // leave.
  EXPECT_EQ(t.count("sync_oplog",
                    "entity_id NOT IN (SELECT id FROM contacts UNION ALL SELECT id FROM contact_emails "
                    "UNION ALL SELECT id FROM contact_phones)"),
            "0");
  // Ann's second number, found by its text without the country code.
  const std::string child = t.one("SELECT id FROM contact_phones WHERE phone_number = '30 1234567'");
  const std::string logged = t.one("SELECT field_values FROM sync_oplog WHERE entity_id = '" + child + "'");
  // The savepoint lets the test write one more operation for the stored phone and take it back.
  t.exec("SAVEPOINT again");
  ASSERT_TRUE(log_stored_row(t.conn(), "contact_phone", child, WriteOp::create));
  // The latest operation is the one just written, and its values must equal those the import
  // logged for the same row.
  EXPECT_EQ(t.one("SELECT field_values FROM sync_oplog ORDER BY sequence_id DESC LIMIT 1"), logged);
  // ROLLBACK TO undoes the work but keeps the savepoint open, so RELEASE is needed to end it.
  t.exec("ROLLBACK TO again; RELEASE again");
  EXPECT_EQ(t.count("contacts", "first_name = 'Big'"), "0");
  // One activity for each contact. The child rows do not appear in the feed.
  EXPECT_EQ(t.count("activities"), "4");
  EXPECT_EQ(t.count("search_index"), "4");
}

// An export saved on Windows in its code page, or as "Unicode Text" (UTF-16 with TABs), comes in
// with its letters as typed.
TEST(CsvImport, ReadsWindows1252AndUtf16Exports) {
  testing::TempDir dir;
  CommandDb t;
  // The second file repeats one line, so the first copy serves as the header and the second is the
  // data. Its length is given as 2 bytes of order mark and 40 of text, since the NULs would cut a
  // plain literal short. The bytes 0C 04 are U+040C in little-endian order, a letter whose first
  // byte alone would be a control character.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"outlook.csv", "First Name,Last Name,Business City\r\nJos\xE9,M\xFCller,K\xF6ln\r\n"},
      {"unicode.txt", std::string("\xFF\xFE"
                                  "Z\0o\0\xEB\0\t\0L\0i\0\t\0\x0C\x04\r\0\n\0"
                                  "Z\0o\0\xEB\0\t\0L\0i\0\t\0\x0C\x04\r\0\n\0",
                                  2 + 40)},
  };
  // Both files go into the same database, so the query below sees the two contacts together.
  for (const auto& f : files) {
    Json result = t.ok("csv_import", {{"filePath", picked(dir.path(), f.name, f.bytes)},
                                      {"entityType", "contact"},
                                      {"mappings", mapping({{0, "first_name"}, {1, "last_name"}, {2, "city"}})},
                                      {"userId", CommandDb::kUser}});
    EXPECT_EQ(result, (Json{{"imported", 1}, {"skipped", 0}, {"errors", Json::array()}})) << f.name;
  }
  EXPECT_EQ(t.rows("SELECT first_name, last_name, city FROM contacts ORDER BY first_name"),
            (Rows{"José|Müller|Köln", "Zoë|Li|Ќ"}));
  // The letters must also be searchable as typed, not just stored.
  EXPECT_EQ(t.ok("global_search", {{"query", "Müller"}})[0]["title"], "José Müller");
}

// The import and the general log writer must produce the same operation for the same row. Each
// record is imported, its logged operation is read, and the stored row is then logged a second
// time for comparison.
TEST(CsvImport, LogsEachRecordAsTheChangeLogsOneWriterLogsItsStoredRow) {
  testing::TempDir dir;
  CommandDb t;
  const struct {
    const char* type;
    std::string bytes;
    Json mappings;
  } cases[] = {
      {"contact", "a,b,c\nAnn,Lee,ann@x.org\n", mapping({{0, "first_name"}, {1, "last_name"}, {2, "email"}})},
      {"company", "a,b\nAcme,\"1,5\"\n", mapping({{0, "name"}, {1, "size"}})},
  };
  for (const auto& c : cases) {
    std::string file = picked(dir.path(), std::string(c.type) + ".csv", c.bytes);
    ASSERT_EQ(t.ok("csv_import", {{"filePath", file},
                                  {"entityType", c.type},
                                  {"mappings", c.mappings},
                                  {"userId", CommandDb::kUser},
                                  {"workspaceId", "w1"}})["imported"],
              1);
    // One record of each type is imported, so the type alone finds its operation.
    const std::string id = t.one(std::string("SELECT entity_id FROM sync_oplog WHERE entity_type = '") + c.type + "'");
    // In SQL, joining NULL to a text gives NULL, so the changed fields of a creation are replaced
    // by "-" to keep the line readable.
    const std::string imported = t.one(
        "SELECT op_type || '|' || COALESCE(changed_fields, '-') || '|' || field_values FROM sync_oplog WHERE "
        "entity_id = '" +
        id + "'");
    // The very stored row logged again by the one writer, in a transaction that is not kept.
    t.exec("SAVEPOINT again");
    ASSERT_TRUE(log_stored_row(t.conn(), c.type, id, WriteOp::create));
    EXPECT_EQ(t.one("SELECT op_type || '|' || COALESCE(changed_fields, '-') || '|' || field_values FROM sync_oplog "
                    "ORDER BY sequence_id DESC LIMIT 1"),
              imported)
        << c.type;
    // Undoes the second operation and closes the savepoint, so that the next case starts from a
    // clean log.
    t.exec("ROLLBACK TO again; RELEASE again");
  }
}

// The order of the file must survive in each table, although the side rows are written apart from
// their records. The ids found in rowid order serve as the reference for the other three.
TEST(CsvImport, WritesTheSideRowsOfItsRecordsInTheOrderOfTheFile) {
  testing::TempDir dir;
  CommandDb t;
  std::string bytes = "first,last,email\n";
  // The last names repeat in a cycle of seven, so neither name nor address order would happen to
  // match the order of the file: "First10" sorts before "First2".
  for (int i = 1; i <= 40; ++i)
    bytes += "First" + std::to_string(i) + ",Last" + std::to_string(i % 7) + ",p" + std::to_string(i) + "@x.org\n";
  std::string file = picked(dir.path(), "people.csv", bytes);
  ASSERT_EQ(t.ok("csv_import", {{"filePath", file},
                                {"entityType", "contact"},
                                {"mappings", mapping({{0, "first_name"}, {1, "last_name"}, {2, "email"}})},
                                {"userId", CommandDb::kUser}})["imported"],
            40);
  // Rowids follow the order of insertion, and the check on "First1" below ties that order to the
  // file.
  const Rows records = t.rows("SELECT id FROM contacts ORDER BY rowid");
  ASSERT_EQ(records.size(), 40u);
  EXPECT_EQ(t.rows("SELECT first_name FROM contacts ORDER BY rowid").front(), "First1");
  EXPECT_EQ(t.rows("SELECT entity_id FROM sync_oplog ORDER BY sequence_id"), records);
  EXPECT_EQ(t.rows("SELECT entity_id FROM activities ORDER BY rowid"), records);
  EXPECT_EQ(t.rows("SELECT entity_id FROM search_index ORDER BY rowid"), records);
  // The last row is number 40, and 40 % 7 is 5, hence "Last5".
  EXPECT_EQ(t.rows("SELECT title || '|' || body FROM search_index ORDER BY rowid").back(), "First40 Last5|p40@x.org");
  // Each activity must carry the name of its own contact. A feed with the right ids but shifted
  // names would pass the order check and fail here.
  EXPECT_EQ(t.count("activities JOIN contacts c ON c.id = activities.entity_id",
                    "entity_name = c.first_name || ' ' || c.last_name AND details = 'CSV import'"),
            "40");
}

TEST(CsvImport, ANameWithANulCharacterReachesTheFeedWhole) {
  testing::TempDir dir;
  CommandDb t;
  // The length is explicit because the NUL inside the first name would end the literal: 11 bytes
  // of header, 9 for Ann's line and 7 for Bo's make 27.
  std::string file = picked(dir.path(), "nul.csv", std::string("first,last\nA\0nn,Lee\nBo,Ray\n", 27));
  ASSERT_EQ(t.ok("csv_import", {{"filePath", file},
                                {"entityType", "contact"},
                                {"mappings", mapping({{0, "first_name"}, {1, "last_name"}})},
                                {"userId", CommandDb::kUser}})["imported"],
            2);
  // SQLite's length() stops at a NUL in text, so the values are cast to blobs to count all bytes.
  // The first name has 4, and with a space and "Lee" the feed's name has 8. The 00 is visible in
  // the hex text.
  EXPECT_EQ(t.rows("SELECT length(CAST(first_name AS BLOB)) || '|' || length(CAST(a.entity_name AS BLOB)) || '|' || "
                   "hex(a.entity_name) FROM contacts c JOIN activities a ON a.entity_id = c.id ORDER BY a.rowid"),
            (Rows{"4|8|41006E6E204C6565", "2|6|426F20526179"}));
}

TEST(CsvImport, ARowWhoseChangeCouldNeverBePushedIsRefusedByItsRowNumber) {
  // 13 MiB of text is over 16 MiB once sealed and written as base64: no push could carry it.
  testing::TempDir dir;
  CommandDb t;
  // Base64 turns three bytes into four, so 13 MiB grows to about 17.3 MiB, past the limit of 16.
  // The big value stands between two small rows to show that both neighbours are kept.
  std::string file = picked(dir.path(), "big.csv",
                            "first,last,title\nAnn,Lee,a\nBig,Cell," + std::string(13u << 20, 'x') + "\nCy,Moe,c\n");
  Json result = t.ok("csv_import", {{"filePath", file},
                                    {"entityType", "contact"},
                                    {"mappings", mapping({{0, "first_name"}, {1, "last_name"}, {2, "job_title"}})},
                                    {"userId", CommandDb::kUser}});
  // Big is the second data row and therefore row 3.
  EXPECT_EQ(result, (Json{{"imported", 2},
                          {"skipped", 1},
                          {"errors",
                           {"Row 3: insert error: This record is too large to sync: its change, sealed, would be "
                            "larger than 16 MiB"}}}));
  EXPECT_EQ(t.rows("SELECT first_name FROM contacts ORDER BY first_name"), (Rows{"Ann", "Cy"}));
  // Two rows in each table: the refused record must not leave an operation, a version, an activity
  // or an index entry behind.
  for (const char* table : {"sync_oplog", "sync_field_versions", "activities", "search_index"})
    EXPECT_EQ(t.count(table), "2") << table;
  EXPECT_EQ(t.count("sync_oplog", "entity_id NOT IN (SELECT id FROM contacts)"), "0");
}

TEST(CsvImport, ImportsCompaniesFromTsv) {
  testing::TempDir dir;
  CommandDb t;
  // TAB separates the cells, so the comma in "Acme, Inc" is part of the name. Each row has one
  // empty cell.
  std::string file = picked(dir.path(), "orgs.tsv", "Name\tSite\tCity\nAcme, Inc\tacme.io\t\nBeta\t\tRome\n");
  // Column 7 does not exist in the file. That is no error: the field `industry` just stays NULL.
  Json result = t.ok("csv_import", {{"filePath", file},
                                    {"entityType", "company"},
                                    {"mappings", mapping({{0, "name"}, {1, "domain"}, {2, "city"}, {7, "industry"}})},
                                    {"userId", CommandDb::kUser}});
  EXPECT_EQ(result, (Json{{"imported", 2}, {"skipped", 0}, {"errors", Json::array()}}));
  EXPECT_EQ(t.rows("SELECT name, domain, city, industry, workspace_id FROM companies ORDER BY name"),
            (Rows{"Acme, Inc|acme.io|NULL|NULL|default", "Beta|NULL|Rome|NULL|default"}));
  EXPECT_EQ(t.rows("SELECT entity_type, title, body FROM search_index ORDER BY title"),
            (Rows{"company|Acme, Inc|acme.io", "company|Beta|"}));
  EXPECT_EQ(t.count("activities WHERE action = 'imported' AND entity_type = 'company'"), "2");
}

// A call with several things wrong reports the first check that fails. The cases show the order:
// arguments, file, entity type, then the required fields.
TEST(CsvImport, RefusesAWholeImportInTheOrderOfItsChecks) {
  testing::TempDir dir;
  CommandDb t;
  std::string file = picked(dir.path(), "p.csv", "a,b\n1,2\n");
  // Returns the raw answer so that the table below can hold results. The calls therefore run while
  // the table is being built, before the loop compares them.
  auto import = [&](std::string path, const char* type, Json mappings, const char* user = CommandDb::kUser) {
    return t.call("csv_import", {{"filePath", path}, {"entityType", type}, {"mappings", mappings}, {"userId", user}});
  };
  remember_chosen_file(dir.path() / "gone.csv");
  // The first case also has a bad type and no mappings, yet the file error wins. The second has
  // usable contact mappings but the plural "contacts", so the type is what fails. Required fields
  // are named one at a time, `first_name` before `last_name`. The last case never gets past
  // decoding, because a column index cannot be negative.
  const struct {
    testing::CommandAnswer answer;
    std::string error;
  } cases[] = {
      {import((dir.path() / "gone.csv").string(), "contacts", Json::array()),
       "Failed to open file: No such file or directory"},
      {import(file, "contacts", mapping({{0, "first_name"}, {1, "last_name"}})), "Unsupported entity type: contacts"},
      {import(file, "contact", Json::array()), "Required field 'first_name' is not mapped"},
      {import(file, "contact", mapping({{0, "first_name"}})), "Required field 'last_name' is not mapped"},
      {import(file, "company", mapping({{0, "domain"}})), "Required field 'name' is not mapped"},
      {import(file, "contact", Json{{{"csv_column", -1}, {"crm_field", "first_name"}}}),
       "invalid args `mappings` for command `csv_import`: invalid value: integer `-1`, expected usize"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.answer.ok);
    EXPECT_EQ(c.answer.text, c.error);
  }
  // An unknown user does not refuse the import as a whole. The command succeeds, and the
  // database's refusal is reported for the row.
  Json denied = t.ok(
      "csv_import",
      {{"filePath", file}, {"entityType", "company"}, {"mappings", mapping({{0, "name"}})}, {"userId", "nobody"}});
  EXPECT_EQ(
      denied,
      (Json{{"imported", 0}, {"skipped", 1}, {"errors", {"Row 2: insert error: FOREIGN KEY constraint failed"}}}));
  // Neither the refused imports nor the failed row may have written anything.
  for (const char* table : {"companies", "activities", "search_index", "sync_oplog"})
    EXPECT_EQ(t.count(table), "0") << table;
}

TEST(CsvImport, ABadRowNeverTakesTheGoodOnesOfItsBatchWithIt) {
  // A trigger that refuses a row (records are then written one by one), and a unique index that
  // refuses one of the records written together (they are then written again one by one).
  const struct {
    // `field` is the header of the first column, `bad` the value that is put into data row 12, and
    // `schema` the rule that refuses it.
    const char* type;
    const char* field;
    const char* schema;
    std::string bad;
    const char* error;
  } cases[] = {
      {"company", "name",
       "CREATE TRIGGER refuse_bad BEFORE INSERT ON companies WHEN NEW.name = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;",
       "bad", "Row 13: insert error: refused by trigger"},
      {"contact", "email", "CREATE UNIQUE INDEX one_email ON contacts(email);", "p5@x.org",
       "Row 13: insert error: UNIQUE constraint failed: contacts.email"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    CommandDb t;
    std::string bytes = std::string(c.field) + ",first,last\n";
    // Data row 12 is row 13 with the header, as the expected errors say. For contacts its address
    // repeats that of data row 5, which comes first and is kept.
    for (int i = 1; i <= 30; ++i) bytes += (i == 12 ? c.bad : "p" + std::to_string(i) + "@x.org") + ",Ann,Lee\n";
    std::string file = picked(dir.path(), "rows.csv", bytes);
    // The rule is added to a fresh database before the import, so it meets each row as it is
    // written.
    t.exec(c.schema);
    Json mappings = std::string(c.type) == "company" ? mapping({{0, "name"}})
                                                     : mapping({{0, "email"}, {1, "first_name"}, {2, "last_name"}});
    Json result = t.ok(
        "csv_import",
        {{"filePath", file}, {"entityType", c.type}, {"mappings", mappings}, {"userId", CommandDb::kUser}});
    // The other 29 rows must arrive, whether they stood before or after the bad one.
    EXPECT_EQ(result, (Json{{"imported", 29}, {"skipped", 1}, {"errors", {c.error}}})) << c.type;
    const std::string table = std::string(c.type) == "company" ? "companies" : "contacts";
    EXPECT_EQ(t.count(table), "29") << c.type;
    // Writing a batch again must not double the side rows of records that had already gone in, nor
    // lose any.
    for (const char* side : {"sync_oplog", "sync_field_versions", "activities", "search_index"})
      EXPECT_EQ(t.count(side), "29") << c.type << " " << side;
    // Equal counts could still hide a row that belongs to the refused record, so the ids are
    // checked as well.
    EXPECT_EQ(t.count("sync_oplog", "entity_id NOT IN (SELECT id FROM " + table + ")"), "0") << c.type;
    EXPECT_EQ(t.count("activities", "entity_id NOT IN (SELECT id FROM " + table + ")"), "0") << c.type;
    EXPECT_EQ(t.count("search_index", "entity_id NOT IN (SELECT id FROM " + table + ")"), "0") << c.type;
  }
}

TEST(CsvImport, AWriteThatEndsTheTransactionTakesOnlyItsBatchAndIsReported) {
  testing::TempDir dir;
  CommandDb t;
  // RAISE(ROLLBACK) ends the whole transaction, as a full disk does.
  t.exec(
      "CREATE TRIGGER lose_insert BEFORE INSERT ON companies WHEN NEW.name = 'Drop' "
      "BEGIN SELECT RAISE(ROLLBACK, 'insert rolled back'); END;"
      "CREATE TRIGGER lose_activity BEFORE INSERT ON activities WHEN NEW.entity_name = 'Lose' "
      "BEGIN SELECT RAISE(ROLLBACK, 'activity rolled back'); END;");
  // With the header as row 1, A is row 2 and Drop row 3. Drop's insert rolls back A too. B, C and
  // Lose are rows 4 to 6 and go together when Lose's activity is refused. D comes after both and
  // stays.
  std::string file = picked(dir.path(), "orgs.csv", "name\nA\nDrop\nB\nC\nLose\nD\n");
  Json result = t.ok("csv_import", {{"filePath", file},
                                    {"entityType", "company"},
                                    {"mappings", mapping({{0, "name"}})},
                                    {"userId", CommandDb::kUser}});
  // Rows that were written and then undone count as skipped, each with the message of the failure
  // that undid them. One imported and five skipped account for all six.
  EXPECT_EQ(result, (Json{{"imported", 1},
                          {"skipped", 5},
                          {"errors",
                           {"Row 2: insert error: insert rolled back", "Row 3: insert error: insert rolled back",
                            "Row 4: insert error: activity rolled back", "Row 5: insert error: activity rolled back",
                            "Row 6: insert error: activity rolled back"}}}));
  EXPECT_EQ(t.rows("SELECT name FROM companies"), Rows{"D"});
  // The side tables must agree with the one company left: nothing of the undone rows may remain in
  // them.
  EXPECT_EQ(t.count("sync_oplog"), "1");
  EXPECT_EQ(t.count("search_index"), "1");
  EXPECT_EQ(t.count("activities"), "1");
}

// The exact number that fits is not fixed, so the checks compare the counts with each other and
// with the table.
TEST(CsvImport, WhenTheDiskFillsTheCountsSayWhatWasStored) {
  testing::TempDir dir;
  CommandDb t;
  std::string bytes = "first,last\n";
  // 800 rows with long names need more room than the 20 extra pages allowed below.
  for (int i = 1; i <= 800; ++i)
    bytes += "First" + std::to_string(i) + ",Last with a longer text " + std::to_string(i) + "\n";
  std::string file = picked(dir.path(), "many.csv", bytes);
  const int pages = std::stoi(t.one("PRAGMA page_count"));
  // Capping the page count makes SQLite report a full database without filling a real disk. The
  // limit is set from the present size, so the schema and the user still fit.
  ASSERT_TRUE(exec_batch(t.conn(), "PRAGMA max_page_count = " + std::to_string(pages + 20)));
  Json result = t.ok("csv_import", {{"filePath", file},
                                    {"entityType", "contact"},
                                    {"mappings", mapping({{0, "first_name"}, {1, "last_name"}})},
                                    {"userId", CommandDb::kUser}});
  const int imported = result["imported"];
  // Each row of the file is either stored or skipped, with one message for each skipped row.
  EXPECT_EQ(imported + result["skipped"].get<int>(), 800);
  EXPECT_EQ(result["errors"].size(), result["skipped"].get<std::size_t>());
  EXPECT_GT(result["skipped"].get<int>(), 0);
  // The number reported must be the number really stored, even though a full database may undo
  // rows that had seemed written.
  EXPECT_EQ(t.count("contacts"), std::to_string(imported));
  EXPECT_EQ(result["errors"][0].get<std::string>().find("insert error: database or disk is full") != std::string::npos,
            true)
      << result["errors"][0];
}

}  // namespace
}  // namespace dorvane
