// Deal, pipeline and invoice commands timed beside the same SQL run raw on the same connection:
//   50,000 deals (--size=N): list_deals by amount descending at offset 10,000 (a fifth of them), and
//   get_pipeline_summary;
//   20,000 invoices (two fifths of the deals): get_next_invoice_number; update_invoice re-saving 50
//   items.
// The database is made by the program's set-up step. Each pair is printed with its ratio (command
// time / raw time) at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/deals.h"
#include "commands/invoices.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "platform/util.h"

namespace dorvane {
namespace {

// Times four commands against hand-written SQL on one generated database of deals and invoices.
// main sets the sizes and the folder and registers each command just before its SQL. The first
// benchmark to run builds the shared fixture, and the later ones reuse it and its connection. A
// raw benchmark prepares its statements before the timed loop, then binds and drains them in each
// iteration. The update pair changes the shared data, so its two halves are order-dependent: the
// command leaves the items that the raw half starts by replacing. The reporter pairs the results
// by their name prefixes.
int64_t g_deals = 50000;
int64_t g_invoices = 20000;
std::filesystem::path g_dir;  // the run's folder
constexpr int kItems = 50;

// Takes a plain bool, unlike bench::check, which takes a Status. The message is built before the
// call even on success, which is why callers test ok() before they ask for error().
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// One database for every benchmark of the process.
struct Fixture {
  // Owns the connection. The raw handle below is borrowed from it and is valid as long as this
  // state lives.
  DbState state;
  sqlite3* raw = nullptr;  // the same connection the commands use
  std::string invoice_id;  // the invoice whose 50 items are re-saved

  // The tables are filled through the local connection, which is then moved into the shared
  // Database; the raw handle is taken from its final place after that move.
  Fixture() {
    Connection conn = bench::create_main(g_dir / "dorvane.db");
    fill_tables(conn);
    state = DbState{std::make_shared<Database>(std::move(conn))};
    raw = state.db->conn.handle();
  }

  void fill_tables(Connection& conn) {
    // A fixed seed, so that runs of the same build draw the same stages, amounts and links. The
    // ids come from new_uuid and do not depend on it.
    std::mt19937 rng(42);
    // One transaction for the whole fill; otherwise each of the many thousand inserts would commit
    // by itself.
    check(exec_batch(conn, "BEGIN").ok(), "begin");
    check(execute(conn, "INSERT INTO users (id, username, password_hash, display_name) VALUES ('u1','ann','x','Ann')")
              .ok(),
          "user");
    // A hundred of each, numbered 0 to 99, the same range that a deal's pick is drawn from, so
    // each link finds its row.
    for (int i = 0; i < 100; ++i) {
      auto n = std::to_string(i);
      check(
          execute(conn, "INSERT INTO companies (id, name, created_by) VALUES (?1, ?2, 'u1')", "co" + n, "Company " + n)
              .ok(),
          "company");
      check(execute(conn, "INSERT INTO contacts (id, first_name, last_name, created_by) VALUES (?1, 'First', ?2, 'u1')",
                    "ct" + n, "Last " + n)
                .ok(),
            "contact");
      check(execute(conn, "INSERT INTO team_members (id, display_name) VALUES (?1, ?2)", "tm" + n, "Member " + n).ok(),
            "team member");
    }
    // Both summary benchmarks expect exactly eight groups, so the size of this list and their
    // checks have to change together.
    const char* stages[] = {"new_lead",    "qualification",    "discovery",  "proposal",
                            "negotiation", "opportunity_open", "closed_won", "closed_lost"};
    const char* pipelines[] = {"lead", "opportunity", "deal"};
    std::uniform_real_distribution<double> amount(100, 100000);
    for (int64_t i = 0; i < g_deals; ++i) {
      // One pick links all three: a deal with pick 7 belongs to co7, ct7 and tm7.
      const std::string pick = std::to_string(rng() % 100);
      std::optional<double> value;
      // About one deal in ten keeps no amount and is stored as NULL. SQLite sorts NULL below any
      // number, so these deals come last in the descending list.
      if (rng() % 10 != 0) value = amount(rng);
      check(execute(conn,
                    "INSERT INTO deals (id, name, stage, amount, pipeline_type, company_id, contact_id, owner_id, "
                    "workspace_id, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'u1')",
                    new_uuid(), "Deal " + std::to_string(rng() % 1000000), stages[rng() % 8], value,
                    pipelines[rng() % 3], "co" + pick, "ct" + pick, "tm" + pick, rng() % 2 ? "w1" : "w2")
                .ok(),
            "deal");
    }
    char number[32];
    for (int64_t i = 1; i <= g_invoices; ++i) {
      // Pads to at least four digits: 1 becomes INV-0001 and 20000 becomes INV-20000. From 10000
      // on the numbers grow longer, so their text order is no longer their numeric order.
      std::snprintf(number, sizeof number, "INV-%04lld", static_cast<long long>(i));
      check(execute(conn,
                    "INSERT INTO invoices (id, invoice_number, subtotal, workspace_id, created_by) "
                    "VALUES (?1, ?2, 100, ?3, 'u1')",
                    new_uuid(), std::string(number), rng() % 2 ? "w1" : "w2")
                .ok(),
            "invoice");
    }
    check(exec_batch(conn, "COMMIT").ok(), "commit");
    // The id was generated during the fill, so it is looked up by number. With no invoices at all
    // there is no such row and no fixture.
    invoice_id = query_one<std::string>(conn, "SELECT id FROM invoices WHERE invoice_number = 'INV-0001'").value();
  }
};

// Made by the first benchmark that runs, closed before the run's folder is removed.
std::unique_ptr<Fixture> g_fixture;

// The benchmarks call this before their timed loop, so building the database is never measured. If
// the build throws, the pointer stays empty.
Fixture& fixture() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// A prepared statement of the raw runs, prepared once.
class Raw {
 public:
  // A statement that does not compile stops the run with SQLite's message.
  Raw(sqlite3* db, const std::string& sql) {
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
  }
  // The objects are local to a benchmark body, so their statements are finalized before main
  // closes the fixture's connection.
  ~Raw() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() { return stmt_; }

  // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such
  // as new_uuid() may be passed. The setters answer the object itself so that bindings can be
  // chained.
  Raw& text(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Raw& real(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Raw& integer(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Raw& null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }

  // Steps to the end touching every value once; answers the number of rows.
  int64_t drain() {
    int64_t rows = 0;
    const int columns = sqlite3_column_count(stmt_);
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        // Each value is read in its stored type, because asking for another one would add a
        // conversion to the measured time. NULLs have nothing to read.
        switch (sqlite3_column_type(stmt_, c)) {
          case SQLITE_INTEGER:
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt_, c));
            break;
          case SQLITE_FLOAT:
            benchmark::DoNotOptimize(sqlite3_column_double(stmt_, c));
            break;
          case SQLITE_TEXT:
            benchmark::DoNotOptimize(sqlite3_column_text(stmt_, c));
            benchmark::DoNotOptimize(sqlite3_column_bytes(stmt_, c));
            break;
          default:
            break;
        }
      }
    }
    // The reset ends the execution and lets parameters be bound again, which SQLite refuses on a
    // statement still in progress. The bindings are then cleared to NULL, so a caller has to bind
    // its values anew before each drain.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rows;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Ends before any WHERE, so that the caller can append its filter and order. The LEFT JOINs keep a
// deal whose company, contact or owner is missing.
const std::string kDealQuery =
    "SELECT d.id, d.name, d.stage, d.amount, d.currency, d.close_date, d.company_id, d.contact_id, "
    "d.description, d.probability, d.created_by, d.created_at, d.updated_at, d.pipeline_type, d.sub_status, "
    "d.source, d.owner_id, d.loss_reason, d.qualified_at, d.converted_at, d.closed_at, d.deal_manager_id, "
    "d.onboarding_status, c.name as company_name, (ct.first_name || ' ' || ct.last_name) as contact_name, "
    "tm.display_name as owner_name FROM deals d LEFT JOIN companies c ON d.company_id = c.id "
    "LEFT JOIN contacts ct ON d.contact_id = ct.id LEFT JOIN team_members tm ON d.owner_id = tm.id";

// The generated invoices have no deal, company or contact; with inner joins the read-back would
// find no row.
const std::string kInvoiceQuery =
    "SELECT i.id, i.invoice_number, i.deal_id, i.company_id, i.contact_id, i.status, i.subtotal, i.tax_rate, "
    "i.tax_amount, i.total, i.currency, i.issue_date, i.due_date, i.paid_date, i.notes, i.created_by, "
    "i.created_at, i.updated_at, d.name as deal_name, c.name as company_name, "
    "(ct.first_name || ' ' || ct.last_name) as contact_name FROM invoices i "
    "LEFT JOIN deals d ON i.deal_id = d.id LEFT JOIN companies c ON i.company_id = c.id "
    "LEFT JOIN contacts ct ON i.contact_id = ct.id";

// --- list_deals sorted by amount descending at offset 10,000 -----------------------------------

void command_list_deals(benchmark::State& st) {
  auto& f = fixture();
  auto page = [&] {
    // The offset is a fifth of the deals, 10,000 of 50,000, and the raw statement uses the same
    // one.
    return list_deals(f.state, std::nullopt, std::nullopt, std::string("amount"), std::string("desc"), std::nullopt,
                      g_deals / 5, std::nullopt);
  };
  auto first = page();
  // Parsing the answer to count its rows would distort the timing, so it is done once before the
  // loop. A full page of 100 has to remain past the offset, which takes a --size of at least 124:
  // 124 - 24 = 100.
  check(first.ok() && Json::parse(first->text).size() == 100, "list_deals");
  for (auto _ : st) {
    auto deals = page();
    check(deals.ok(), "list_deals");
    benchmark::DoNotOptimize(deals);
  }
}

void raw_list_deals(benchmark::State& st) {
  auto& f = fixture();
  // A parameter bound to NULL switches its filter off. The id after the amount fixes the order of
  // deals with equal or no amounts, so the page is the same each time.
  Raw q(f.raw, kDealQuery +
                   " WHERE (?1 IS NULL OR d.stage = ?1) AND (?2 IS NULL OR d.pipeline_type = ?2) AND "
                   "(?3 IS NULL OR d.workspace_id = ?3) ORDER BY d.amount DESC, d.id DESC LIMIT ?4 OFFSET ?5");
  for (auto _ : st) {
    // Bound inside the loop because drain clears the bindings.
    q.null(1).null(2).null(3).integer(4, 100).integer(5, g_deals / 5);
    check(q.drain() == 100, "raw list");
  }
}

// --- get_pipeline_summary -----------------------------------------------------------------------

void command_pipeline_summary(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    auto summary = get_pipeline_summary(f.state, std::nullopt, std::nullopt);
    // One entry per stage; a small --size may leave a stage without deals and fail this check.
    check(summary.ok() && summary->size() == 8, "summary");
    benchmark::DoNotOptimize(summary);
  }
}

void raw_pipeline_summary(benchmark::State& st) {
  auto& f = fixture();
  // Takes no parameters, so the loop can drain it again without binding.
  Raw q(f.raw, "SELECT stage, COUNT(*) as count, COALESCE(SUM(amount), 0) as total FROM deals GROUP BY stage");
  for (auto _ : st) check(q.drain() == 8, "raw summary");
}

// --- get_next_invoice_number --------------------------------------------------------------------

void command_next_invoice_number(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    auto next = get_next_invoice_number(f.state);
    char expected[32];
    // With 20,000 invoices the next number is INV-20001. It is expected to be the same in each
    // iteration, since asking for a number must not use it up.
    std::snprintf(expected, sizeof expected, "INV-%04lld", static_cast<long long>(g_invoices + 1));
    check(next.ok() && *next == expected, "next number: " + (next.ok() ? *next : next.error()));
    benchmark::DoNotOptimize(next);
  }
}

