// Address completion and place details: the three sources in their order, the cut to 8, the
// duplicate rule, the cache and its counter, and what is sent to the stand-in.
#include "commands/places.h"

#include <algorithm>

#include "commands/google_fixture.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::TestGoogle;

// Each path serves twice: as the name under which a reply is scripted, and as the start of the
// request target the tests expect back from targets().
const std::string kAutocomplete = "/maps/api/place/autocomplete/json";
const std::string kDetails = "/maps/api/place/details/json";

// One test's whole setting. Members are built in the order google, db, registry before the
// constructor body runs, and are destroyed in reverse, so the registry that was handed db.state()
// goes before the database does.
struct Places {
  Places() {
    testing::use_google(google);
    // stored() writes the owner id 'owner', for which no contact or company row exists; with
    // foreign keys enforced those inserts could be refused. SQLite keeps this setting per
    // connection, so it covers what is written through db.conn().
    exec("PRAGMA foreign_keys=OFF;");
    registry.manage(db.state());
  }
  // ASSERT_TRUE leaves only this helper when it fails, so the calling test is marked failed but
  // runs on. Values are pasted into the SQL as they are; a single quote inside one would end the
  // literal early.
  void exec(const std::string& sql) { ASSERT_TRUE(exec_batch(db.conn(), sql).ok()) << sql; }
  void cache(const std::string& place_id, const std::string& description, int used) {
    // The row id is derived from the place id, so rows with different place ids never clash on id.
    exec("INSERT INTO address_cache (id, place_id, description, used_count) VALUES ('c-" + place_id + "', '" +
         place_id + "', '" + description + "', " + std::to_string(used) + ")");
  }
  // table: contact_addresses or company_addresses; parts: street, city, state, postal code, country (SQL values).
  void stored(const std::string& table, const std::string& id, const std::string& parts) {
    // The two tables differ only in the name of their owner column here. The parts are pasted
    // unquoted, which lets a caller give a real NULL as well as the text 'null'.
    const char* owner = table == "contact_addresses" ? "contact_id" : "company_id";
    exec("INSERT INTO " + table + " (id, " + owner + ", street, city, state, postal_code, country) VALUES ('" + id +
         "', 'owner', " + parts + ")");
  }
  testing::CommandAnswer call(const std::string& name, const json& args) {
    return testing::run_command(name, args, registry);
  }
  // "source:place_id:description" of each suggestion.
  std::vector<std::string> suggest(const std::string& input) {
    auto answer = call("places_autocomplete", {{"input", input}});
    // A failed call is recorded without stopping, and an empty list is returned. A caller that
    // expects an empty list therefore relies on this check to notice the failure.
    EXPECT_TRUE(answer.ok) << answer.text;
    std::vector<std::string> out;
    if (answer.ok)
      for (const auto& s : answer.json())
        out.push_back(s["source"].get<std::string>() + ":" + s["place_id"].get<std::string>() + ":" +
                      s["description"].get<std::string>());
    return out;
  }
  TestGoogle google;
  testing::FreshMainDatabase db;
  StateRegistry registry;
};

