// Invoices with their items and numbers; each workspace's invoice settings and cryptocurrency
// payment addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/list_query.h"
#include "platform/result.h"
#include "records/deal_records.h"
#include "records/json_reader.h"

namespace dorvane {

// Inserts the items in list order, each with its INSERT operation; stops at the first failure.
// An item keeps the id it carries unless fresh_ids is set; an empty id counts as none.
Status save_invoice_items(Connection& conn, std::string_view invoice_id, const std::vector<InvoiceItemInput>& items,
                          bool fresh_ids);

// Every matching invoice, newest first, as the JSON array of the answer.
Result<JsonRows<Invoice>> list_invoices(DbState db, std::optional<std::string> status,
                                        std::optional<std::string> deal_id, std::optional<std::string> workspace_id);
Result<Invoice> get_invoice(DbState db, std::string id);
Result<Invoice> create_invoice(DbState db, InvoiceInput data, std::string user_id,
                               std::optional<std::string> workspace_id);
Result<Invoice> update_invoice(DbState db, std::string id, InvoiceInput data, std::string user_id);
Status delete_invoice(DbState db, std::string id, std::string user_id);
Result<std::vector<InvoiceItem>> list_invoice_items(DbState db, std::string invoice_id);
Result<std::string> get_next_invoice_number(DbState db);

Result<InvoiceSettings> get_invoice_settings(DbState db, std::string workspace_id);
Status save_invoice_settings(DbState db, std::string workspace_id, Json settings);
Result<std::vector<CryptoAddress>> list_crypto_addresses(DbState db, std::string workspace_id);
Result<CryptoAddress> add_crypto_address(DbState db, std::string workspace_id, std::string network, std::string address,
                                         std::optional<std::string> label);
Status delete_crypto_address(DbState db, std::string id);

}  // namespace dorvane
