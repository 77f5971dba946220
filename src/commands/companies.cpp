// Companies: the page and by-id queries, the full list view, create, update and delete.
#include "commands/child_entities.h"
#include "commands/contact_common.h"
#include "commands/dispatcher.h"
#include "commands/record_write.h"
#include "db/list_query.h"
#include "db/statement.h"
#include "records/contact_records.h"

namespace dorvane {

namespace {

// Create and update pass this word to write_record. Deletes go through delete_owner, which has its
// own "company" in kCompanyOwner, so the two have to stay equal.
constexpr const char* kEntity = "company";

// The stored columns of a company and its manager's name (NULL when the manager id names no contact).
constexpr const char* kCompanyColumns =
    "c.id, c.name, c.domain, c.industry, c.size, c.address, c.city, c.website, c.description, c.manager_contact_id, "
    "COALESCE(mc.first_name || ' ' || mc.last_name, NULL) as manager_name, c.created_by, c.created_at, c.updated_at";
// A LEFT JOIN keeps companies without a manager; an inner join would drop them from lists and
// by-id reads.
constexpr const char* kManagerJoin = "LEFT JOIN contacts mc ON c.manager_contact_id = mc.id";

// Pairs the sort names of the command with SQL columns. The `c.` prefix ties each column to
// companies, since the statement joins contacts as well.
constexpr SortColumn kCompanySorts[] = {{"city", "c.city"}, {"industry", "c.industry"}, {"created_at", "c.created_at"}};

// Serves get_company and also the read-back after create and update, so all three answer with the
// same columns, manager name included.
Result<Company> select_company_by_id(Connection& conn, const std::string& id) {
  return query_one<Company>(conn,
                            fill("SELECT {} FROM companies c {} WHERE c.id = ?1", {kCompanyColumns, kManagerJoin}), id);
}

// The statement of one page of companies: the given workspace only, and those whose name, domain
// or industry contains the search text, when these are given.
struct CompanyPage {
  std::string sql;
  // Bound by position to the plain `?` marks in `sql`, so both have to come from the same
  // ListStatement.
  std::vector<BoundValue> values;
};

// Shared by the plain and the full list, so equal arguments select the same companies in the same
// order. The conditions use unnumbered marks, so the order in which they are added is the order of
// their values.
CompanyPage company_page(const std::optional<std::string>& search, const std::optional<std::string>& sort_by,
                         const std::optional<std::string>& sort_dir, const std::optional<int64_t>& limit,
                         const std::optional<int64_t>& offset, const std::optional<std::string>& workspace_id) {
  ListStatement list;
  if (auto pattern = contains_pattern(search))
    list.condition("(c.name LIKE ? OR c.domain LIKE ? OR c.industry LIKE ?)", *pattern);
  list.equals("c.workspace_id", workspace_id);
  // SQL wants WHERE, then ORDER BY, then the paging part, which is why page() is appended last.
  std::string sql = fill("SELECT {} FROM companies c {}{}{}",
                         {kCompanyColumns, kManagerJoin, list.where(),
                          order_by_clause(sort_by, sort_dir, kCompanySorts, "c.name", "c.id")}) +
                    list.page(page_window(limit, offset, 100));
  // The values are taken only after page() has run, so whatever it adds to them is included.
  return {std::move(sql), list.values()};
}

// The plain list writes its rows straight into the answer: a page of small rows otherwise spends
// a fifth of its time on the records it would build only to write them.
Result<JsonRows<Company>> list_companies(DbState db, std::optional<std::string> search,
                                         std::optional<std::string> sort_by, std::optional<std::string> sort_dir,
                                         std::optional<int64_t> limit, std::optional<int64_t> offset,
                                         std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    const CompanyPage page = company_page(search, sort_by, sort_dir, limit, offset, workspace_id);
    return query_list_json<Company>(conn, page.sql, page.values);
  });
}

Result<std::vector<CompanyFull>> list_companies_full(DbState db, std::optional<std::string> search,
                                                     std::optional<std::string> sort_by,
                                                     std::optional<std::string> sort_dir, std::optional<int64_t> limit,
                                                     std::optional<int64_t> offset,
                                                     std::optional<std::string> workspace_id) {
  return locked_read(db, [&](Connection& conn) -> Result<std::vector<CompanyFull>> {
    const CompanyPage statement = company_page(search, sort_by, sort_dir, limit, offset, workspace_id);
    auto page = query_list<Company>(conn, statement.sql, statement.values);
    // A failed page query ends the command before the child lists are read. Both reads happen
    // under one lock, so the lists belong to the page just read.
    if (!page) return page.take_error();
    return with_child_lists(conn, std::move(*page));
  });
}

