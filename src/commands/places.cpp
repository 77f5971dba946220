// Commands of address completion and place details.
#include "commands/places.h"

#include <set>

#include "commands/dispatcher.h"
#include "db/statement.h"
#include "platform/http_client.h"
#include "platform/settings.h"
#include "platform/util.h"

namespace dorvane {

namespace {

// The two local queries give up to 5 rows each, so 10 local suggestions are possible; the cut to
// this number then drops 2 of them and leaves no room for Google's.
constexpr std::size_t kMaxSuggestions = 8;

constexpr const char* kCacheSuggestions =
    "SELECT place_id, description FROM address_cache WHERE description LIKE ?1 ORDER BY used_count DESC LIMIT 5";
// The LIMIT applies to the union of both tables, not to each. Joining with || gives NULL when one
// part is NULL, and LIKE does not match NULL, so an address with a NULL part is left out. The id
// is in each row, so UNION keeps the same address twice when it is stored under two ids.
constexpr const char* kStoredAddressSuggestions =
    "SELECT id, street || ', ' || city || ', ' || state || ' ' || postal_code || ', ' || country as full_addr\n"
    "             FROM contact_addresses WHERE full_addr LIKE ?1\n"
    "             UNION\n"
    "             SELECT id, street || ', ' || city || ', ' || state || ' ' || postal_code || ', ' || country as "
    "full_addr\n"
    "             FROM company_addresses WHERE full_addr LIKE ?1\n"
    "             LIMIT 5";

// Rows of two text columns as suggestions; a row whose columns are not both texts is left out.
Result<std::vector<PlaceSuggestion>> text_pairs(Connection& conn, const char* sql, const std::string& pattern,
                                                const char* source) {
  Statement stmt(conn, sql);
  if (!stmt.prepared()) return fail(stmt.prepare_error());
  if (auto s = stmt.bind_all(pattern); !s) return s.take_error();
  std::vector<PlaceSuggestion> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.take_error();
    if (!*row) break;
    PlaceSuggestion s;
    s.source = source;
    if (read_column(stmt.get(), 0, s.place_id) || read_column(stmt.get(), 1, s.description)) continue;
    out.push_back(std::move(s));
  }
  return out;
}

// The request's address holds the API key, so no failure text names it.
HttpRequest places_request(const std::string& endpoint, const std::string& query) {
  // query is joined as it stands: callers must percent-encode the values they put into it, or an &
  // in an address would start a new parameter.
  HttpRequest request;
  request.url = setting("places_base_url") + endpoint + "?" + query + "&key=" + setting("places_api_key");
  request.service = "Places";
  request.url_in_errors = false;
  return request;
}

Result<Json> places_get(const HttpRequest& request) {
  HttpClient http;
  auto reply = http.send(request);
  if (!reply) return fail("Network: " + reply.error());
  if (!reply->success()) return fail("Places API error: " + reply_error_text(*reply));
  auto body = parse_json(reply->body);
  if (!body) return fail(kDecodeError);
  return *body;
}

Result<std::vector<PlaceSuggestion>> fetch_place_predictions(const std::string& input) {
  auto reply = places_get(places_request("/autocomplete/json", "input=" + percent_encode(input) + "&types=address"));
  if (!reply) return reply.take_error();
  std::vector<PlaceSuggestion> out;
  // find gives end() on a JSON value that is not an object, so it may come before the is_object
  // test. A reply without a predictions array counts as no suggestions, not as a failure.
  auto predictions = reply->find("predictions");
  if (!reply->is_object() || predictions == reply->end() || !predictions->is_array()) return out;
  for (const auto& p : *predictions) {
    if (!p.is_object()) continue;
    auto id = p.find("place_id");
    auto description = p.find("description");
    if (id == p.end() || description == p.end() || !id->is_string() || !description->is_string()) continue;
    out.push_back({id->get<std::string>(), description->get<std::string>(), "google"});
  }
  return out;
}

// The length is counted in bytes: under 2 gives nothing, 2 searches only the database, 3 or more
// also asks Google. A failing local query fails the whole command.
Result<std::vector<PlaceSuggestion>> places_autocomplete(DbState db, std::string input) {
  if (input.size() < 2) return std::vector<PlaceSuggestion>{};
  std::vector<PlaceSuggestion> local;
  {
    // The guard lives only in this block, so the database is unlocked before the HTTP request
    // starts and other commands need not wait for the network.
    auto guard = lock_db(db);
    if (!guard) return guard.take_error();
    const std::string pattern = "%" + input + "%";
    auto cached = text_pairs(guard->conn(), kCacheSuggestions, pattern, "cache");
    if (!cached) return cached.take_error();
    auto stored = text_pairs(guard->conn(), kStoredAddressSuggestions, pattern, "crm");
    if (!stored) return stored.take_error();
    local = std::move(*cached);
    for (auto& s : *stored)
      if (s.description.size() >= 6 && s.description.find("null") == std::string::npos) local.push_back(std::move(s));
  }
  std::vector<PlaceSuggestion> from_google;
  if (input.size() >= 3) {
    // Offline or refused: the local suggestions alone.
    if (auto fetched = fetch_place_predictions(input)) from_google = std::move(*fetched);
  }
  return merge_suggestions(std::move(local), from_google);
}

Result<PlaceAddress> fetch_place_address(const std::string& place_id) {
  auto reply = places_get(
      places_request("/details/json", "place_id=" + percent_encode(place_id) + "&fields=address_components"));
  if (!reply) return reply.take_error();
  return place_address_from_reply(*reply);
}

// Answers from the cache when place_id is there; otherwise it asks Google with the database
// unlocked, then locks again to store the address.
Result<PlaceAddress> places_details(DbState db, std::string place_id) {
  {
    auto guard = lock_db(db);
    if (!guard) return guard.take_error();
    using Row = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>, std::optional<std::string>>;
    auto row = query_optional<Row>(guard->conn(),
                                   "SELECT street, city, state, postal_code, country FROM address_cache "
                                   "WHERE place_id = ?1",
                                   place_id);
    // A failed cache read is treated like a miss and leads to the request. The result of the
    // counter update is ignored, since the counter only affects the order of later suggestions.
    if (row && *row) {
      (void)execute(guard->conn(), "UPDATE address_cache SET used_count = used_count + 1 WHERE place_id = ?1",
                    place_id);
      auto& [street, city, state, postal_code, country] = **row;
      return PlaceAddress{street.value_or(""), city.value_or(""), state.value_or(""), postal_code.value_or(""),
                          country.value_or("")};
    }
  }
  auto address = fetch_place_address(place_id);
  if (!address) return address.take_error();
  auto guard = lock_db(db);
  if (!guard) return guard.take_error();
  // This is the text later suggestions are matched against, for example 12 Main St, Austin, TX
  // 78701, United States. The insert names no used_count, so that takes the column's default, and
  // its result is dropped so that a failed store still returns the address.
  const std::string description = fill(
      "{}, {}, {} {}, {}", {address->street, address->city, address->state, address->postal_code, address->country});
  (void)execute(guard->conn(),
                "INSERT OR REPLACE INTO address_cache (id, place_id, description, street, city, state, postal_code, "
                "country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                new_uuid(), place_id, description, address->street, address->city, address->state, address->postal_code,
                address->country);
  return *address;
}

std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// seen holds only local descriptions and is not extended in the loop, so two Google entries with
// the same text both stay. With 6 local and 5 Google entries, one of them a repeat of a local one,
// 10 remain and the last 2 are cut.
std::vector<PlaceSuggestion> merge_suggestions(std::vector<PlaceSuggestion> local,
                                               const std::vector<PlaceSuggestion>& from_google) {
  std::set<std::string> seen;
  for (const auto& s : local) seen.insert(s.description);
  for (const auto& s : from_google)
    if (!seen.count(s.description)) local.push_back(s);
  if (local.size() > kMaxSuggestions) local.resize(kMaxSuggestions);
  return local;
}

// An empty components array succeeds with five empty parts; only a missing one or one of another
// type fails.
Result<PlaceAddress> place_address_from_reply(const Json& reply) {
  const Json* components = nullptr;
  if (reply.is_object()) {
    auto result = reply.find("result");
    if (result != reply.end() && result->is_object()) {
      auto list = result->find("address_components");
      if (list != result->end() && list->is_array()) components = &*list;
    }
  }
  if (components == nullptr) return fail("No address components");
  std::string number, route;
  PlaceAddress out;
  for (const auto& component : *components) {
    if (!component.is_object()) continue;
    std::set<std::string> types;
    if (auto t = component.find("types"); t != component.end() && t->is_array())
      for (const auto& type : *t)
        if (type.is_string()) types.insert(type.get<std::string>());
    const std::string long_name = text_member(component, "long_name");
    const std::string short_name = text_member(component, "short_name");
    if (types.count("street_number")) number = long_name;
    if (types.count("route")) route = long_name;
    if (types.count("locality")) out.city = long_name;
    // A named locality wins in either order: it overwrites a sublocality seen earlier, and a later
    // sublocality finds city filled. Brooklyn followed by the locality New York gives New York;
    // Brooklyn alone stays.
    if (types.count("sublocality_level_1") && out.city.empty()) out.city = long_name;
    if (types.count("administrative_area_level_1")) out.state = short_name;
    if (types.count("postal_code")) out.postal_code = long_name;
    if (types.count("country")) out.country = long_name;
  }
  // 12 and Main St give 12 Main St; when one of them is empty, the other stands without a stray
  // space.
  out.street = number.empty() ? route : route.empty() ? number : number + " " + route;
  return out;
}

void register_places_commands(CommandTable& table) {
  table.add(make_command<&places_autocomplete>("places_autocomplete", Mode::Worker, {"db", "input"}));
  table.add(make_command<&places_details>("places_details", Mode::Worker, {"db", "placeId"}));
}

}  // namespace dorvane
