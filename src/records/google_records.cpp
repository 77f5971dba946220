/*
 * Turns parsed Gmail and Calendar replies into the flat records the web application receives. Each
 * conversion fills a fresh record and replaces most absent values with fallback text, so a sparse
 * reply still gives a usable record. Small helpers look up mail headers and choose the text of a
 * time.
 */
#include "records/google_records.h"

#include <algorithm>
#include <string_view>

namespace dorvane {

using google::CalEvent;
using google::EventTime;
using google::Header;
using google::Message;
using google::Thread;

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Folding only A to Z keeps the result independent of the locale and leaves the bytes of UTF-8
  // text unchanged.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string header_value(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& header : headers)
    if (same_ignoring_ascii_case(header.name, name)) return header.value;
  return "";
}

std::string event_time_text(const std::optional<EventTime>& time) {
  if (!time) return "";
  if (time->date_time) return *time->date_time;
  return time->date.value_or("");
}

}  // namespace

GmailThread gmail_thread_from_reply(const Thread& thread) {
  GmailThread out;
  out.id = thread.id;
  out.snippet = thread.snippet.value_or("");
  // The id and snippet are already set, so a thread without messages still returns them.
  if (!thread.messages || thread.messages->empty()) return out;
  const Message& first = thread.messages->front();
  if (first.payload && first.payload->headers) {
    const auto& headers = *first.payload->headers;
    out.subject = header_value(headers, "subject");
    out.from = header_value(headers, "from");
    out.date = header_value(headers, "date");
  }
  if (first.label_ids) {
    const auto& labels = *first.label_ids;
    out.unread = std::find(labels.begin(), labels.end(), "UNREAD") != labels.end();
  }
  return out;
}

GcalEvent gcal_event_from_reply(const CalEvent& event) {
  GcalEvent out;
  out.id = event.id.value_or("");
  // Only an absent title gets the fallback; one sent as empty text stays empty.
  out.summary = event.summary.value_or("(No title)");
  out.start = event_time_text(event.start);
  out.end = event_time_text(event.end);
  out.location = event.location;
  out.description = event.description;
  out.html_link = event.html_link;
  return out;
}

}  // namespace dorvane