void raw_next_invoice_number(benchmark::State& st) {
  auto& f = fixture();
  // Fetches each number with the INV- prefix and leaves it at that: finding the highest is not
  // part of the raw time.
  Raw q(f.raw, "SELECT CAST(invoice_number AS TEXT) FROM invoices WHERE substr(invoice_number, 1, 4) = 'INV-'");
  for (auto _ : st) check(q.drain() == g_invoices, "raw next number");
}

// --- update_invoice re-saving 50 items ----------------------------------------------------------

InvoiceInput invoice_with_items() {
  InvoiceInput in;
  in.status = "sent";
  // Agrees with the lines below, 50 items of 2.0 at 50.0 each. The raw update writes the amounts
  // that follow from it: 7.5 % tax is 375 and the total 5375.
  in.subtotal = 5000;
  in.tax_rate = 7.5;
  // The item list is optional, so it has to be created before lines can be added to it.
  in.items.emplace();
  for (int i = 0; i < kItems; ++i)
    in.items->push_back(InvoiceItemInput{std::nullopt, "Line " + std::to_string(i), 2.0, 50.0, std::nullopt});
  return in;
}

void command_update_invoice(benchmark::State& st) {
  auto& f = fixture();
  const InvoiceInput in = invoice_with_items();
  // The fixture makes the invoice without items. This untimed save gives it its 50, so each timed
  // call replaces 50 items with 50 new ones.
  auto first = update_invoice(f.state, f.invoice_id, in, "u1");
  check(first.ok(), "first update: " + (first.ok() ? std::string() : first.error()));
  for (auto _ : st) {
    auto updated = update_invoice(f.state, f.invoice_id, in, "u1");
    check(updated.ok(), "update_invoice: " + (updated.ok() ? std::string() : updated.error()));
    benchmark::DoNotOptimize(updated);
  }
}

