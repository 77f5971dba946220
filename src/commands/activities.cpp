// The activity feed: what users did to the records, newest first. The rows are written by each
// record module's own commands; this module only reads them.
#include "commands/dispatcher.h"
#include "commands/under_lock.h"
#include "db/list_query.h"
#include "db/statement.h"
#include "records/activity_records.h"

namespace dorvane {

namespace {

// Newest first; rows of the same second in the reverse order they were written, so a record
// created, changed and deleted within one second lists its deletion first. The rows are written
// straight into the answer, as the other lists write theirs.
Result<JsonRows<Activity>> list_activities(DbState db, std::optional<std::string> entity_type,
                                           std::optional<std::string> entity_id, std::optional<int64_t> limit,
                                           std::optional<int64_t> offset) {
  return locked_read(db, [&](Connection& conn) -> Result<JsonRows<Activity>> {
    const auto [lim, off] = page_window(limit, offset, 50);
    // One record's history needs both halves of the link; with one alone the whole feed is listed.
    if (entity_type && entity_id)
      return query_list_json<Activity>(conn,
                                       "SELECT id, action, entity_type, entity_id, entity_name, details, user_id, "
                                       "created_at FROM activities WHERE entity_type = ?1 AND entity_id = ?2 "
                                       "ORDER BY created_at DESC, rowid DESC LIMIT ?3 OFFSET ?4",
                                       {*entity_type, *entity_id, lim, off});
    return query_list_json<Activity>(
        conn,
        "SELECT id, action, entity_type, entity_id, entity_name, details, user_id, "
        "created_at FROM activities ORDER BY created_at DESC, rowid DESC LIMIT ?1 OFFSET ?2",
        {lim, off});
  });
}

}  // namespace

void register_activity_commands(CommandTable& table) {
  table.add(make_command<&list_activities>("list_activities", Mode::Inline,
                                           {"db", "entityType", "entityId", "limit", "offset"}));
}

}  // namespace dorvane