// Traces one input through the three sources. Cached rows come by falling used_count: p5 with 5,
// p3 with 3, p1 with 1. px has the highest count, 9, but no "Main" in its text, so it is absent;
// p3 shows that "main" matches too.
TEST(PlacesAutocomplete, CacheThenStoredAddressesThenGoogleWithoutRepeats) {
  Places p;
  p.cache("p1", "1 Main St, Springfield", 1);
  p.cache("p5", "5 Main St, Springfield", 5);
  p.cache("p3", "3 main st, Shelbyville", 3);
  p.cache("px", "9 Elm St, Springfield", 9);
  p.stored("contact_addresses", "a1", "'12 Main St', 'Springfield', 'IL', '62701', 'USA'");
  // The country here is the text 'null', not an SQL NULL, and the row is left out. "Nullland" in
  // b1 below is kept, so a country that merely begins with those letters does not drop an address.
  p.stored("contact_addresses", "a2", "'13 Main St', 'Springfield', 'IL', '62701', 'null'");  // dropped
  p.stored("contact_addresses", "a3", "'14 Main St', NULL, 'IL', '62701', 'USA'");            // never matches
  p.stored("company_addresses", "b1", "'1 Main St', 'Springfield', 'IL', '62701', 'Nullland'");
  // g1 repeats the text of p5, and g6 the assembled text of a1, so both are dropped although their
  // place ids are new. g2 and g3 share a text and both stay: the comparison is with the local
  // suggestions, not among Google's own. g4 has no description and the next entry has a number as
  // its place_id, so neither is listed.
  p.google.script(kAutocomplete, 200,
                  R"({"predictions":[{"place_id":"g1","description":"5 Main St, Springfield"},)"
                  R"({"place_id":"g2","description":"Main Rd, Ohio"},{"place_id":"g3","description":"Main Rd, Ohio"},)"
                  R"({"place_id":"g4"},{"place_id":5,"description":"x"},)"
                  R"({"place_id":"g6","description":"12 Main St, Springfield, IL 62701, USA"}],"status":"OK"})");

  EXPECT_EQ(p.suggest("Main"),
            (std::vector<std::string>{
                "cache:p5:5 Main St, Springfield", "cache:p3:3 main st, Shelbyville", "cache:p1:1 Main St, Springfield",
                "crm:a1:12 Main St, Springfield, IL 62701, USA", "crm:b1:1 Main St, Springfield, IL 62701, Nullland",
                "google:g2:Main Rd, Ohio", "google:g3:Main Rd, Ohio"}));
  // One call makes one request, and the typed text is passed on with its case unchanged.
  EXPECT_EQ(p.google.targets(),
            std::vector<std::string>{kAutocomplete + "?input=Main&types=address&key=test-places-key"});

  // Five cache rows and three stored addresses fill the list: Google is asked, and cut off.
  p.cache("p6", "6 Main St", 1);
  p.cache("p7", "7 Main St", 1);
  p.stored("company_addresses", "b2", "'2 Main St', 'Springfield', 'IL', '62701', 'USA'");
  // The cache now gives p5, p3, p1, p6 and p7, the stored addresses a1, b1 and b2: 5 + 3 = 8. p1,
  // p6 and p7 tie at a count of 1, so the checks look at the length and the last source rather
  // than at the exact order.
  auto full = p.suggest("Main");
  ASSERT_EQ(full.size(), 8u);
  EXPECT_EQ(full[7].rfind("crm:", 0), 0u);
  // The targets were not cleared since the first call, so 2 means one request for each call: a
  // full local list does not save the request.
  EXPECT_EQ(p.google.targets().size(), 2u);

  // Offline: the local suggestions alone, and no error.
  p.google.script(kAutocomplete, 200, "{}", 0, true);
  EXPECT_EQ(p.suggest("Main").size(), 8u);
  p.google.script(kAutocomplete, 200, "not json");
  EXPECT_EQ(p.suggest("Main").size(), 8u);
}

TEST(PlacesAutocomplete, ShortInputsStayLocalAndLongerOnesAreSentEncoded) {
  Places p;
  p.google.script(kAutocomplete, 200, R"({"predictions":[]})");
  // The limit counts bytes, not characters. "Ma" and the accented letter are two bytes each and
  // send nothing, while the single character E4 B8 AD is three bytes and is sent. In the last case
  // the leading space is kept as %20, and the plus becomes %2B because a bare plus in a query can
  // be read as a space.
  struct Case {
    std::string input;
    std::string target;  // empty: no request
  } cases[] = {{"M", ""},
               {"Ma", ""},
               {"\xC3\xA9", ""},  // one accented letter: two bytes
               {"\xE4\xB8\xAD", kAutocomplete + "?input=%E4%B8%AD&types=address&key=test-places-key"},
               {" 5 Main+", kAutocomplete + "?input=%205%20Main%2B&types=address&key=test-places-key"}};
  for (const auto& c : cases) {
    // Clearing first makes the targets checked below those of this case alone. Nothing is stored
    // in this database and the scripted reply has no predictions, so the suggestions are empty
    // whether or not a request was made.
    p.google.clear();
    p.google.script(kAutocomplete, 200, R"({"predictions":[]})");
    EXPECT_EQ(p.suggest(c.input), std::vector<std::string>{}) << c.input;
    EXPECT_EQ(p.google.targets(), c.target.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.target})
        << c.input;
  }
  auto missing = p.call("places_autocomplete", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find("input"), std::string::npos);
}

