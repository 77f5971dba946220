// The records of deals, products and invoices: what the web application sends (the *Input
// records, read by the one argument reader) and what the commands answer (written by the one
// JSON writer, and read from rows by position in field order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dorvane {

// --- arguments --------------------------------------------------------------------------------

struct DealInput {
  // The one member without an absent state. The others stay nullopt until given, which differs
  // from zero or empty text: a probability of 0 is a present value, so code asking whether a field
  // was sent must test has_value(), not compare with 0.
  std::string name;
  std::optional<std::string> stage;
  std::optional<double> amount;
  std::optional<std::string> currency;
  std::optional<std::string> close_date;
  std::optional<std::string> company_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> description;
  std::optional<int32_t> probability;
  std::optional<std::string> pipeline_type;
  std::optional<std::string> sub_status;
  std::optional<std::string> source;
  std::optional<std::string> owner_id;
  std::optional<std::string> loss_reason;
  std::optional<std::string> deal_manager_id;
  std::optional<std::string> onboarding_status;
};
// A member's name doubles as its JSON key, so renaming one changes what the web application has to
// send. A new member takes part in reading only once it is listed here too.
DORVANE_RECORD(DealInput, name, stage, amount, currency, close_date, company_id, contact_id, description, probability,
               pipeline_type, sub_status, source, owner_id, loss_reason, deal_manager_id, onboarding_status);

struct ProductInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<double> price;
  std::optional<std::string> currency;
  std::optional<std::string> product_type;
};
DORVANE_RECORD(ProductInput, name, description, price, currency, product_type);

struct InvoiceItemInput {
  std::optional<std::string> id;
  std::string description;
  // InvoiceItem starts at quantity 1, but an absent quantity here stays nullopt; the two defaults
  // are not linked, so the command has to choose.
  std::optional<double> quantity;
  std::optional<double> unit_price;
  std::optional<int32_t> sort_order;
};
DORVANE_RECORD(InvoiceItemInput, id, description, quantity, unit_price, sort_order);

struct InvoiceInput {
  std::optional<std::string> deal_id;
  std::optional<std::string> company_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> status;
  // Of the four figures in Invoice, only this one and tax_rate can be sent; tax_amount and total
  // have no member here, so a command must get them another way.
  std::optional<double> subtotal;
  std::optional<double> tax_rate;
  std::optional<std::string> currency;
  std::optional<std::string> issue_date;
  std::optional<std::string> due_date;
  std::optional<std::string> paid_date;
  std::optional<std::string> notes;
  // Absent and empty differ: an update replaces the lines only when a list is given.
  std::optional<std::vector<InvoiceItemInput>> items;
};
DORVANE_RECORD(InvoiceInput, deal_id, company_id, contact_id, status, subtotal, tax_rate, currency, issue_date,
               due_date, paid_date, notes, items);

// --- results ----------------------------------------------------------------------------------

struct Deal {
  std::string id;
  std::string name;
  std::string stage;
  std::optional<double> amount;
  std::string currency;
  std::optional<std::string> close_date;
  std::optional<std::string> company_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> description;
  std::optional<int32_t> probability;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> pipeline_type;
  std::optional<std::string> sub_status;
  std::optional<std::string> source;
  std::optional<std::string> owner_id;
  std::optional<std::string> loss_reason;
  std::optional<std::string> qualified_at;
  std::optional<std::string> converted_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> deal_manager_id;
  std::optional<std::string> onboarding_status;
  // DealInput has no counterpart to this name or the two after it: a sender picks a company,
  // contact or owner by id alone.
  std::optional<std::string> company_name;
  std::optional<std::string> contact_name;
  std::optional<std::string> owner_name;
};
// A query for this record must select its columns in exactly this order: counted from 0,
// created_by is 10 and owner_name is 25. Many neighbours share a type, so two swapped columns
// could fill the wrong members without a type mismatch. Change this list and its queries together.
DORVANE_RECORD(Deal, id, name, stage, amount, currency, close_date, company_id, contact_id, description, probability,
               created_by, created_at, updated_at, pipeline_type, sub_status, source, owner_id, loss_reason,
               qualified_at, converted_at, closed_at, deal_manager_id, onboarding_status, company_name, contact_name,
               owner_name);

