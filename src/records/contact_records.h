// Records of contacts, companies, their child records, the global search and the CSV import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dorvane {

// --- arguments ---------------------------------------------------------------------------------

struct ContactInput {
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> job_title;
  std::optional<std::string> city;
};
// Every field is text, optional or not, so record_values treats each as a column: an absent city
// is logged as null unless the caller skips it.
DORVANE_RECORD(ContactInput, first_name, last_name, email, phone, job_title, city);

struct CompanyInput {
  std::string name;
  std::optional<std::string> domain;
  std::optional<std::string> industry;
  std::optional<std::string> size;
  std::optional<std::string> address;
  std::optional<std::string> city;
  std::optional<std::string> website;
  std::optional<std::string> description;
  std::optional<std::string> manager_contact_id;
};
DORVANE_RECORD(CompanyInput, name, domain, industry, size, address, city, website, description, manager_contact_id);

// The child inputs list `id` first and then the value columns in table order, each under its
// column's name; the child-list engine relies on that.
struct PhoneInput {
  std::optional<std::string> id;
  std::string phone_number;
  // This and the next two fields may be absent, but Phone holds them as plain values, so each
  // needs a definite value by the time the row is read back.
  std::optional<std::string> country_code;
  std::optional<std::string> phone_type;
  std::optional<bool> is_primary;
};
// The id counts as a column value too: record_values writes it, as null when absent, unless the
// caller names it in `skip`.
DORVANE_RECORD(PhoneInput, id, phone_number, country_code, phone_type, is_primary);

struct EmailInput {
  std::optional<std::string> id;
  std::string email;
  std::optional<std::string> email_type;
  std::optional<bool> is_primary;
};
DORVANE_RECORD(EmailInput, id, email, email_type, is_primary);

// The one child input without is_primary, so code shared by the four child kinds cannot assume
// that field.
struct SocialInput {
  std::optional<std::string> id;
  std::string platform;
  std::string url;
};
DORVANE_RECORD(SocialInput, id, platform, url);

// Every field is optional, so an entry without a single value still fits this type; of the value
// columns, only address_type and is_primary become mandatory in Address.
struct AddressInput {
  std::optional<std::string> id;
  std::optional<std::string> address_type;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<bool> is_primary;
};
DORVANE_RECORD(AddressInput, id, address_type, street, city, state, postal_code, country, is_primary);

struct CsvColumnMapping {
  // The record sets no upper bound. CsvReader does not make rows equally long: after the header
  // a,b,c the line x,y gives two fields, so a column number that fits the header can lie past the
  // end of a row.
  uint64_t csv_column = 0;
  std::string crm_field;
};
DORVANE_RECORD(CsvColumnMapping, csv_column, crm_field);

// --- results -----------------------------------------------------------------------------------

// Child results: `id`, then the value columns in table order (the row reader takes columns by
// position in that order).
struct Phone {
  std::string id;
  std::string phone_number;
  std::string country_code;
  std::string phone_type;
  bool is_primary = false;
};
// With columns taken by position, is_primary is column 4 counting from 0. Swapping two text fields
// here without the query would raise no type error and would put values under the wrong keys.
DORVANE_RECORD(Phone, id, phone_number, country_code, phone_type, is_primary);

struct Email {
  std::string id;
  std::string email;
  std::string email_type;
  bool is_primary = false;
};
DORVANE_RECORD(Email, id, email, email_type, is_primary);

struct Social {
  std::string id;
  std::string platform;
  std::string url;
};
DORVANE_RECORD(Social, id, platform, url);

// The five location parts stay nullable in the result.
struct Address {
  std::string id;
  std::string address_type;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  bool is_primary = false;
};
DORVANE_RECORD(Address, id, address_type, street, city, state, postal_code, country, is_primary);

struct Contact {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> job_title;
  std::optional<std::string> city;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  // Separate from `phone` and `email` above, which mirror ContactInput; nothing in the record
  // makes the two sets agree.
  std::optional<std::string> primary_phone;
  std::optional<std::string> primary_phone_code;
  std::optional<std::string> primary_email;
  // Optional, so a count that was not supplied stays distinct from a count of 0.
  std::optional<int64_t> social_count;
  std::optional<std::string> company_name;
};
DORVANE_RECORD(Contact, id, first_name, last_name, email, phone, job_title, city, created_by, created_at, updated_at,
               primary_phone, primary_phone_code, primary_email, social_count, company_name);

struct Company {
  std::string id;
  std::string name;
  std::optional<std::string> domain;
  std::optional<std::string> industry;
  std::optional<std::string> size;
  std::optional<std::string> address;
  std::optional<std::string> city;
  std::optional<std::string> website;
  std::optional<std::string> description;
  std::optional<std::string> manager_contact_id;
  // Has no counterpart in CompanyInput, which sets the manager by id alone.
  std::optional<std::string> manager_name;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};
DORVANE_RECORD(Company, id, name, domain, industry, size, address, city, website, description, manager_contact_id,
               manager_name, created_by, created_at, updated_at);

// The four child lists of one owner, as the full list views attach them.
struct ChildLists {
  std::vector<Phone> phones;
  std::vector<Email> emails;
  std::vector<Social> socials;
  std::vector<Address> addresses;
};
DORVANE_RECORD(ChildLists, phones, emails, socials, addresses);

// Written flat: the owner's keys, then its four lists (each always an array).
struct ContactFull : Contact, ChildLists {};
// Flat writing needs the two bases to share no key: the lists are `phones` and `emails`, beside
// the contact's own `phone` and `email`. A field added to either base must keep clear of the
// other's names.
DORVANE_RECORD_EXTENDS(ContactFull, Contact, ChildLists);

// As ChildLists is a base and not a member, code that takes a ChildLists reference can fill the
// lists of a ContactFull and a CompanyFull alike. The company's single `address` text stays apart
// from `addresses`.
struct CompanyFull : Company, ChildLists {};
DORVANE_RECORD_EXTENDS(CompanyFull, Company, ChildLists);

struct SearchResult {
  std::string entity_type;
  std::string entity_id;
  std::string title;
  std::string snippet;
};
DORVANE_RECORD(SearchResult, entity_type, entity_id, title, snippet);

// total_rows is a number of its own and need not equal the size of sample_rows. Rows read by
// CsvReader keep the length of their line, so a sample row can be shorter or longer than headers.
struct CsvPreview {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> sample_rows;
  uint64_t total_rows = 0;
};
DORVANE_RECORD(CsvPreview, headers, sample_rows, total_rows);

// The counters start at zero, ready to be incremented. Nothing ties skipped to the number of error
// texts, so neither can be derived from the other.
struct CsvImportResult {
  uint64_t imported = 0;
  uint64_t skipped = 0;
  std::vector<std::string> errors;
};
DORVANE_RECORD(CsvImportResult, imported, skipped, errors);

}  // namespace dorvane
