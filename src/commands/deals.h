// Deals in the lead, opportunity and deal pipelines: queries, editing, pipeline moves and the
// pipeline summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "platform/result.h"
#include "records/deal_records.h"
#include "records/json_writer.h"

namespace dorvane {

// One deal with its company, contact and owner names; "Query returned no rows" when none has the id.
Result<Deal> fetch_deal(Connection& conn, std::string_view id);

// One page of deals, written straight into the answer's JSON array.
Result<JsonRows<Deal>> list_deals(DbState db, std::optional<std::string> stage,
                                  std::optional<std::string> pipeline_type, std::optional<std::string> sort_by,
                                  std::optional<std::string> sort_dir, std::optional<int64_t> limit,
                                  std::optional<int64_t> offset, std::optional<std::string> workspace_id);
Result<Deal> get_deal(DbState db, std::string id);

Result<Deal> create_deal(DbState db, DealInput data, std::string user_id, std::optional<std::string> workspace_id);
Result<Deal> update_deal(DbState db, std::string id, DealInput data, std::string user_id);
Status delete_deal(DbState db, std::string id, std::string user_id);

Result<Deal> close_deal_won(DbState db, std::string id, std::string user_id);
Result<Deal> close_deal_lost(DbState db, std::string id, std::string loss_reason, std::string user_id);
Result<Deal> update_deal_stage(DbState db, std::string id, std::string new_stage, std::optional<std::string> sub_status,
                               std::string user_id);
Result<Deal> convert_lead_to_opportunity(DbState db, std::string id, std::string user_id);
Result<std::vector<PipelineSummary>> get_pipeline_summary(DbState db, std::optional<std::string> pipeline_type,
                                                          std::optional<std::string> workspace_id);

inline constexpr const char* kOnlyLeadsConvert = "Only leads can be converted to opportunities";

}  // namespace dorvane
