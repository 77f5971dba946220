// Records of the change log, of synchronisation answers and of the device's keys.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/json_writer.h"
#include "records/record.h"

namespace dorvane {

// One row of sync_oplog as get_unsynced_ops answers it (the synced flag is not part of it).
struct OplogEntry {
  int64_t sequence_id = 0;
  std::string entity_type;
  std::string entity_id;
  std::string op_type;
  std::optional<std::string> changed_fields;
  std::optional<std::string> field_values;
  std::string timestamp;
  std::optional<std::string> device_id;
};
DORVANE_RECORD(OplogEntry, sequence_id, entity_type, entity_id, op_type, changed_fields, field_values, timestamp,
               device_id);

// The change record devices exchange, sealed. field_values is kept as it came (any JSON value);
// a JSON null there, as for every optional field, means absent.
struct SyncOp {
  std::string entity_type;
  std::string entity_id;
  std::string op_type;
  std::optional<std::vector<std::string>> changed_fields;
  std::optional<nlohmann::json> field_values;
  std::string timestamp;
  std::optional<std::string> origin_device_id;
  int64_t sequence_id = 0;

  bool operator==(const SyncOp&) const = default;
};
DORVANE_RECORD(SyncOp, entity_type, entity_id, op_type, changed_fields, field_values, timestamp, origin_device_id,
               sequence_id);

// The compact text that is sealed; "JSON encode: {}" should the writer fail.
Result<std::string> sync_op_to_json(const SyncOp& op);
// The same text for op with field_values already written (is_written_form), which goes in as it
// stands; op's own field_values is not looked at, and its texts are moved out.
Result<std::string> sync_op_to_json(SyncOp&& op, WrittenJson field_values);

// Reads an opened payload by the rules for text from outside: exactly one JSON value (white space
// around it allowed, anything else is "trailing characters"), a record key given twice is
// "duplicate field `{}`", at most 128 levels of nesting ("recursion limit exceeded"), the record's
// own kind and presence rules; every error ends with " at line {} column {}".
Result<SyncOp> parse_sync_op(std::string_view text);

// The two readings parse_sync_op is made of, for the tests that hold them to each other: the
// quick one answers nothing for any text it is not sure of; the strict one reads every text.
std::optional<SyncOp> read_sync_op_quickly(std::string_view text);
Result<SyncOp> parse_sync_op_strictly(std::string_view text);

// The stored changed-column text of a log row: one JSON array of strings, by the same rules.
Result<std::vector<std::string>> parse_string_list(std::string_view text);

// This device's identity as the device commands answer it.
struct DeviceInfo {
  std::string device_id;
  std::string device_name;
  std::string identity_public_key;  // standard base64 of the 32-byte Ed25519 public key
  uint32_t registration_id = 0;
  std::string created_at;
};
DORVANE_RECORD(DeviceInfo, device_id, device_name, identity_public_key, registration_id, created_at);

struct OneTimePreKey {
  uint32_t id = 0;
  std::string public_key;  // standard base64 of the 32-byte X25519 public key
};
DORVANE_RECORD(OneTimePreKey, id, public_key);

// The public keys another device needs to open a session with this one.
struct PreKeyBundle {
  std::string device_id;
  uint32_t registration_id = 0;
  std::string identity_key;
  uint32_t signed_pre_key_id = 0;
  std::string signed_pre_key_public;
  std::string signed_pre_key_signature;
  std::vector<OneTimePreKey> one_time_pre_keys;
};
DORVANE_RECORD(PreKeyBundle, device_id, registration_id, identity_key, signed_pre_key_id, signed_pre_key_public,
               signed_pre_key_signature, one_time_pre_keys);

}  // namespace dorvane
