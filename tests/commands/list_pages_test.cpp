// The list pages build their statement from the filters given and read it in index order. These
// tests hold them to the rows and order of the one-text-for-every-filter statements they replace,
// and check that the default pages of the large tables are never sorted into a temporary B-tree.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include "commands/command_db.h"
#include "db/list_query.h"
#include "platform/util.h"

namespace dorvane {
namespace {

using testing::CommandDb;

// Rows full of ties: few distinct names, cities and times, NULLs in the optional columns, three
// workspaces, so every order below depends on its tie-break.
void seed(CommandDb& t) {
  // Each multiplier shares no factor with its row count, so the numbers in the ids come out once
  // each but scattered. For contacts, (i * 37) % 60 gives c00-0, c37-1, c14-2 for i = 0, 1, 2. Id
  // order therefore differs from insertion order, and a page that drops the id tie-break shows
  // rows in the wrong place. Tasks 40 to 49 hang under t00, which is row 0 of the same insert, and
  // give the parent filter both parents and children to tell apart.
  t.exec(R"SQL(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59)
INSERT INTO contacts (id, first_name, last_name, email, phone, city, created_by, workspace_id, created_at, updated_at)
  SELECT printf('c%02d-%d', (i * 37) % 60, i), 'F' || (i % 4), CASE i % 3 WHEN 0 THEN 'Moe' WHEN 1 THEN 'adams' ELSE 'Zeta' END,
         CASE WHEN i % 5 = 0 THEN NULL ELSE 'e' || (i % 7) || '@ann.io' END, '55' || i,
         CASE WHEN i % 4 = 0 THEN NULL ELSE 'City ' || (i % 3) END, 'user-1',
         CASE i % 3 WHEN 0 THEN 'w1' WHEN 1 THEN 'w2' ELSE 'default' END,
         '2024-01-0' || (1 + i % 2) || ' 00:00:00', '2024-01-01 00:00:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)
INSERT INTO companies (id, name, domain, industry, city, created_by, workspace_id, created_at, updated_at)
  SELECT printf('k%02d', (i * 13) % 40), 'Co ' || (i % 5), 'co' || i || '.io',
         CASE WHEN i % 3 = 0 THEN NULL ELSE 'Ind ' || (i % 2) END, CASE WHEN i % 4 = 0 THEN NULL ELSE 'Town' END,
         'user-1', CASE i % 2 WHEN 0 THEN 'w1' ELSE 'w2' END, '2024-02-0' || (1 + i % 3) || ' 00:00:00',
         '2024-02-01 00:00:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49)
INSERT INTO deals (id, name, stage, amount, close_date, pipeline_type, created_by, workspace_id, created_at, updated_at)
  SELECT printf('d%02d', (i * 11) % 50), 'Deal ' || (i % 6), CASE i % 3 WHEN 0 THEN 'new_lead' ELSE 'discovery' END,
         CASE WHEN i % 4 = 0 THEN NULL ELSE (i % 5) * 100.0 END, CASE WHEN i % 2 = 0 THEN NULL ELSE '2024-05-0' || (i % 3 + 1) END,
         CASE i % 3 WHEN 0 THEN 'lead' ELSE 'opportunity' END, 'user-1', CASE i % 2 WHEN 0 THEN 'w1' ELSE 'w2' END,
         '2024-03-0' || (1 + i % 2) || ' 00:00:00', '2024-03-01 00:00:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49)
INSERT INTO tasks (id, title, status, priority, due_date, parent_id, sort_order, assignee_id, created_by, workspace_id,
                   created_at, updated_at)
  SELECT printf('t%02d', (i * 7) % 50), 'Task ' || i, CASE i % 2 WHEN 0 THEN 'todo' ELSE 'done' END, 'medium',
         CASE WHEN i % 3 = 0 THEN NULL ELSE '2024-06-0' || (i % 4 + 1) END, CASE WHEN i >= 40 THEN 't00' END, i % 3,
         CASE WHEN i % 5 = 0 THEN 'user-1' END, 'user-1', CASE i % 2 WHEN 0 THEN 'w1' ELSE 'w2' END,
         printf('2024-04-01 00:00:%02d', i), '2024-04-01 00:00:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29)
INSERT INTO invoices (id, invoice_number, status, deal_id, created_by, workspace_id, created_at, updated_at)
  SELECT printf('i%02d', (i * 7) % 30), 'INV-' || i, CASE i % 2 WHEN 0 THEN 'draft' ELSE 'sent' END,
         CASE WHEN i % 3 = 0 THEN 'd01' END, 'user-1', CASE i % 2 WHEN 0 THEN 'w1' ELSE 'w2' END,
         '2024-07-0' || (1 + i % 2) || ' 00:00:00', '2024-07-01 00:00:00' FROM n;
)SQL");
}

// The list statements as they were written before: one text for every combination of filters.
constexpr const char* kOldContacts =
    "SELECT c.id FROM contacts c WHERE (?1 IS NULL OR c.workspace_id = ?1) AND (?2 IS NULL OR c.first_name LIKE ?2 OR "
    "c.last_name LIKE ?2 OR c.email LIKE ?2 OR c.phone LIKE ?2) ORDER BY {} LIMIT ?3 OFFSET ?4";
// One pattern in ?2 is tried against each searched column. A NULL industry makes only its own LIKE
// unknown, so such a company is still found through its name or domain.
constexpr const char* kOldCompanies =
    "SELECT c.id FROM companies c WHERE (?1 IS NULL OR c.workspace_id = ?1) AND (?2 IS NULL OR c.name LIKE ?2 OR "
    "c.domain LIKE ?2 OR c.industry LIKE ?2) ORDER BY {} LIMIT ?3 OFFSET ?4";
// The numbering fixes the order of the values in the cases below: stage, pipeline type, workspace,
// limit, offset, whatever order the command's arguments are written in.
constexpr const char* kOldDeals =
    "SELECT d.id FROM deals d WHERE (?1 IS NULL OR d.stage = ?1) AND (?2 IS NULL OR d.pipeline_type = ?2) AND "
    "(?3 IS NULL OR d.workspace_id = ?3) ORDER BY {} LIMIT ?4 OFFSET ?5";
// Unlike the other texts, this one has a fixed order and no LIMIT, so it is used without filling
// in an order and takes just three values.
constexpr const char* kOldInvoices =
    "SELECT i.id FROM invoices i WHERE (?1 IS NULL OR i.status = ?1) AND (?2 IS NULL OR i.deal_id = ?2) AND "
    "(?3 IS NULL OR i.workspace_id = ?3) ORDER BY i.created_at DESC, i.id DESC";
// Tasks without a due date go after dated ones of the same sort_order, because SQLite would
// otherwise put NULL first in an ascending order. There is no id tie-break here. The seed gives
// every task its own second in created_at, so the last term still settles the order completely.
constexpr const char* kTaskOrder =
    " ORDER BY t.sort_order ASC, CASE WHEN t.due_date IS NULL THEN 1 ELSE 0 END, t.due_date ASC, t.created_at DESC";

// Keeps the order of the answer, so comparing two results checks sequence as well as membership.
std::vector<std::string> ids_of(const Json& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row["id"]);
  return ids;
}

// Each case runs the old statement directly on the seeded database and then the command on the
// same data, and the two id lists must be equal. The expected ids are thus computed and not
// written out, and the seed can change without editing the cases, as long as each one still
// matches some row.
TEST(ListPages, EveryFilterAndSortKeepsTheRowsAndOrderOfTheSingleStatement) {
  CommandDb t;
  seed(t);
  // The old statements take NULL for a filter that is not given.
  using V = std::vector<std::variant<std::nullptr_t, std::string, int64_t>>;
  // Picks the nullptr_t alternative of the variant, so the visit below binds NULL. The plain
  // numbers become int64_t and the quoted texts std::string.
  constexpr std::nullptr_t none = nullptr;
  // The values follow the parameter numbers of the reference: the element at index i is bound to
  // ?(i + 1). A filter left out of args needs none at its place, and a limit left out needs the
  // command's default.
  struct Case {
    const char* command;
    Json args;
    std::string reference;  // the old statement, reading ids
    V values;
  };
  // The sort order has to be pasted into the text, since a bound parameter in ORDER BY would be a
  // constant value and not a column.
  auto old = [](const char* text, const char* order) { return fill(text, {order}); };
  // The references also pin down the defaults: 100 rows for contacts, companies and deals, 500 for
  // tasks. Sort names are case-sensitive, so "Email" with "DESC" falls back to last_name
  // ascending. Limit -1 means no limit, so offset 50 leaves the last 10 of the 60 contacts. Tasks
  // without parentId are top-level only, "all" drops the parent condition, and another value
  // selects that parent's children: t00 with user-1 gives t15 (sort_order 0), then t30 (sort_order
  // 1).
  const Case cases[] = {
      {"list_contacts", Json::object(), old(kOldContacts, "c.last_name ASC, c.id ASC"), {none, none, 100, 0}},
      {"list_contacts",
       {{"sortBy", "first_name"}, {"sortDir", "desc"}, {"limit", 7}, {"offset", 5}},
       old(kOldContacts, "c.first_name DESC, c.id DESC"),
       {none, none, 7, 5}},
      {"list_contacts", {{"sortBy", "email"}}, old(kOldContacts, "c.email ASC, c.id ASC"), {none, none, 100, 0}},
      {"list_contacts",
       {{"sortBy", "city"}, {"sortDir", "desc"}, {"workspaceId", "w1"}},
       old(kOldContacts, "c.city DESC, c.id DESC"),
       {"w1", none, 100, 0}},
      {"list_contacts",
       {{"sortBy", "created_at"}, {"search", "ann"}, {"limit", 9}, {"offset", 3}},
       old(kOldContacts, "c.created_at ASC, c.id ASC"),
       {none, "%ann%", 9, 3}},
      {"list_contacts",
       {{"sortBy", "Email"}, {"sortDir", "DESC"}, {"search", "e3"}, {"workspaceId", "w2"}},
       old(kOldContacts, "c.last_name ASC, c.id ASC"),
       {"w2", "%e3%", 100, 0}},
      {"list_contacts",
       {{"limit", -1}, {"offset", 50}},
       old(kOldContacts, "c.last_name ASC, c.id ASC"),
       {none, none, -1, 50}},
      {"list_companies", Json::object(), old(kOldCompanies, "c.name ASC, c.id ASC"), {none, none, 100, 0}},
      {"list_companies",
       {{"sortBy", "industry"}, {"sortDir", "desc"}, {"workspaceId", "w2"}},
       old(kOldCompanies, "c.industry DESC, c.id DESC"),
       {"w2", none, 100, 0}},
      {"list_companies",
       {{"sortBy", "city"}, {"search", "co1"}, {"limit", 4}, {"offset", 2}},
       old(kOldCompanies, "c.city ASC, c.id ASC"),
       {none, "%co1%", 4, 2}},
      {"list_companies",
       {{"sortBy", "created_at"}, {"sortDir", "desc"}},
       old(kOldCompanies, "c.created_at DESC, c.id DESC"),
       {none, none, 100, 0}},
      {"list_deals", Json::object(), old(kOldDeals, "d.name ASC, d.id ASC"), {none, none, none, 100, 0}},
      {"list_deals",
       {{"sortBy", "amount"}, {"sortDir", "desc"}, {"stage", "discovery"}},
       old(kOldDeals, "d.amount DESC, d.id DESC"),
       {"discovery", none, none, 100, 0}},
      {"list_deals",
       {{"sortBy", "close_date"}, {"pipelineType", "lead"}, {"workspaceId", "w1"}},
       old(kOldDeals, "d.close_date ASC, d.id ASC"),
       {none, "lead", "w1", 100, 0}},
      {"list_deals",
       {{"sortBy", "stage"}, {"limit", 6}, {"offset", 10}},
       old(kOldDeals, "d.stage ASC, d.id ASC"),
       {none, none, none, 6, 10}},
      {"list_deals",
       {{"sortBy", "created_at"}, {"sortDir", "desc"}, {"workspaceId", "w2"}, {"stage", "new_lead"}},
       old(kOldDeals, "d.created_at DESC, d.id DESC"),
       {"new_lead", none, "w2", 100, 0}},
      {"list_tasks",
       Json::object(),
       std::string("SELECT t.id FROM tasks t WHERE t.parent_id IS NULL") + kTaskOrder + " LIMIT ?1 OFFSET ?2",
       {500, 0}},
      {"list_tasks",
       {{"workspaceId", "w1"}, {"limit", 5}, {"offset", 4}},
       std::string("SELECT t.id FROM tasks t WHERE t.parent_id IS NULL AND t.workspace_id = ?1") + kTaskOrder +
           " LIMIT ?2 OFFSET ?3",
       {"w1", 5, 4}},
      {"list_tasks",
       {{"parentId", "all"}, {"status", "todo"}},
       std::string("SELECT t.id FROM tasks t WHERE t.status = ?1") + kTaskOrder + " LIMIT ?2 OFFSET ?3",
       {"todo", 500, 0}},
      {"list_tasks",
       {{"parentId", "t00"}, {"assigneeId", "user-1"}},
       std::string("SELECT t.id FROM tasks t WHERE t.parent_id = ?1 AND t.assignee_id = ?2") + kTaskOrder +
           " LIMIT ?3 OFFSET ?4",
       {"t00", "user-1", 500, 0}},
      {"list_invoices", Json::object(), kOldInvoices, {none, none, none}},
      {"list_invoices", {{"status", "sent"}, {"workspaceId", "w2"}}, kOldInvoices, {"sent", none, "w2"}},
      {"list_invoices", {{"dealId", "d01"}}, kOldInvoices, {none, "d01", none}},
  };
  for (const auto& c : cases) {
    Statement stmt(t.conn(), c.reference);
    // A mistake in a reference text stops the test here with the text shown, before it could be
    // taken for a wrong answer of the command.
    ASSERT_TRUE(stmt.prepared()) << stmt.prepare_error() << "\n" << c.reference;
    // SQLite numbers parameters from 1, hence i + 1. A parameter used several times in the text,
    // such as ?2 in a search, is bound once.
    for (std::size_t i = 0; i < c.values.size(); ++i)
      ASSERT_TRUE(std::visit([&](const auto& v) { return stmt.bind(static_cast<int>(i + 1), v); }, c.values[i]));
    std::vector<std::string> want;
    for (;;) {
      // The result has two levels: no value means the step failed, and a false value means the
      // rows are used up.
      auto row = stmt.step();
      ASSERT_TRUE(row) << row.error();
      if (!*row) break;
      // The text SQLite returns is only valid until the next step, so it is copied into a string
      // at once.
      want.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    }
    // Two empty lists would be equal and prove nothing, so a case whose filters match no seeded
    // row counts as a failure.
    EXPECT_FALSE(want.empty()) << c.command << " " << c.args.dump();
    EXPECT_EQ(ids_of(t.ok(c.command, c.args)), want) << c.command << " " << c.args.dump();
  }
}

// The query plan of the page statement a call runs.
std::vector<std::string> plan_of(CommandDb& t, const std::string& command, const Json& args) {
  // Filled by the trace callback in the order the statements start, so the last element is the one
  // run last.
  std::vector<std::string> statements;
  sqlite3* handle = t.conn().handle();
  // SQLITE_TRACE_STMT reports a prepared statement as it begins to run. This catches the text the
  // command really builds, so the test needs no copy of it.
  sqlite3_trace_v2(
      handle, SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* stmt, void*) {
        // sqlite3_sql returns the text with its ?n parameters still in place. It is copied because
        // the pointer lives no longer than the prepared statement.
        static_cast<std::vector<std::string>*>(context)->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
      },
      &statements);
  // Run only for the statements it starts; the rows it returns are not looked at.
  t.ok(command, args);
  // The callback holds the address of a local vector, so tracing must end before this function
  // returns. It also keeps the EXPLAIN below out of the list.
  sqlite3_trace_v2(handle, 0, nullptr, nullptr);
  // The top-level task list first looks for tasks in a loop of parents, which it shows too.
  const std::size_t expected = command == "list_tasks" && !args.contains("parentId") ? 2 : 1;
  // With another number of statements the last one need not be the page, and its plan could pass
  // for the wrong reason.
  if (statements.size() != expected) {
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded here and the empty result makes the caller stop.
    ADD_FAILURE() << command << " ran " << statements.size() << " statements";
    return {};
  }
  // EXPLAIN QUERY PLAN only plans the statement, so its parameters can stay unbound.
  return testing::text_rows(t.conn(), "EXPLAIN QUERY PLAN " + statements.back());
}