TEST(PlacesDetails, FetchedOnceThenAnsweredFromTheCacheAndCounted) {
  Places p;
  // The long and short names differ so that a mix-up shows. The state is taken from the short
  // name, "IL"; street, city, postal code and country come from the long ones, which is why the
  // "x" of the postal code must not appear. Springfield is found although "locality" is one of two
  // types.
  p.google.script(kDetails, 200,
                  R"({"result":{"address_components":[)"
                  R"({"types":["street_number"],"long_name":"12","short_name":"12"},)"
                  R"({"types":["route"],"long_name":"Main Street","short_name":"Main St"},)"
                  R"({"types":["locality","political"],"long_name":"Springfield","short_name":"Spr"},)"
                  R"({"types":["administrative_area_level_1"],"long_name":"Illinois","short_name":"IL"},)"
                  R"({"types":["postal_code"],"long_name":"62701","short_name":"x"},)"
                  R"({"types":["country"],"long_name":"United States","short_name":"US"}]}})");
  const json expected = {{"street", "12 Main Street"},
                         {"city", "Springfield"},
                         {"state", "IL"},
                         {"postal_code", "62701"},
                         {"country", "United States"}};
  // Round 1 fetches the place and stores it with a count of 1; rounds 2 and 3 find the row and
  // raise the count to 2 and 3. The answer must be the same by either route.
  for (int round = 1; round <= 3; ++round) {
    auto answer = p.call("places_details", {{"placeId", "ChIJ/x y"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.json(), expected);
    EXPECT_EQ(
        testing::text_rows(p.db.conn(),
                           "SELECT description, used_count FROM address_cache WHERE place_id = 'ChIJ/x y'"),
        std::vector<std::string>{"12 Main Street, Springfield, IL 62701, United States|" + std::to_string(round)});
  }
  // Three rounds leave one target. The slash and space of the id are escaped as %2F and %20, so
  // they cannot alter the query.
  EXPECT_EQ(p.google.targets(), std::vector<std::string>{
                                    kDetails + "?place_id=ChIJ%2Fx%20y&fields=address_components&key=test-places-key"});
  // The fetched place now leads the completion.
  EXPECT_EQ(p.suggest("Springfield").front(), "cache:ChIJ/x y:12 Main Street, Springfield, IL 62701, United States");

  // A cached row with a null part answers an empty text, and nothing is fetched.
  p.exec("INSERT INTO address_cache (id, place_id, description, street, city) VALUES ('c2', 'p2', 'd', 'S', 'C')");
  // Compared as text, not as parsed JSON, so the order of the keys is fixed as well as the empty
  // strings that stand for the unset columns.
  auto cached = p.call("places_details", {{"placeId", "p2"}});
  EXPECT_EQ(cached.text, R"({"street":"S","city":"C","state":"","postal_code":"","country":""})");
  auto targets = p.google.targets();
  // The completion above asks the autocomplete address, so only targets that begin with the
  // details path are counted. The one found is from round 1; p2 added none.
  EXPECT_EQ(
      std::count_if(targets.begin(), targets.end(), [&](const std::string& t) { return t.rfind(kDetails, 0) == 0; }),
      1);
}

TEST(PlacesDetails, FailuresNeverNameTheKey) {
  Places p;
  // A 200 reply without a list of components is an error of its own, even when the field exists
  // but is an object. For other statuses the message quotes error_message when the body is JSON
  // that has one, as with 403, and otherwise the body itself, as with "<html>".
  struct Case {
    int status;
    bool drop;
    std::string body;
    std::string error;
  } cases[] = {{200, false, R"({"status":"INVALID_REQUEST"})", "No address components"},
               {200, false, R"({"result":{"address_components":{}}})", "No address components"},
               {400, false, "<html>", "Places API error: HTTP 400: <html>"},
               {403, false, R"({"error_message":"This API key is not authorized","status":"REQUEST_DENIED"})",
                "Places API error: HTTP 403: This API key is not authorized"},
               {200, true, "{}", "Network: error sending request"}};
  for (const auto& c : cases) {
    p.google.script(kDetails, c.status, c.body, 0, c.drop);
    auto answer = p.call("places_details", {{"placeId", ""}});
    // A failed transfer also carries libcurl's cause after the text; none of it names the key.
    EXPECT_EQ(answer.text.substr(0, c.error.size()), c.error);
    EXPECT_EQ(answer.text.find("key="), std::string::npos) << answer.text;
  }
  // A failed lookup leaves no row behind, so a later call cannot be answered from a half-filled
  // cache entry.
  EXPECT_EQ(testing::text_rows(p.db.conn(), "SELECT count(*) FROM address_cache"), std::vector<std::string>{"0"});
  setenv("DORVANE_PLACES_BASE_URL", "http://places.example.com/maps/api/place", 1);
  EXPECT_EQ(p.call("places_details", {{"placeId", "x"}}).text, "Network: Places address refused: https required");
}

TEST(PlacesDetails, AddressPartsFollowTheComponentRules) {
  auto component = [](std::vector<std::string> types, std::string long_name, std::string short_name = "") {
    return json{{"types", types}, {"long_name", long_name}, {"short_name", short_name}};
  };
  // A locality always writes the city; a sublocality fills it only while it is empty. So Sub then
  // Town gives Town, Town then Sub stays Town, an empty locality then Sub gives Sub, and Town
  // followed by an empty locality ends empty. An empty component list is a valid reply with blank
  // parts. In the last case a numeric long_name adds no text, and a "types" that is a plain string
  // instead of a list is not matched.
  struct Case {
    const char* name;
    json components;
    std::string street, city, state;
  } cases[] = {
      {"route alone", {component({"route"}, "Main Street")}, "Main Street", "", ""},
      {"number alone", {component({"street_number"}, "12")}, "12", "", ""},
      {"neither", json::array(), "", "", ""},
      {"sublocality before locality",
       {component({"sublocality_level_1"}, "Sub"), component({"locality"}, "Town")},
       "",
       "Town",
       ""},
      {"sublocality alone", {component({"sublocality_level_1"}, "Sub")}, "", "Sub", ""},
      {"sublocality after a locality",
       {component({"locality"}, "Town"), component({"sublocality_level_1"}, "Sub")},
       "",
       "Town",
       ""},
      {"sublocality after an empty locality",
       {component({"locality"}, ""), component({"sublocality_level_1"}, "Sub")},
       "",
       "Sub",
       ""},
      {"later overwrites, even empty", {component({"locality"}, "Town"), component({"locality"}, "")}, "", "", ""},
      {"state is the short name", {component({"administrative_area_level_1"}, "California", "CA")}, "", "", "CA"},
      {"no texts",
       {json{{"types", {"locality"}}, {"long_name", 5}}, json{{"types", "locality"}, {"long_name", "X"}}},
       "",
       "",
       ""},
  };
  for (const auto& c : cases) {
    // Wraps the components in the shape of a details reply and calls the parser directly, without
    // a request or the cache. The check on ok() must stop the test, since the lines after it read
    // through the result.
    auto address = place_address_from_reply({{"result", {{"address_components", c.components}}}});
    ASSERT_TRUE(address.ok()) << c.name;
    EXPECT_EQ(address->street, c.street) << c.name;
    EXPECT_EQ(address->city, c.city) << c.name;
    EXPECT_EQ(address->state, c.state) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
