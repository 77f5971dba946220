// Column additions, the deal pipeline move, and the seeded roles, task lists and workspace keys.
#include "db/migrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/workspace_keys.h"
#include "db/default_statuses.h"
#include "support/main_db.h"

namespace dorvane {
namespace {

using testing::MainDb;
using Rows = std::vector<std::string>;

// The file an earlier version left behind: the single deal board, no workspaces on records, no
// roles, task lists or keys.
constexpr const char* kOldSchema = R"SQL(
CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  display_name TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE contacts (id TEXT PRIMARY KEY, first_name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT,
  phone TEXT, job_title TEXT, city TEXT, created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE companies (id TEXT PRIMARY KEY, name TEXT NOT NULL, domain TEXT, industry TEXT, size TEXT,
  address TEXT, city TEXT, created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE deals (id TEXT PRIMARY KEY, name TEXT NOT NULL, stage TEXT NOT NULL DEFAULT 'lead', amount REAL,
  currency TEXT NOT NULL DEFAULT 'USD', close_date TEXT,
  company_id TEXT REFERENCES companies(id) ON DELETE SET NULL,
  contact_id TEXT REFERENCES contacts(id) ON DELETE SET NULL, description TEXT, probability INTEGER,
  created_by TEXT NOT NULL REFERENCES users(id), created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT,
  status TEXT NOT NULL DEFAULT 'todo', priority TEXT NOT NULL DEFAULT 'medium', due_date TEXT,
  completed_at TEXT, entity_type TEXT, entity_id TEXT, assignee_id TEXT REFERENCES users(id),
  created_by TEXT NOT NULL REFERENCES users(id), created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, owner_id TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ann', 'x', 'Ann');
INSERT INTO contacts (id, first_name, last_name, created_by) VALUES ('p1', 'Bo', 'Li', 'u1');
INSERT INTO companies (id, name, created_by) VALUES ('c1', 'Acme', 'u1');
INSERT INTO tasks (id, title, created_by) VALUES ('t1', 'Call', 'u1');
INSERT INTO workspaces (id, name, owner_id) VALUES ('w-old', 'Old', 'u1');
)SQL";

// For the old deals table, which has no pipeline_type column. Values are put into the SQL
// unescaped, so they must not contain quotes, and user u1 must exist because created_by references
// it.
std::string insert_deal(const std::string& id, const std::string& stage) {
  return "INSERT INTO deals (id, name, stage, created_by) VALUES ('" + id + "', 'n', '" + stage + "', 'u1');";
}

// For a deals table that already has pipeline_type: a started file, or an old one to which the
// case itself added the column.
std::string insert_deal(const std::string& id, const std::string& pipeline, const std::string& stage) {
  return "INSERT INTO deals (id, name, pipeline_type, stage, created_by) VALUES ('" + id + "', 'n', '" + pipeline +
         "', '" + stage + "', 'u1');";
}

Rows deals(MainDb& db) { return db.rows("SELECT id, pipeline_type, stage FROM deals ORDER BY id"); }

// Ordering by cid gives the columns by their position in the table, so comparing two lists also
// compares column order.
Rows column_names(MainDb& db, const std::string& table) {
  return db.rows("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// One old file and what the first start must make of it. The deals are given as SQL, so a case can
// also alter the table before it inserts.
struct OldFileCase {
  const char* name;
  std::string deals_before;  // run on the old file before the first start
  Rows deals_after;          // id|pipeline_type|stage after it
};

// GoogleTest finds this by the parameter's type and uses it in failure messages, so it has to stay
// in the namespace of OldFileCase.
void PrintTo(const OldFileCase& c, std::ostream* os) { *os << c.name; }

class OldFile : public ::testing::TestWithParam<OldFileCase> {};

// Starts an old file once and compares its deals, columns and indexes with what is expected and
// with a new file. It then adds deals and starts again, to show that the move happens a single
// time.
TEST_P(OldFile, GainsColumnsAndMovesDealsOnce) {
  MainDb db;
  db.exec(kOldSchema);
  db.exec(GetParam().deals_before);
  db.start();
  EXPECT_EQ(deals(db), GetParam().deals_after);

  // The old tables end up with exactly the columns of a new file, in the same order.
  MainDb fresh;
  // The reference is a real new file and not a written list, so a column or index added to the
  // schema script but not to the migrations fails here.
  fresh.start();
  for (const char* table : {"users", "contacts", "companies", "deals", "tasks", "workspaces"}) {
    EXPECT_EQ(column_names(db, table), column_names(fresh, table)) << table;
  }
  // And every index of a new file, the list pages' ones on added columns included.
  const std::string indexes = "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name";
  EXPECT_EQ(db.rows(indexes), fresh.rows(indexes));
  // Records made before workspaces belong to "default".
  EXPECT_EQ(db.rows("SELECT workspace_id FROM contacts UNION ALL SELECT workspace_id FROM companies "
                    "UNION ALL SELECT workspace_id FROM tasks"),
            (Rows{"default", "default", "default"}));
  // IS NOT also counts deals whose workspace_id is NULL, which != would pass over.
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM deals WHERE workspace_id IS NOT 'default'"), "0");
  // w-old was in the file before the first start, so that one start must give it both its list and
  // its key.
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM task_lists WHERE workspace_id = 'w-old'"), "1");
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM workspace_keys WHERE workspace_id = 'w-old'"), "1");

  // Deals made on the boards since then keep their stage words at every later start, even words
  // that the move once rewrote.
  db.exec(insert_deal("n1", "lead", "lead") + insert_deal("n2", "lead", "qualified") +
          insert_deal("n3", "lead", "won"));
  // Taken after the inserts and before the restart. A second move would turn n1 into new_lead, n2
  // into qualification and n3 into a closed_won in the deal pipeline.
  Rows before = deals(db);
  db.reopen();
  db.start();
  EXPECT_EQ(deals(db), before);
  // The marker lives in the database header and not in the rows, so it holds even when the deals
  // themselves cannot show that they were moved.
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(kDealPipelinesMigratedVersion));
}

// In the first case d7 has a stage that the move does not translate: it keeps its word and lands
// in the lead pipeline. In AlreadyMoved the pipeline_type column is there before the first start,
// and d2 keeps "lead", which the move would have turned into new_lead. Case names become parts of
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OldFile,
    ::testing::Values(
        OldFileCase{"EveryOldStage",
                    insert_deal("d1", "lead") + insert_deal("d2", "qualified") + insert_deal("d3", "meeting") +
                        insert_deal("d4", "proposal") + insert_deal("d5", "won") + insert_deal("d6", "lost") +
                        insert_deal("d7", "negotiation"),
                    {"d1|lead|new_lead", "d2|lead|qualification", "d3|opportunity|discovery", "d4|opportunity|proposal",
                     "d5|deal|closed_won", "d6|opportunity|closed_lost", "d7|lead|negotiation"}},
        // After the move every deal is still a lead, so nothing in the rows tells that it happened.
        OldFileCase{"OnlyLeads",
                    insert_deal("d1", "lead") + insert_deal("d2", "qualified"),
                    {"d1|lead|new_lead", "d2|lead|qualification"}},
        // Moved by a build that kept no marker: deals already sit in several pipelines.
        OldFileCase{"AlreadyMoved",
                    "ALTER TABLE deals ADD COLUMN pipeline_type TEXT DEFAULT 'lead';" +
                        insert_deal("d1", "opportunity", "discovery") + insert_deal("d2", "lead", "lead"),
                    {"d1|opportunity|discovery", "d2|lead|lead"}},
        OldFileCase{"NoDeals", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything the seeds and the move wrote, and the whole schema.
Rows dump(MainDb& db) {
  // In rowid order the list also shows the order in which schema entries were stored, so an object
  // dropped and made again can show up even when its SQL is the same.
  Rows out = db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
  // Each query has a fixed order, because the dumps are compared row by row. created_at of the
  // roles is read too, so that roles written anew at a later time do not pass as untouched.
  for (const char* sql : {
           "PRAGMA user_version",
           "SELECT id, name, description, is_default, created_at FROM roles ORDER BY id",
           "SELECT id, role_id, permission, granted FROM role_permissions ORDER BY id",
           "SELECT * FROM task_lists ORDER BY id",
           "SELECT * FROM task_statuses ORDER BY id",
           "SELECT * FROM workspace_keys ORDER BY workspace_id",
           "SELECT * FROM deals ORDER BY id",
       }) {
    Rows rows = db.rows(sql);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// OR IGNORE lets this run on an old file that already holds u1. Workspace inserts have no such
// guard, so an id used twice fails the test. Such a failure is recorded inside exec, whose fatal
// assertion leaves only exec, and the caller goes on.
void add_user_and_workspaces(MainDb& db, std::initializer_list<const char*> workspace_ids) {
  db.exec("INSERT OR IGNORE INTO users (id, username, password_hash, display_name) VALUES ('u1', 'ann', 'x', 'A')");
  for (const char* id : workspace_ids) {
    db.exec(std::string("INSERT INTO workspaces (id, name, owner_id) VALUES ('") + id + "', 'W', 'u1')");
  }
}

TEST(Migrations, SecondStartChangesNothing) {
  MainDb db;
  db.start();
  // These workspaces arrive after the first start, so the second one still has lists, statuses and
  // keys to write. That is why the dump to compare with is taken after the second start and
  // checked after a third.
  add_user_and_workspaces(db, {"w1", "w2"});
  db.exec(insert_deal("d1", "lead", "new_lead"));
  db.reopen();
  db.start();
  Rows first = dump(db);
  db.reopen();
  db.start();
  EXPECT_EQ(dump(db), first);
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM roles"), "2");
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM task_lists"), "2");
  // Five statuses for each of the two workspaces.
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM task_statuses"), "10");
}

// A first pull drops the list indexes while its records go in; a device that dies before it makes
// them again gets every one back, as it was, at the next start.
TEST(Migrations, AStartMakesEveryMissingListIndexAsItWas) {
  MainDb db;
  db.start();
  // Comparing the SQL as well as the name catches an index that comes back on other columns.
  // Indexes that SQLite makes itself for keys are listed too, with NULL as their SQL.
  const std::string indexes = "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name";
  const Rows made = db.rows(indexes);
  // Without IF EXISTS, the drop fails if the first start did not make one of the listed indexes.
  for (const ListIndex& index : list_indexes()) db.exec(std::string("DROP INDEX ") + index.name);
  db.reopen();
  db.start();
  EXPECT_EQ(db.rows(indexes), made);
}

// Tasks name team members as assignees, which are user rows on one device at most: the old
// file's reference to users goes, with the rows, the other references, indexes and triggers kept.
TEST(Migrations, TheTaskAssigneeNoLongerReferencesUsers) {
  MainDb db;
  db.exec(kOldSchema);
  // Each statement plants something that a rebuild of tasks could lose. Dropping a table with
  // foreign keys on first deletes its rows, which would cascade into task_notes, and SQLite drops
  // a table's indexes and triggers along with it, so these have to be made again.
  db.exec(
      "UPDATE tasks SET assignee_id = 'u1';"
      "CREATE TABLE task_notes (task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE, body TEXT);"
      "INSERT INTO task_notes VALUES ('t1', 'kept');"
      "CREATE INDEX idx_tasks_title ON tasks(title);"
      "CREATE TABLE task_log (id TEXT);"
      "CREATE TRIGGER log_task AFTER INSERT ON tasks BEGIN INSERT INTO task_log VALUES (new.id); END;");
  db.start();
  // "from" and "table" are SQL keywords, so as column names they need the quotes. Each reference
  // reads as column>table.
  const std::string references = "SELECT \"from\" || '>' || \"table\" FROM pragma_foreign_key_list('tasks') ORDER BY 1";
  EXPECT_EQ(db.rows(references), Rows{"created_by>users"});
  EXPECT_EQ(db.rows("SELECT id, title, assignee_id, created_by FROM tasks"), Rows{"t1|Call|u1|u1"});
  EXPECT_EQ(db.rows("SELECT body FROM task_notes"), Rows{"kept"}) << "the rebuild ran no cascade";
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE tbl_name = 'tasks' AND name IN ('idx_tasks_title', "
                    "'log_task') ORDER BY name"),
            (Rows{"idx_tasks_title", "log_task"}));
  // The check gives one row for each broken reference, so no rows means that task_notes and the
  // rest still point at existing rows.
  EXPECT_EQ(db.rows("PRAGMA foreign_key_check"), Rows{});
  // The fixture turned enforcement on before the start; the rebuild has to leave it on, or later
  // writes on this connection would go unchecked.
  EXPECT_EQ(db.one("PRAGMA foreign_keys"), "1");

  // A task assigned to a member who has no user row here is stored; the trigger still runs.
  db.exec("INSERT INTO tasks (id, title, assignee_id, created_by) VALUES ('t2', 'Ship', 'member-elsewhere', 'u1')");
  // Only t2 is logged. t1 was inserted before the trigger existed, and its absence shows that
  // copying the rows during the rebuild did not fire the trigger.
  EXPECT_EQ(db.rows("SELECT id FROM task_log"), Rows{"t2"});
  // A new file is made without the reference, and a later start changes nothing.
  MainDb fresh;
  fresh.start();
  EXPECT_EQ(fresh.rows(references), Rows{"created_by>users"});
  // Taken after the first start has done the rebuild, so a second rebuild that changed the stored
  // SQL would show in the comparison below.
  const Rows schema = db.rows("SELECT sql FROM sqlite_master ORDER BY name");
  db.reopen();
  db.start();
  EXPECT_EQ(db.rows("SELECT sql FROM sqlite_master ORDER BY name"), schema);
}

// Both kinds of set-up writes take place here: the first start moves a won deal, and the second
// seeds the list, statuses and key of w1. Neither may look like a user's change.
TEST(Migrations, SetUpWritesNoChangeLogActivityOrSearchRow) {
  MainDb db;
  db.exec(kOldSchema);
  db.exec(insert_deal("d1", "won"));
  db.start();
  add_user_and_workspaces(db, {"w1"});
  db.start();
  // The sum is 0 only if all three tables are empty.
  EXPECT_EQ(db.one("SELECT (SELECT COUNT(*) FROM sync_oplog) + (SELECT COUNT(*) FROM activities) + "
                   "(SELECT COUNT(*) FROM search_index)"),
            "0");
}

TEST(Roles, NewFileGetsAdminAndMember) {
  MainDb db;
  db.start();
  EXPECT_EQ(db.rows("SELECT name, description, is_default FROM roles ORDER BY name"),
            (Rows{"Admin|Full access to all features|0", "Member|Standard team member access|1"}));
  // Built in the order the query returns: Admin before Member, and permissions by name. A
  // permission added to the list must keep that alphabetical order.
  Rows expected;
  for (const char* role : {"Admin", "Member"}) {
    for (const auto& [permission, member] :
         std::initializer_list<std::pair<const char*, int>>{{"actions.all", 0},
                                                            {"objects.delete", 0},
                                                            {"objects.destroy", 0},
                                                            {"objects.edit", 1},
                                                            {"objects.see", 1},
                                                            {"settings.all", 0},
                                                            {"settings.billing", 0},
                                                            {"settings.data_model", 0},
                                                            {"settings.integrations", 1},
                                                            {"settings.roles", 0},
                                                            {"settings.users", 0}}) {
      // The number in the list is Member's grant; Admin has 1 throughout. Refused permissions are
      // expected as rows with 0, not left out, which makes 11 rows for each role.
      expected.push_back(std::string(role) + "|" + permission + "|" +
                         (std::string(role) == "Admin" ? "1" : std::to_string(member)));
    }
  }
  EXPECT_EQ(db.rows("SELECT r.name, p.permission, p.granted FROM role_permissions p JOIN roles r ON r.id = p.role_id "
                    "ORDER BY r.name, p.permission"),
            expected);
}

// Any role at all stops the seeding, even one that shares a name with a seeded role: a lone Member
// does not bring Admin back.
TEST(Roles, SeededOnlyWhileNoRoleExists) {
  struct Case {
    const char* before;
    Rows roles_after;
  };
  const Case cases[] = {
      {"INSERT INTO roles (id, name) VALUES ('r1', 'Custom')", {"Custom"}},
      {"INSERT INTO roles (id, name) VALUES ('r1', 'Member')", {"Member"}},
      {"DELETE FROM roles", {"Admin", "Member"}},
  };
  for (const auto& c : cases) {
    MainDb db;
    db.start();
    // The start above has already seeded the roles, so each case begins by emptying the table. For
    // the last case the second DELETE finds nothing, and the next start seeds both roles again.
    db.exec("DELETE FROM roles");
    db.exec(c.before);
    db.start();
    EXPECT_EQ(db.rows("SELECT name FROM roles ORDER BY name"), c.roles_after) << c.before;
    // The comparison counts as 1 or 0: 22 permission rows when both roles were seeded, and none
    // otherwise. The zero also requires that deleting the roles took the permissions of the first
    // start with them.
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM role_permissions"), std::to_string(22 * (c.roles_after.size() == 2)))
        << c.before;
  }
}

// The workspace's list rows come first, then its statuses by sort order. None of the columns is a
// timestamp, so lists seeded at different times or on different devices compare equal.
Rows general_list(MainDb& db, const std::string& workspace_id) {
  Rows out = db.rows(
      "SELECT id, workspace_id, name, description, color, sort_order, created_by FROM task_lists "
      "WHERE workspace_id = '" +
      workspace_id + "'");
  Rows statuses = db.rows(
      "SELECT id, workspace_id, name, color, group_name, sort_order, is_default, list_id "
      "FROM task_statuses WHERE workspace_id = '" +
      workspace_id + "' ORDER BY sort_order");
  out.insert(out.end(), statuses.begin(), statuses.end());
  return out;
}

TEST(TaskLists, WorkspaceWithoutListGetsGeneralWithDerivedIds) {
  MainDb db;
  db.start();
  // All three are added after the first start. w3 gets a list of its own before the next one, so
  // only w1 and w2 are without a list when seeding runs.
  add_user_and_workspaces(db, {"w1", "w2", "w3"});
  db.exec("INSERT INTO task_lists (id, workspace_id, name) VALUES ('own', 'w3', 'Mine')");
  db.start();

  for (const std::string ws : {"w1", "w2"}) {
    const std::string list = default_task_list_id(ws);
    Rows expected{list + "|" + ws + "|General|Default task list|#6b7280|0|NULL"};
    // The query sorts by sort_order, so kDefaultTaskStatuses has to be in that order for the rows
    // to line up. Only the status of the unstarted group is the default one, and each status
    // carries the id of its workspace's General list.
    for (const auto& s : kDefaultTaskStatuses) {
      expected.push_back(default_task_status_id(ws, s.group_name) + "|" + ws + "|" + std::string(s.name) + "|" +
                         std::string(s.color) + "|" + std::string(s.group_name) + "|" + std::to_string(s.sort_order) +
                         "|" + (s.group_name == "unstarted" ? "1" : "0") + "|" + list);
    }
    EXPECT_EQ(general_list(db, ws), expected) << ws;
  }
  // A single row: w3 got neither General nor any statuses. Its color and sort order were not in
  // the insert, so they are the column defaults.
  EXPECT_EQ(general_list(db, "w3"), (Rows{"own|w3|Mine|NULL|#6b7280|0|NULL"}));
  EXPECT_EQ(db.rows("SELECT name FROM task_statuses WHERE is_default = 1 AND workspace_id = 'w1'"), (Rows{"Todo"}));

  // Ids are name-based UUIDs, one per record, and another device of the workspace seeds the same.
  Rows ids = db.rows("SELECT id FROM task_lists WHERE workspace_id != 'w3' UNION SELECT id FROM task_statuses");
  // Two lists and ten statuses. UNION drops duplicates, so an id shared between two records or two
  // workspaces would lower the count.
  EXPECT_EQ(ids.size(), 12u);
  // In the 36-character text form, position 14 holds the UUID's version digit, and 5 is the
  // name-based kind.
  for (const auto& id : ids) EXPECT_TRUE(id.size() == 36 && id[14] == '5' && id[8] == '-') << id;
  MainDb other_device;
  other_device.start();
  add_user_and_workspaces(other_device, {"w1"});
  other_device.start();
  // The two files share nothing but the workspace id, so equal rows mean that the ids come from it
  // alone. Devices that seed separately then hold the same records and not two sets.
  EXPECT_EQ(general_list(other_device, "w1"), general_list(db, "w1"));
}

TEST(TaskLists, ListDeletedLaterIsSeededAgainWithoutDuplicateStatuses) {
  MainDb db;
  db.start();
  add_user_and_workspaces(db, {"w1"});
  db.start();
  Rows seeded = general_list(db, "w1");
  // The row is deleted directly and the test records no tombstone, so the workspace simply counts
  // as having no list. With a tombstone the outcome is the opposite, as the SeededGeneral cases
  // show.
  db.exec("DELETE FROM task_lists WHERE workspace_id = 'w1'");
  db.start();
  EXPECT_EQ(general_list(db, "w1"), seeded);
}

// A workspace that has lists gets General only where tasks of it came from another device before
// it was made here; one deleted anywhere (its tombstone is here) is never made again, nor is a
// deleted status of it. Making it again changes nothing.
struct GeneralCase {
  const char* name;
  const char* arrange;   // SQL; GENERAL and BACKLOG stand for the derived ids of the list and a status
  std::size_t statuses;  // 0: no General
};

class SeededGeneral : public ::testing::TestWithParam<GeneralCase> {};

// The workspace is added after the first start and arranged before the second, so the case's SQL
// decides what seeding finds. The end of the test seeds twice more, which must change nothing.
TEST_P(SeededGeneral, OnlyWhereItsTasksAreAndNeverOnceDeleted) {
  const GeneralCase& c = GetParam();
  MainDb db;
  db.start();
  add_user_and_workspaces(db, {"w1"});
  std::string sql = c.arrange;
  // Puts the derived ids in place of the two words, so that the cases can stay plain SQL. Each
  // search begins again at the start of the text; it ends because a UUID has only hex digits and
  // hyphens and cannot contain either word.
  for (const auto& [word, id] : {std::pair{std::string("GENERAL"), default_task_list_id("w1")},
                                 std::pair{std::string("BACKLOG"), default_task_status_id("w1", "backlog")}})
    for (std::size_t at = sql.find(word); at != std::string::npos; at = sql.find(word))
      sql.replace(at, word.size(), id);
  db.exec(sql);
  db.start();
  const std::string general = "SELECT COUNT(*) FROM task_lists WHERE id = '" + default_task_list_id("w1") + "'";
  EXPECT_EQ(db.one(general), c.statuses > 0 ? "1" : "0");
  // Counted by list id and not by workspace, so statuses left behind without their list would show
  // too.
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM task_statuses WHERE list_id = '" + default_task_list_id("w1") + "'"),
            std::to_string(c.statuses));
  Rows made = general_list(db, "w1");
  // Seeding reports success also when there is nothing to make, as in the cases that expect no
  // General.
  ASSERT_TRUE(seed_default_task_list(db.conn, "w1"));
  db.start();
  EXPECT_EQ(general_list(db, "w1"), made);
}

// A task that names General brings the list in beside the workspace's own one, but a tombstone for
// the list wins over such a task and over having no list at all. A tombstone for one status takes
// away just that one: 5 - 1 = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeededGeneral,
    ::testing::Values(
        GeneralCase{"NoListAtAll", "SELECT 1", 5},
        GeneralCase{"AListOfItsOwn", "INSERT INTO task_lists (id, workspace_id, name) VALUES ('own', 'w1', 'Mine')", 0},
        GeneralCase{"AListOfItsOwnAndATaskOfGeneral",
                    "INSERT INTO task_lists (id, workspace_id, name) VALUES ('own', 'w1', 'Mine');"
                    "INSERT INTO tasks (id, title, created_by, workspace_id, list_id) VALUES ('t1', 'Water the "
                    "plants', 'u1', 'w1', 'GENERAL')",
                    5},
        GeneralCase{"DeletedWithNoListLeft",
                    "INSERT INTO sync_tombstones (entity_type, entity_id) VALUES ('task_list', 'GENERAL')", 0},
        GeneralCase{"DeletedWithATaskOfItLeft",
                    "INSERT INTO sync_tombstones (entity_type, entity_id) VALUES ('task_list', 'GENERAL');"
                    "INSERT INTO tasks (id, title, created_by, workspace_id, list_id) VALUES ('t1', 'Late', 'u1', "
                    "'w1', 'GENERAL')",
                    0},
        GeneralCase{"AStatusOfItDeleted",
                    "INSERT INTO task_lists (id, workspace_id, name) VALUES ('own', 'w1', 'Mine');"
                    "INSERT INTO tasks (id, title, created_by, workspace_id, list_id) VALUES ('t1', 'Water the "
                    "plants', 'u1', 'w1', 'GENERAL');"
                    "INSERT INTO sync_tombstones (entity_type, entity_id) VALUES ('task_status', 'BACKLOG')",
                    4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskLists, NoStatusesWhenTheListCannotBeWritten) {
  MainDb db;
  db.start();
  add_user_and_workspaces(db, {"w1", "w2"});
  // The trigger makes the insert of w1's list fail while w2's goes through. Being TEMP, it belongs
  // to this connection alone and would be gone after reopen().
  db.exec(
      "CREATE TEMP TRIGGER refuse_w1 BEFORE INSERT ON task_lists WHEN NEW.workspace_id = 'w1' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Called directly on the same connection, so that the trigger is in force and no other start-up
  // step takes part.
  seed_default_task_lists(db.conn);
  // w1 has no statuses that point at a list never written, and its failure does not keep w2 from
  // getting all five.
  EXPECT_EQ(db.rows("SELECT workspace_id, COUNT(*) FROM task_statuses GROUP BY workspace_id"), (Rows{"w2|5"}));
  EXPECT_EQ(db.rows("SELECT workspace_id FROM task_lists"), (Rows{"w2"}));
}

TEST(WorkspaceKeys, EachKeylessWorkspaceGetsItsOwnRandomKey) {
  MainDb db;
  db.start();
  add_user_and_workspaces(db, {"w1", "w2", "w3"});
  // Not a usable key on purpose: an existing row must be left alone whatever it holds, since
  // replacing a key would make data sealed with it unreadable.
  db.exec("INSERT INTO workspace_keys (workspace_id, key_b64) VALUES ('w3', 'kept')");
  EXPECT_TRUE(ensure_workspace_keys(db.conn));
  // In workspace order, so places 0 and 1 are the new keys of w1 and w2, and place 2 is the row
  // that w3 already had.
  Rows keys = db.rows("SELECT key_b64 FROM workspace_keys ORDER BY workspace_id");
  ASSERT_EQ(keys.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    // 32 bytes make 44 characters of padded base64; decoding below confirms the number of bytes.
    EXPECT_EQ(keys[i].size(), 44u);
    auto bytes = base64_decode(keys[i]);
    ASSERT_TRUE(bytes.has_value()) << keys[i];
    EXPECT_EQ(bytes->size(), 32u);
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(keys[2], "kept");
  // With no keyless workspace left, the call still succeeds and the same keys are read back.
  EXPECT_TRUE(ensure_workspace_keys(db.conn));
  EXPECT_EQ(db.rows("SELECT key_b64 FROM workspace_keys ORDER BY workspace_id"), keys);
}

}  // namespace
}  // namespace dorvane
