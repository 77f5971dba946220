#include "records/sync_records.h"

#include "records/json_writer.h"
#include "records/reply_reader.h"

namespace dorvane {

Result<std::string> sync_op_to_json(const SyncOp& op) {
  try {
    return to_json_text(op);
  } catch (const std::exception& e) {
    return fail(std::string("JSON encode: ") + e.what());
  }
}

// One reader for all text from outside: the relay's replies and the operations they carry.
Result<SyncOp> parse_sync_op(std::string_view text) { return read_reply<SyncOp>(text); }

Result<std::vector<std::string>> parse_string_list(std::string_view text) {
  return read_reply<std::vector<std::string>>(text);
}

}  // namespace dorvane
