// Records of the Google connection, Gmail, Google Calendar and address completion: the answers
// written to the web application (with to_json_text, json_writer.h) and the replies read from
// Google (with read_reply<T>, reply_reader.h; the caller puts its own prefix before a failure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dorvane {

// --- answers --------------------------------------------------------------------------------

// Answer of google_auth_status.
struct GoogleAuthStatus {
  bool connected = false;  // an access token is stored
  std::optional<std::string> email;
};
DORVANE_RECORD(GoogleAuthStatus, connected, email);

// Answer of google_auth_start after a successful sign-in.
struct GoogleTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;  // absent when the token reply had none
  int64_t expires_at = 0;                    // Unix seconds of the exchange plus the token's lifetime
  std::optional<std::string> email;          // absent when the userinfo reply could not be read
};
DORVANE_RECORD(GoogleTokens, access_token, refresh_token, expires_at, email);

// One Gmail conversation of a contact's mail list; texts are empty where Google gave nothing.
struct GmailThread {
  std::string id;
  std::string subject;
  std::string snippet;
  std::string from;
  std::string date;
  bool unread = false;
};
DORVANE_RECORD(GmailThread, id, subject, snippet, from, date, unread);

// One event of the primary Google calendar.
struct GcalEvent {
  std::string id;
  std::string summary;
  std::string start;  // date-time text, else date text (all-day events), else empty
  std::string end;
  std::optional<std::string> location;
  std::optional<std::string> description;
  std::optional<std::string> html_link;
};
DORVANE_RECORD(GcalEvent, id, summary, start, end, location, description, html_link);

// One address suggestion; source is "cache", "crm" or "google".
struct PlaceSuggestion {
  std::string place_id;
  std::string description;
  std::string source;
};
DORVANE_RECORD(PlaceSuggestion, place_id, description, source);

// Answer of places_details; every component is a text, empty when unknown.
struct PlaceAddress {
  std::string street;
  std::string city;
  std::string state;
  std::string postal_code;
  std::string country;
};
DORVANE_RECORD(PlaceAddress, street, city, state, postal_code, country);

// --- replies read from Google -----------------------------------------------------------
// In a namespace of their own: their names are Google's, and as general as Thread or Header.
namespace google {

// The token endpoint's reply to the code exchange.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  int64_t expires_in = 0;  // seconds from now
};

// The token endpoint's reply to a renewal (a refresh_token key in it is skipped).
struct RefreshResponse {
  std::string access_token;
  int64_t expires_in = 0;
};

// The userinfo endpoint's reply.
struct UserInfo {
  std::string email;
};

// Gmail: the thread list (absent and null both mean no threads) and one thread's details
// (metadata format). Google spells its keys in lower camel case: label_ids is "labelIds".
struct ThreadRef {
  std::string id;
};
struct ThreadList {
  std::optional<std::vector<ThreadRef>> threads;
};
struct Header {
  std::string name;  // as Google writes it; compared ignoring ASCII case
  std::string value;
};
struct Payload {
  std::optional<std::vector<Header>> headers;
};
struct Message {
  std::optional<std::vector<std::string>> label_ids;
  std::optional<Payload> payload;
};
struct Thread {
  std::string id;
  std::optional<std::string> snippet;
  std::optional<std::vector<Message>> messages;
};

// Calendar: when an event starts or ends, a date-time ("dateTime") for a timed event or a date
// for an all-day one; an event, every field of which may be missing (the link's key is
// "htmlLink"); the event list (absent and null both mean no events).
struct EventTime {
  std::optional<std::string> date_time;
  std::optional<std::string> date;
};
struct CalEvent {
  std::optional<std::string> id;
  std::optional<std::string> summary;
  std::optional<EventTime> start;
  std::optional<EventTime> end;
  std::optional<std::string> location;
  std::optional<std::string> description;
  std::optional<std::string> html_link;
};
struct EventList {
  std::optional<std::vector<CalEvent>> items;
};

}  // namespace google

DORVANE_NAMED_RECORD(google::TokenResponse, "TokenResponse", access_token, refresh_token, expires_in);
DORVANE_NAMED_RECORD(google::RefreshResponse, "RefreshResponse", access_token, expires_in);
DORVANE_NAMED_RECORD(google::UserInfo, "UserInfo", email);
DORVANE_NAMED_RECORD(google::ThreadRef, "ThreadRef", id);
DORVANE_NAMED_RECORD(google::ThreadList, "ThreadList", threads);
DORVANE_NAMED_RECORD(google::Header, "Header", name, value);
DORVANE_NAMED_RECORD(google::Payload, "Payload", headers);
DORVANE_NAMED_RECORD(google::Thread, "Thread", id, snippet, messages);
DORVANE_NAMED_RECORD(google::EventList, "EventList", items);

template <>
struct RecordTraits<google::Message> {
  static constexpr const char* name = "Message";
  static constexpr auto fields() {
    return std::make_tuple(field("labelIds", &google::Message::label_ids), field("payload", &google::Message::payload));
  }
};
template <>
struct RecordTraits<google::EventTime> {
  static constexpr const char* name = "EventTime";
  static constexpr auto fields() {
    return std::make_tuple(field("dateTime", &google::EventTime::date_time), field("date", &google::EventTime::date));
  }
};
template <>
struct RecordTraits<google::CalEvent> {
  static constexpr const char* name = "CalEvent";
  static constexpr auto fields() {
    using E = google::CalEvent;
    return std::make_tuple(field("id", &E::id), field("summary", &E::summary), field("start", &E::start),
                           field("end", &E::end), field("location", &E::location),
                           field("description", &E::description), field("htmlLink", &E::html_link));
  }
};

// --- from replies to answers ----------------------------------------------------------------

// Subject, sender, date and the unread flag come from the first message only: the first header
// of each name (ASCII case ignored), and the label "UNREAD" written exactly so.
GmailThread gmail_thread_from_reply(const google::Thread& thread);

// Missing texts become empty, a missing title "(No title)"; a time is its date-time, else its date.
GcalEvent gcal_event_from_reply(const google::CalEvent& event);

}  // namespace dorvane
