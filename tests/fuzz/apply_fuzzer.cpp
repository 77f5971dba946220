// Feeds arbitrary bytes through the way of a pulled operation: the bytes are the plaintext another
// device sealed with the workspace key (a fixed one here); they are sealed, opened, read as a
// SyncOp and applied to an in-memory main database that holds a row 'x1' of every table in
// workspace 'w1' (see fuzz_support). The raw bytes are also opened as a sealed text, which must
// fail. Every input starts from the same database.
//
// Beyond the sanitizers, an input fails when
//   - a sealed text does not open to the bytes sealed, or the raw bytes open without the key's seal;
//   - the apply leaves the database inside a transaction or with its foreign keys off;
//   - the apply answers a failure text that is not valid UTF-8, or quotes a field value;
//   - the same operation applied a second time applies again (an operation lands once).
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/payload.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "fuzz_support.h"
#include "records/sync_records.h"
#include "sync/change_tracker.h"
#include "sync/remote_apply.h"

namespace dorvane::fuzz {
namespace {

constexpr WorkspaceKey kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct World {
  Database db{Connection()};
  Image image;
  sqlite3_int64 changes = -1;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      fault("cannot open an in-memory database");
    Connection conn(handle);
    if (auto s = run_main_schema(conn); !s) fault("schema: " + s.error());
    if (auto s = ensure_sync_bookkeeping(conn); !s) fault("sync bookkeeping: " + s.error());
    migrate_main_database(conn);
    add_a_row_to_every_table(conn);
    made->image = take_image(conn, true);
    return made;
  }();
  return *w;
}

}  // namespace
}  // namespace dorvane::fuzz

// The world is made before the first input, so its making does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dorvane::fuzz::world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorvane;
  using namespace dorvane::fuzz;
  World& w = world();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (open_payload_text(kKey, bytes)) fault("bytes nobody sealed opened as a payload");
  auto sealed = seal_payload_text(kKey, bytes);
  if (!sealed) fault("sealing failed: " + sealed.error());
  auto plaintext = open_payload_text(kKey, *sealed);
  if (!plaintext || *plaintext != bytes) fault("a sealed text did not open to what was sealed");

  auto op = parse_sync_op(*plaintext);
  if (!op) return 0;
  restore(w.db, w.image, w.changes);
  Connection& conn = w.db.conn;
  const ApplyContext context{"w1", "dev-local", "dev-sender"};
  auto first = apply_remote_op(conn, *op, context);
  check_left_clean(conn, "an apply", true);
  if (!first) {
    if (!valid_utf8(first.error())) fault("an apply failed with text that is not UTF-8: " + printable(first.error()));
    // A refusal shows no field value: a value longer than any word of a message is not in it.
    if (op->field_values && op->field_values->is_object())
      for (const auto& [key, value] : op->field_values->items())
        if (value.is_string() && value.get_ref<const std::string&>().size() >= 40 &&
            first.error().find(value.get_ref<const std::string&>()) != std::string::npos)
          fault("a refusal quotes the value of " + key);
    return 0;
  }
  if (*first == ApplyOutcome::applied && op->op_type != "DELETE") {
    auto second = apply_remote_op(conn, *op, context);
    check_left_clean(conn, "a second apply", true);
    if (second && *second == ApplyOutcome::applied) fault("the same operation applied twice");
  }
  return 0;
}
