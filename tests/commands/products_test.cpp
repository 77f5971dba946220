// The product catalogue: defaults, replacement, the soft delete and the list order.
#include "commands/products.h"

#include <gtest/gtest.h>

#include "commands/sales_fixture.h"
#include "records/reply_reader.h"

namespace dorvane {
namespace {

using testing::error_of;
using testing::ok;
using testing::SalesDb;
using Rows = std::vector<std::string>;

// Sets the name and leaves the other fields as ProductInput starts them, which the create and
// update tests rely on to see the defaults appear.
ProductInput named(std::string name) {
  ProductInput p;
  p.name = std::move(name);
  return p;
}

// GoogleTest builds a new object for each test, so each one starts with its own SalesDb and no
// products from another.
class ProductsTest : public ::testing::Test {
 protected:
  // Reads the products back from the reply text, so the list is checked as a caller receives it.
  // ok() throws on an error, which GoogleTest reports as a failure of the test; the order of the
  // reply is kept.
  std::vector<std::string> listed(const std::string& workspace) {
    std::vector<std::string> names;
    for (const auto& p : ok(read_reply<std::vector<Product>>(ok(list_products(s.state, workspace)).text)))
      names.push_back(p.name);
    return names;
  }
  SalesDb s;
};

TEST_F(ProductsTest, CreateWithOnlyANameTakesTheDefaultsAndLogsNineValues) {
  Product p = ok(create_product(s.state, named("Setup"), "w1"));
  EXPECT_EQ(p.workspace_id, "w1");
  EXPECT_EQ(p.price, 0.0);
  EXPECT_EQ(p.currency, "USD");
  EXPECT_EQ(p.product_type, "service");
  EXPECT_TRUE(p.is_active);
  EXPECT_FALSE(p.description);
  EXPECT_EQ(p.created_at.size(), 19u);
  // Reads the stored row rather than the returned product. The price prints as 0.0, so it is held
  // as a real number, and created_at must equal the value that was returned.
  EXPECT_EQ(s.one("SELECT name || '|' || price || '|' || is_active || '|' || created_at FROM products"),
            "Setup|0.0|1|" + p.created_at);
  // An insert logs NULL where an update lists its changed columns, followed by the values with
  // their keys in alphabetical order. is_active travels as the stored 1, not as true, and the
  // unset description as an explicit null.
  EXPECT_EQ(s.ops(), Rows{"product|" + p.id + "|INSERT|NULL|{\"created_at\":\"" + p.created_at +
                          "\",\"currency\":\"USD\",\"description\":null,\"id\":\"" + p.id +
                          "\",\"is_active\":1,\"name\":\"Setup\",\"price\":0.0,\"product_type\":\"service\","
                          "\"workspace_id\":\"w1\"}"});
  EXPECT_EQ(s.row_count("activities"), 0);
}

TEST_F(ProductsTest, UpdateSetsAbsentFieldsBackToTheirDefaults) {
  ProductInput in = named("Licence");
  in.description = "per seat";
  in.price = 19.99;
  in.currency = "EUR";
  in.product_type = "product";
  Product p = ok(create_product(s.state, in, "w1"));
  EXPECT_EQ(p.price, 19.99);

  // The input carries a name alone, and the update replaces rather than merges: 19.99 falls back
  // to 0.0, EUR to USD, and the description is cleared. Workspace and creation time are not part
  // of the input and survive.
  Product u = ok(update_product(s.state, p.id, named("Licence 2")));
  EXPECT_EQ(u.name, "Licence 2");
  EXPECT_FALSE(u.description);
  EXPECT_EQ(u.price, 0.0);
  EXPECT_EQ(u.currency, "USD");
  EXPECT_EQ(u.product_type, "service");
  EXPECT_EQ(u.workspace_id, "w1");
  EXPECT_EQ(u.created_at, p.created_at);
  // The log names the five columns an update writes. The values hold those five plus id and
  // workspace_id; is_active and created_at are left out, so this entry cannot carry a change to
  // either.
  EXPECT_EQ(s.ops().back(), "product|" + p.id +
                                "|UPDATE|[\"name\",\"description\",\"price\",\"currency\",\"product_type\"]|{"
                                "\"currency\":\"USD\",\"description\":null,\"id\":\"" +
                                p.id +
                                "\",\"name\":\"Licence 2\",\"price\":0.0,\"product_type\":\"service\","
                                "\"workspace_id\":\"w1\"}");
}

// What travels is what the delete does here: the deactivation, so every device keeps the row and
// later edits of it still arrive.
TEST_F(ProductsTest, DeleteDeactivatesHereAndTheDeactivationTravels) {
  Product p = ok(create_product(s.state, named("Old"), "w1"));
  ok(delete_product(s.state, p.id));
  EXPECT_EQ(listed("w1"), Rows{});
  EXPECT_EQ(s.one("SELECT is_active FROM products"), "0");
  EXPECT_EQ(s.ops().back(), "product|" + p.id + "|UPDATE|[\"is_active\"]|{\"id\":\"" + p.id +
                                "\",\"is_active\":0,\"workspace_id\":\"w1\"}");
  // A tombstone would mark the product as removed for good; the row is still here, so none may be
  // written.
  EXPECT_EQ(s.rows("SELECT entity_type, entity_id FROM sync_tombstones"), Rows{});
  // A second delete changes nothing and sends nothing.
  const auto ops = s.row_count("sync_oplog");
  // The row is already inactive, so the log must keep its length although the call still succeeds.
  ok(delete_product(s.state, p.id));
  EXPECT_EQ(s.row_count("sync_oplog"), ops);

  // Still readable and changeable, and it stays inactive.
  Product u = ok(update_product(s.state, p.id, named("Old 2")));
  EXPECT_FALSE(u.is_active);
  EXPECT_EQ(listed("w1"), Rows{});
}

// The two commands differ on an unknown id: an update has a product to return and so fails, while
// a delete has nothing left to do and succeeds. Neither may leave side rows.
TEST_F(ProductsTest, UnknownIdsWriteNothing) {
  EXPECT_EQ(error_of(update_product(s.state, "missing", named("x"))), "Query returned no rows");
  EXPECT_TRUE(delete_product(s.state, "missing").ok());
  EXPECT_EQ(s.side_rows(), 0);
}

TEST_F(ProductsTest, ListShowsTheWorkspacesActiveProductsInByteOrder) {
  for (const char* name : {"cherry", "apple", "Banana"}) ok(create_product(s.state, named(name), "w1"));
  ok(create_product(s.state, named("Other"), "w2"));
  // Capitals sort before small letters by byte value, B being 0x42 and a 0x61, so Banana precedes
  // apple. A comparison that ignored case would put apple first.
  EXPECT_EQ(listed("w1"), (Rows{"Banana", "apple", "cherry"}));
  EXPECT_EQ(listed("w2"), Rows{"Other"});
  EXPECT_EQ(listed("nobody"), Rows{});
}

TEST_F(ProductsTest, AListLeavesOutARowItCannotRead) {
  ok(create_product(s.state, named("Fine"), "w1"));
  // Written by SQL because create_product fills in a currency. The explicit NULL overrides any
  // column default and gives a row that cannot be read as a product; the list must still succeed
  // and show the other one.
  s.exec("INSERT INTO products (id, workspace_id, name, currency) VALUES ('bad', 'w1', 'Broken', NULL)");
  auto listed = list_products(s.state, "w1");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_NE(listed->text.find("Fine"), std::string::npos);
  EXPECT_EQ(listed->text.find("Broken"), std::string::npos);
}

}  // namespace
}  // namespace dorvane
