// The product catalogue of a workspace. A delete only deactivates the row here; other devices
// remove it.
#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/list_query.h"
#include "platform/result.h"
#include "records/deal_records.h"

namespace dorvane {

// The active products of a workspace by name, as the JSON array of the answer.
Result<JsonRows<Product>> list_products(DbState db, std::string workspace_id);
Result<Product> create_product(DbState db, ProductInput data, std::string workspace_id);
Result<Product> update_product(DbState db, std::string id, ProductInput data);
Status delete_product(DbState db, std::string id);

}  // namespace dorvane
