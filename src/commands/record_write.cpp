/*
 * Completes a record's row write with what belongs beside it: the activity entry, the search entry
 * and the change-log operation. Both functions return at the first failure and open no transaction
 * themselves, so they must run inside the caller's for a rollback to undo the earlier steps. The
 * entity word picks the catalogue entry that says which table is meant and whether the kind is
 * searched.
 */
#include "commands/record_write.h"

#include "db/side_records.h"
#include "db/statement.h"
#include "sync/entity_catalog.h"

namespace dorvane {

Status finish_record_write(Connection& conn, const RecordWrite& write, const std::optional<StoredRecord>& before,
                           const RowWrite& row) {
  const EntityKind& kind = known_entity_kind(write.entity);
  if (row.activity) {
    const ActivityEntry& a = *row.activity;
    if (auto logged = log_activity(conn, a.action, write.entity, write.id, a.name, a.details, a.user_id, std::nullopt);
        !logged)
      return logged;
  }
  if (kind.search) {
    Status searched = write.op == WriteOp::remove ? remove_from_search(conn, write.entity, write.id)
                                                  : refresh_search_row(conn, write.entity, write.id,
                                                                       /*is_new=*/write.op == WriteOp::create);
    if (!searched) return searched;
  }
  return log_stored_row(conn, write.entity, write.id, write.op, before, row.columns);
}

Status delete_logged_row(Connection& conn, std::string_view entity, std::string_view id) {
  const EntityKind& kind = known_entity_kind(entity);
  auto before = stored_record(conn, entity, id);
  if (!before) return before.take_error();
  if (!*before) return {};
  // A table name cannot be bound in SQL, so it comes from the catalogue entry; the id is bound.
  if (auto deleted = execute(conn, "DELETE FROM " + std::string(kind.table) + " WHERE id = ?1", id); !deleted)
    return deleted.take_error();
  if (kind.search) {
    if (auto removed = remove_from_search(conn, entity, id); !removed) return removed;
  }
  return log_stored_row(conn, entity, id, WriteOp::remove, *before);
}

}  // namespace dorvane