struct PipelineSummary {
  std::string stage;
  int64_t count = 0;
  // Unlike Deal::amount, this has no absent state: a stage whose deals all lack an amount still
  // answers with a number.
  double total_amount = 0;
};
DORVANE_RECORD(PipelineSummary, stage, count, total_amount);

struct Product {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::optional<std::string> description;
  double price = 0;
  std::string currency;
  std::string product_type;
  // A fresh Product is active until this is overwritten; ProductInput has no such member, so a
  // sender cannot switch it through that record.
  bool is_active = true;
  std::string created_at;
};
DORVANE_RECORD(Product, id, workspace_id, name, description, price, currency, product_type, is_active, created_at);

struct Invoice {
  std::string id;
  std::string invoice_number;
  std::optional<std::string> deal_id;
  std::optional<std::string> company_id;
  std::optional<std::string> contact_id;
  std::string status;
  double subtotal = 0;
  double tax_rate = 0;
  // Nothing in the struct ties the figures together: changing subtotal or tax_rate leaves this and
  // total as they were, so whoever changes one sets the rest.
  double tax_amount = 0;
  double total = 0;
  std::string currency;
  std::optional<std::string> issue_date;
  std::optional<std::string> due_date;
  std::optional<std::string> paid_date;
  std::optional<std::string> notes;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deal_name;
  std::optional<std::string> company_name;
  std::optional<std::string> contact_name;
};
// The doubles subtotal, tax_rate, tax_amount and total stand in a row at positions 6 to 9, counted
// from 0, so a column mix-up among them gives wrong figures rather than a type failure. The
// invoice's lines are not in this record; they are InvoiceItem records that carry its invoice_id.
DORVANE_RECORD(Invoice, id, invoice_number, deal_id, company_id, contact_id, status, subtotal, tax_rate, tax_amount,
               total, currency, issue_date, due_date, paid_date, notes, created_by, created_at, updated_at, deal_name,
               company_name, contact_name);

struct InvoiceItem {
  std::string id;
  std::string invoice_id;
  std::string description;
  double quantity = 1;
  double unit_price = 0;
  // Held, not computed: with quantity 3 and unit_price 20 this is still 0 until it is assigned.
  double amount = 0;
  int32_t sort_order = 0;
};
DORVANE_RECORD(InvoiceItem, id, invoice_id, description, quantity, unit_price, amount, sort_order);

struct InvoiceSettings {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> company_name;
  std::optional<std::string> company_address;
  std::optional<std::string> company_email;
  std::optional<std::string> company_phone;
  std::optional<std::string> company_website;
  std::optional<std::string> logo_data;
  std::optional<std::string> tax_id;
  // Apart from the two ids, only this and default_tax_rate have no absent state; users of the
  // other settings must cope with each one missing.
  std::string default_currency;
  double default_tax_rate = 0;
  std::optional<std::string> payment_instructions;
  std::optional<std::string> bank_name;
  std::optional<std::string> bank_address;
  std::optional<std::string> routing_number;
  std::optional<std::string> account_number;
  std::optional<std::string> account_type;
  std::optional<std::string> swift_bic;
  std::optional<std::string> beneficiary_name;
  std::optional<std::string> beneficiary_address;
  std::optional<std::string> notes_template;
};
DORVANE_RECORD(InvoiceSettings, id, workspace_id, company_name, company_address, company_email, company_phone,
               company_website, logo_data, tax_id, default_currency, default_tax_rate, payment_instructions, bank_name,
               bank_address, routing_number, account_number, account_type, swift_bic, beneficiary_name,
               beneficiary_address, notes_template);

struct CryptoAddress {
  std::string id;
  std::string workspace_id;
  std::string network;
  std::string address;
  std::optional<std::string> label;
  // Nothing in the record keeps this unique, so sorting by it alone leaves the order of equal
  // values open.
  int32_t sort_order = 0;
};
DORVANE_RECORD(CryptoAddress, id, workspace_id, network, address, label, sort_order);

}  // namespace dorvane
