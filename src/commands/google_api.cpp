// Commands that read the connected account's Gmail threads and primary calendar.
#include "commands/google_api.h"

#include <ctime>

#include "commands/dispatcher.h"
#include "commands/google_auth.h"
#include "platform/http_client.h"
#include "platform/settings.h"
#include "records/google_records.h"
#include "records/reply_reader.h"

namespace dorvane {

namespace {

// Shared by both readers, so each request carries the same bearer header and service name. The url
// is taken by value and moved in; callers must have percent-encoded its parts already, since
// nothing is escaped here.
HttpRequest bearer_get(std::string url, const std::string& access_token) {
  HttpRequest request;
  request.url = std::move(url);
  request.service = "Google";
  request.headers = {"Authorization: Bearer " + access_token};
  return request;
}

// Works in two steps: one request lists thread ids, then one request per id fetches that thread's
// Subject, From and Date headers. A transport error or an undecodable reply at either step fails
// the whole call, and the threads collected so far are dropped.
Result<std::vector<GmailThread>> gmail_list_threads(CryptoDbState keys, std::optional<std::string> contact_email,
                                                    std::optional<uint32_t> max_results) {
  auto token = get_google_access_token(keys);
  if (!token) return token.take_error();
  // The same n goes into the list query and limits the loop below. With 0 the list is still
  // requested, but no thread is fetched.
  const uint32_t n = max_results.value_or(20);
  const std::string base = setting("google_api_base_url") + "/gmail/v1/users/me/threads";
  HttpClient http;  // one connection for the list and its threads

  auto list_reply = http.send(bearer_get(
      base + "?maxResults=" + std::to_string(n) + "&q=" + percent_encode(gmail_search_expression(contact_email)),
      *token));
  if (!list_reply) return list_reply.take_error();
  if (!list_reply->success()) return fail("Gmail API error: " + reply_error_text(*list_reply));
  auto list = read_reply<google::ThreadList>(list_reply->body);
  if (!list) return fail(kDecodeError);

  std::vector<GmailThread> threads;
  // A reply without a thread list is a search with no hits, so the result is an empty vector and
  // not an error.
  if (!list->threads) return threads;
  std::size_t taken = 0;
  for (const auto& ref : *list->threads) {
    // Caps the follow-up requests even if the reply lists more ids than asked for. With n = 2 the
    // counter reads 0 and 1 for the first two ids, and the third finds 2 >= 2 and stops. Threads
    // skipped below count too, so fewer than n may come back.
    if (taken++ >= n) break;
    // The id comes from Google's reply: encoded as one path segment, it cannot reach another path.
    auto reply = http.send(bearer_get(base + "/" + percent_encode(ref.id) +
                                          "?format=metadata&metadataHeaders=Subject&metadataHeaders=From"
                                          "&metadataHeaders=Date",
                                      *token));
    if (!reply) return reply.take_error();
    if (!reply->success()) continue;  // a thread Google will not show is left out
    auto thread = read_reply<google::Thread>(reply->body);
    if (!thread) return fail(kDecodeError);
    threads.push_back(gmail_thread_from_reply(*thread));
  }
  return threads;
}

Result<std::vector<GcalEvent>> gcal_list_events(CryptoDbState keys, std::optional<std::string> time_min,
                                                std::optional<std::string> time_max,
                                                std::optional<uint32_t> max_results) {
  auto token = get_google_access_token(keys);
  if (!token) return token.take_error();
  // Default lower bound: without time_min only events from now on are listed. The text ends in
  // "+00:00", and a bare "+" in a query string can be read as a space, hence the percent-encoding
  // below.
  const std::string now_text = rfc3339_utc(std::chrono::system_clock::now());
  // singleEvents=true expands recurring events into their instances; the Calendar API accepts
  // orderBy=startTime only together with it, so the two must stay paired.
  std::string url = setting("google_api_base_url") +
                    "/calendar/v3/calendars/primary/events?timeMin=" + percent_encode(time_min.value_or(now_text)) +
                    "&maxResults=" + std::to_string(max_results.value_or(50)) + "&singleEvents=true&orderBy=startTime";
  if (time_max) url += "&timeMax=" + percent_encode(*time_max);
  HttpClient http;
  auto reply = http.send(bearer_get(std::move(url), *token));
  if (!reply) return reply.take_error();
  if (!reply->success()) return fail("Calendar API error: " + reply_error_text(*reply));
  auto list = read_reply<google::EventList>(reply->body);
  if (!list) return fail(kDecodeError);
  std::vector<GcalEvent> events;
  // As with threads, a reply without items gives an empty list.
  if (list->items)
    for (const auto& item : *list->items) events.push_back(gcal_event_from_reply(item));
  return events;
}

}  // namespace

std::string gmail_search_expression(const std::optional<std::string>& contact_email) {
  if (!contact_email) return "";
  std::string address;
  for (char c : *contact_email)
    if (c != '"') address.push_back(c);
  return "from:\"" + address + "\" OR to:\"" + address + "\"";
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds down even before 1970, so the remainder is never negative. Half a second before
  // the epoch becomes second -1 plus 500000000 ns and prints as 23:59:59.500.
  auto seconds = floor<std::chrono::seconds>(when);
  auto nanos = duration_cast<nanoseconds>(when - seconds).count();
  std::time_t t = system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (nanos != 0) {
    char fraction[32];
    // Picks the shortest of the three widths that loses nothing: 120000000 ns gives ".120",
    // 1500000 ns gives ".001500" and 1 ns gives ".000000001". The zero padding keeps the leading
    // zeros that carry the value.
    if (nanos % 1'000'000 == 0)
      std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    out += fraction;
  }
  return out + "+00:00";
}

void register_google_api_commands(CommandTable& table) {
  // The names in braces stand in the order of the function's parameters, so a parameter added or
  // moved there needs the same change here.
  table.add(make_command<&gmail_list_threads>("gmail_list_threads", Mode::Worker,
                                              {"cryptoDb", "contactEmail", "maxResults"}));
  table.add(make_command<&gcal_list_events>("gcal_list_events", Mode::Worker,
                                            {"cryptoDb", "timeMin", "timeMax", "maxResults"}));
}

}  // namespace dorvane