// The statements update_invoice runs, in its order, without any of its code around them.
void raw_update_invoice(benchmark::State& st) {
  auto& f = fixture();
  // Taken once and reused in each iteration, so reading the clock is not part of the raw time.
  const std::string now = now_timestamp();
  const std::string id = f.invoice_id;
  // IMMEDIATE takes the write lock at the start, not at the first write. All statements of this
  // benchmark are prepared here, before the loop.
  Raw begin(f.raw, "BEGIN IMMEDIATE"), commit(f.raw, "COMMIT");
  Raw update(f.raw,
             "UPDATE invoices SET deal_id=?1, company_id=?2, contact_id=?3, status=?4, subtotal=?5, tax_rate=?6, "
             "tax_amount=?7, total=?8, currency=?9, issue_date=?10, due_date=?11, paid_date=?12, notes=?13, "
             "updated_at=?14 WHERE id=?15");
  Raw number(f.raw, "SELECT invoice_number, COALESCE(workspace_id,'default') FROM invoices WHERE id = ?1");
  Raw activity(f.raw,
               "INSERT INTO activities (id, action, entity_type, entity_id, entity_name, details, user_id, "
               "workspace_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  Raw op(f.raw,
         "INSERT INTO sync_oplog (entity_type, entity_id, op_type, changed_fields, field_values, device_id)\n"
         "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  Raw item_ids(f.raw, "SELECT id FROM invoice_items WHERE invoice_id = ?1");
  Raw tombstone(f.raw, "INSERT OR REPLACE INTO sync_tombstones (entity_type, entity_id) VALUES (?1, ?2)");
  Raw delete_items(f.raw, "DELETE FROM invoice_items WHERE invoice_id = ?1");
  Raw insert_item(f.raw,
                  "INSERT INTO invoice_items (id, invoice_id, description, quantity, unit_price, amount, sort_order) "
                  "VALUES (?1,?2,?3,?4,?5,?6,?7)");
  Raw read_back(f.raw, kInvoiceQuery + " WHERE i.id = ?1");
  // Values of the same size as the command's: uuid ids and operation texts of the same shape.
  const std::string invoice_values =
      R"({"company_id":null,"contact_id":null,"currency":"USD","deal_id":null,"due_date":null,"id":")" + id +
      R"(","issue_date":null,"notes":null,"paid_date":null,"status":"sent","subtotal":5000.0,"tax_amount":375.0,)"
      R"("tax_rate":7.5,"total":5375.0,"updated_at":")" +
      now + R"(","workspace_id":"w1"})";
  auto item_values = [&](const std::string& item, int i) {
    return R"({"amount":100.0,"description":"Line )" + std::to_string(i) + R"(","id":")" + item +
           R"(","invoice_id":")" + id + R"(","quantity":2.0,"sort_order":)" + std::to_string(i) +
           R"(,"unit_price":50.0})";
  };
  // The invoice starts with the 50 items the command benchmark saved last.
  for (auto _ : st) {
    begin.drain();
    update.null(1)
        .null(2)
        .null(3)
        .text(4, "sent")
        .real(5, 5000)
        .real(6, 7.5)
        .real(7, 375)
        .real(8, 5375)
        .text(9, "USD")
        .null(10)
        .null(11)
        .null(12)
        .null(13)
        .text(14, now)
        .text(15, id);
    update.drain();
    number.text(1, id);
    number.drain();
    activity.text(1, new_uuid())
        .text(2, "updated")
        .text(3, "invoice")
        .text(4, id)
        .text(5, "INV-0001")
        .null(6)
        .text(7, "u1")
        .text(8, "default");
    activity.drain();
    // The same statement logs the invoice, each deleted item and each new one, which makes 1 + 50
    // + 50 = 101 rows per iteration with 50 items present.
    op.text(1, "invoice").text(2, id).text(3, "UPDATE").null(4).text(5, invoice_values).null(6);
    op.drain();
    // The ids have to be gathered before the DELETE further down, since the log entries and
    // tombstones name items that are gone afterwards. If a filter runs this benchmark without its
    // command, the first iteration finds none and later ones find 50.
    std::vector<std::string> ids;
    item_ids.text(1, id);
    // Stepped by hand because drain discards the values it reads.
    while (sqlite3_step(item_ids.get()) == SQLITE_ROW)
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(item_ids.get(), 0)));
    // Ends the read of invoice_items before rows of that table are deleted.
    sqlite3_reset(item_ids.get());
    for (const auto& item : ids) {
      op.text(1, "invoice_item").text(2, item).text(3, "DELETE").null(4).text(5, R"({"workspace_id":"w1"})").null(6);
      op.drain();
      tombstone.text(1, "invoice_item").text(2, item);
      tombstone.drain();
    }
    delete_items.text(1, id);
    delete_items.drain();
    for (int i = 0; i < kItems; ++i) {
      // Each round gives its items new ids, as the tombstones written above belong to the old
      // ones.
      const std::string item = new_uuid();
      insert_item.text(1, item)
          .text(2, id)
          .text(3, "Line " + std::to_string(i))
          .real(4, 2)
          .real(5, 50)
          .real(6, 100)
          .integer(7, i);
      insert_item.drain();
      op.text(1, "invoice_item").text(2, item).text(3, "INSERT").null(4).text(5, item_values(item, i)).null(6);
      op.drain();
    }
    read_back.text(1, id);
    // Runs inside the open transaction, on the same connection, and therefore sees the changes not
    // yet committed.
    check(read_back.drain() == 1, "raw read back");
    commit.drain();
  }
}