Result<Company> get_company(DbState db, std::string id) {
  return locked_read(db, [&](Connection& conn) { return select_company_by_id(conn, id); });
}

Result<Company> create_company(DbState db, CompanyInput data, std::string user_id,
                               std::optional<std::string> workspace_id) {
  // The id is made before the write, because the insert, the write record and the read-back all
  // need the same one.
  const RecordWrite write{kEntity, new_uuid(), WriteOp::create};
  // Refers into `write`, which lives until write_record has returned, so both lambdas may use it.
  const std::string& id = write.id;
  const std::string now = now_timestamp();
  // A company created without a workspace goes into the one named "default".
  const std::string workspace = workspace_id.value_or("default");
  return write_record(
      db, write,
      [&](Connection& conn) -> Result<RowWrite> {
        // Fourteen columns are filled from thirteen values: ?13 stands twice, so created_at and
        // updated_at start out equal.
        auto inserted = execute(conn,
                                "INSERT INTO companies (id, name, domain, industry, size, address, city, website, "
                                "description, manager_contact_id, created_by, workspace_id, created_at, updated_at) "
                                "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?13)",
                                id, data.name, data.domain, data.industry, data.size, data.address, data.city,
                                data.website, data.description, data.manager_contact_id, user_id, workspace, now);
        if (!inserted) return inserted.take_error();
        return RowWrite{.activity = ActivityEntry{"created", data.name, user_id}};
      },
      [&](Connection& conn) { return select_company_by_id(conn, id); });
}

// Replaces all the editable columns with the input, so `data` is the whole record and not a patch:
// there is no fallback to the stored value. Workspace, creator and created_at are not in the SET
// list and stay as they were.
Result<Company> update_company(DbState db, std::string id, CompanyInput data, std::string user_id) {
  const std::string now = now_timestamp();
  return write_record(
      db, {kEntity, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        auto changed = execute(conn,
                               "UPDATE companies SET name=?1, domain=?2, industry=?3, size=?4, address=?5, city=?6, "
                               "website=?7, description=?8, manager_contact_id=?9, updated_at=?10 WHERE id=?11",
                               data.name, data.domain, data.industry, data.size, data.address, data.city, data.website,
                               data.description, data.manager_contact_id, now, id);
        if (!changed) return changed.take_error();
        // SQLite counts the rows matched, not the values altered, so saving a company with
        // unchanged data still counts 1. Zero means that no company has this id, and unlike a
        // delete this is answered as a failure.
        if (*changed == 0) return fail(kNoRows);  // nothing changed, so nothing to log or sync
        return RowWrite{.activity = ActivityEntry{"updated", data.name, user_id}};
      },
      [&](Connection& conn) { return select_company_by_id(conn, id); });
}

// With its child rows and links (see delete_owner); an id that names no company answers null.
Status delete_company(DbState db, std::string id, std::string user_id) {
  return delete_owner(db, OwnerKind::kCompany, id, user_id);
}

}  // namespace

void register_company_commands(CommandTable& table) {
  // One key array serves both list commands, as their seven parameters are the same and in the
  // same order. A change to either signature has to be made here too.
  static constexpr const char* kListKeys[] = {"db", "search", "sortBy", "sortDir", "limit", "offset", "workspaceId"};
  table.add(make_command<&list_companies>("list_companies", Mode::Inline, kListKeys));
  table.add(make_command<&list_companies_full>("list_companies_full", Mode::Inline, kListKeys));
  table.add(make_command<&get_company>("get_company", Mode::Inline, {"db", "id"}));
  // "data" carries the CompanyInput; the company's id is not a key here because create_company
  // makes it.
  table.add(make_command<&create_company>("create_company", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
  table.add(make_command<&update_company>("update_company", Mode::Inline, {"db", "id", "data", "userId"}));
  table.add(make_command<&delete_company>("delete_company", Mode::Inline, {"db", "id", "userId"}));
}

}  // namespace dorvane