// Looks at how the pages are read, while the test above looks at what they return. A page that
// sorts would still give the right rows, so only the plan can show the difference.
TEST(ListPages, DefaultPagesAreReadInIndexOrder) {
  CommandDb t;
  seed(t);
  struct Case {
    const char* command;
    Json args;
  };
  // Descending pages belong here as well, because SQLite can walk an index backwards and needs no
  // sort for them.
  const Case cases[] = {
      {"list_contacts", Json::object()},
      {"list_contacts", {{"workspaceId", "w1"}, {"offset", 20}}},
      {"list_contacts", {{"sortBy", "city"}, {"sortDir", "desc"}, {"workspaceId", "w1"}}},
      {"list_contacts", {{"sortBy", "email"}, {"offset", 20}}},
      {"list_companies", Json::object()},
      {"list_companies", {{"sortDir", "desc"}, {"offset", 20}}},
      {"list_companies", {{"workspaceId", "w1"}}},
      {"list_deals", Json::object()},
      {"list_deals", {{"workspaceId", "w1"}, {"sortBy", "amount"}}},
      {"list_tasks", Json::object()},
      {"list_tasks", {{"workspaceId", "w1"}}},
  };
  for (const auto& c : cases) {
    auto plan = plan_of(t, c.command, c.args);
    // An empty plan would skip the loop below and pass unchecked.
    ASSERT_FALSE(plan.empty()) << c.command;
    // Rows are id|parent|unused|detail; the page's own order is a step of the top level (the
    // derived columns' subqueries order their few child rows themselves).
    for (const auto& step : plan) {
      // Holds when the second field, the parent, is 0. In "7|0|0|USE TEMP B-TREE" both searches
      // stop at position 1, so the step is checked. In "12|7|0|USE TEMP B-TREE" the first bar is
      // at 2 but "|0|" is at 4, so this nested step is passed over.
      if (step.find("|0|") == step.find('|')) {
        EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << c.command << " " << c.args.dump() << ": " << step;
      }
    }
  }
}

}  // namespace
}  // namespace dorvane
