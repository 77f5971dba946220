/*
 * Lists a workspace's active products and creates, changes and deactivates them. The list is one
 * query under the database lock. The three writes hand write_record one lambda with their SQL and
 * one for the answer; write_record takes the lock, opens the transaction and afterwards writes the
 * search row, if the kind has one, and the change-log operation. None of them sets an activity, so
 * these writes add no feed row. A row count of 0 means an unknown id, which fails an update but
 * not a delete.
 */
#include "commands/products.h"

#include "commands/amounts.h"
#include "commands/dispatcher.h"
#include "commands/record_write.h"
#include "db/statement.h"

namespace dorvane {

namespace {

constexpr const char* kProduct = "product";
constexpr const char* kProductColumns =
    "SELECT id, workspace_id, name, description, price, currency, product_type, is_active, created_at FROM products";

// The stored values of an input: an absent field takes its default again, on update too.
struct ProductValues {
  double price;
  std::string currency;
  std::string product_type;
};

// An update that gives only a new name to a product priced at 49.5 EUR therefore stores 0.0, USD
// and service.
ProductValues product_values(const ProductInput& data) {
  return {data.price.value_or(0.0), data.currency.value_or("USD"), data.product_type.value_or("service")};
}

}  // namespace

Result<JsonRows<Product>> list_products(DbState db, std::string workspace_id) {
  return locked_read(db, [&](Connection& conn) {
    // The id breaks ties, so products with the same name keep a stable order.
    return query_list_json<Product>(
        conn, std::string(kProductColumns) + " WHERE workspace_id = ?1 AND is_active = 1 ORDER BY name ASC, id ASC",
        {workspace_id});
  });
}

Result<Product> create_product(DbState db, ProductInput data, std::string workspace_id) {
  const ProductValues v = product_values(data);
  // Built before the lock is taken because write_record needs the id up front; the same object is
  // then inserted and returned without a read. The insert leaves out is_active, so the column's
  // default has to agree with the true given here.
  const Product product{new_uuid(), workspace_id,   data.name, data.description, v.price,
                        v.currency, v.product_type, true,      now_timestamp()};
  return write_record(
      db, {kProduct, product.id, WriteOp::create},
      [&](Connection& conn) -> Result<RowWrite> {
        if (auto finite = check_amounts({{"price", v.price}}); !finite) return finite.take_error();
        auto inserted = execute(conn,
                                "INSERT INTO products (id, workspace_id, name, description, price, currency, "
                                "product_type, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                product.id, product.workspace_id, product.name, product.description, product.price,
                                product.currency, product.product_type, product.created_at);
        if (!inserted) return inserted.take_error();
        return RowWrite{};
      },
      [&](Connection&) -> Result<Product> { return product; });
}

Result<Product> update_product(DbState db, std::string id, ProductInput data) {
  return write_record(
      db, {kProduct, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        const ProductValues v = product_values(data);
        if (auto finite = check_amounts({{"price", v.price}}); !finite) return finite.take_error();
        // SQLite counts matched rows even when the values stay the same, so a count of 0 means
        // that no row has this id.
        auto updated = execute(conn,
                               "UPDATE products SET name=?1, description=?2, price=?3, currency=?4, product_type=?5 "
                               "WHERE id=?6",
                               data.name, data.description, v.price, v.currency, v.product_type, id);
        if (!updated) return updated.take_error();
        // No such product: nothing to send.
        if (*updated == 0) return fail(kNoRows);
        return RowWrite{};
      },
      [&](Connection& conn) { return query_one<Product>(conn, std::string(kProductColumns) + " WHERE id = ?1", id); });
}

// A product is only deactivated, so invoices that name it keep their lines; what travels is that
// same deactivation, so every device keeps the row and later edits of it still arrive.
Status delete_product(DbState db, std::string id) {
  return write_record(
      db, {kProduct, id, WriteOp::update},
      [&](Connection& conn) -> Result<RowWrite> {
        // Deleting twice matches the row again, but is_active is 0 before and after, so the second
        // call writes no operation.
        auto deactivated = execute(conn, "UPDATE products SET is_active = 0 WHERE id = ?1", id);
        if (!deactivated) return deactivated.take_error();
        // No such product: nothing to send.
        if (*deactivated == 0) return RowWrite{.written = false};
        return RowWrite{};
      },
      [](Connection&) -> Status { return {}; });
}

void register_product_commands(CommandTable& table) {
  table.add(make_command<&list_products>("list_products", Mode::Inline, {"db", "workspaceId"}));
  table.add(make_command<&create_product>("create_product", Mode::Inline, {"db", "data", "workspaceId"}));
  table.add(make_command<&update_product>("update_product", Mode::Inline, {"db", "id", "data"}));
  table.add(make_command<&delete_product>("delete_product", Mode::Inline, {"db", "id"}));
}

}  // namespace dorvane