// Has to run after main has set the sizes and options: the offset becomes part of a benchmark's
// name, and paced reads --once while registering.
void register_all() {
  const std::string offset = " offset " + std::to_string(g_deals / 5);
  struct Pair {
    std::string name;
    void (*command)(benchmark::State&);
    void (*raw)(benchmark::State&);
  };
  const Pair pairs[] = {
      {"list_deals amount desc" + offset, command_list_deals, raw_list_deals},
      {"get_pipeline_summary", command_pipeline_summary, raw_pipeline_summary},
      {"get_next_invoice_number", command_next_invoice_number, raw_next_invoice_number},
      {"update_invoice 50 items", command_update_invoice, raw_update_invoice},
  };
  for (const auto& p : pairs) {
    // The command is registered first and so runs first, which the update pair needs. The two
    // prefixes are what print_ratios matches on.
    bench::paced(benchmark::RegisterBenchmark(("command/" + p.name).c_str(), p.command));
    bench::paced(benchmark::RegisterBenchmark(("raw_sql/" + p.name).c_str(), p.raw));
  }
}

// The console output, and each command's time beside its raw SQL's at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Once set it stays set, so one failed benchmark fails the whole run even when later ones
      // succeed. A failed run leaves no time behind.
      failed = failed || run.error_occurred;
      if (run.error_occurred) continue;
      // With --benchmark_repetitions the median of the repetitions stands for the benchmark.
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration && !medians_.count(name))
        times_[name] = run.GetAdjustedRealTime();
    }
    // A median replaces the time of a single repetition. Without repetitions there are no medians
    // and the measured times stand.
    for (const auto& [name, time] : medians_) times_[name] = time;
  }

  void print_ratios() const {
    std::printf("\n%-44s %14s %14s %8s\n", "operation", "command (ms)", "raw SQL (ms)", "ratio");
    const std::string command = "command/";
    for (const auto& [name, time] : times_) {
      // Looks for the prefix at position 0 alone, so raw entries are passed over here and are
      // found through their command's name.
      if (name.rfind(command, 0) != 0) continue;
      const std::string op = name.substr(command.size());
      auto raw = times_.find("raw_sql/" + op);
      // A command whose raw half was filtered out or failed gets no line.
      if (raw == times_.end()) continue;
      // The ratio is command time over raw time: 6 ms against 3 ms prints 2.00.
      std::printf("%-44s %14.3f %14.3f %8.2f\n", op.c_str(), time, raw->second, time / raw->second);
    }
  }

  bool failed = false;

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  return bench::run_main("deals_bench", [&] {
    // Read before registration and before the library parses the arguments, which would otherwise
    // meet --size and --once as unknown flags.
    g_deals = bench::take_options(argc, argv, 50000).size;
    // Whole-number division: 50,000 deals give 20,000 invoices. A size below 3 would give none,
    // and the fixture needs INV-0001.
    g_invoices = g_deals * 2 / 5;
    bench::TempFolder folder("dorvane-deals");
    g_dir = folder.path();
    // Locals are destroyed in reverse order, so this closes the database before the folder
    // declared above it is removed, on an exception as well. Left to the global pointer, the
    // connection would stay open until after main, when its files are already gone.
    struct Close {
      ~Close() { g_fixture.reset(); }
    } close;
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("unknown arguments");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios are printed before a failure is raised, so the pairs that did succeed are still
    // shown.
    reporter.print_ratios();
    benchmark::Shutdown();
    if (reporter.failed) throw std::runtime_error("a benchmark reported an error");
  });
}
