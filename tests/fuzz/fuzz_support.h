// What the fuzz targets share: how an input fails, and databases that every input starts from
// afresh (a copy in memory, put back after an input changed it), so a failing input fails again
// on its own.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace dorvane::fuzz {

// Stops the run with the reason; libFuzzer keeps the input that got here.
[[noreturn]] void fault(const std::string& what);

bool valid_utf8(std::string_view text);

// The text with every byte outside printable ASCII written as \xNN, for a fault's message.
std::string printable(std::string_view text);

// A database as bytes, to start every input from.
struct Image {
  std::vector<unsigned char> bytes;
  bool foreign_keys = false;
};
Image take_image(Connection& conn, bool foreign_keys);

// A connection to a fresh in-memory copy of the image.
Connection load_image(const Image& image);

// Puts the image back when the last input changed a row (or poisoned the lock); an untouched
// database is left as it is, which spares reading the schema again. `changes` is the change count
// right after the last restore (-1 before the first one).
void restore(Database& db, const Image& image, sqlite3_int64& changes);

// Faults unless the connection is out of any transaction and, when asked, has foreign keys on.
void check_left_clean(Connection& conn, const std::string& what, bool foreign_keys);

// One row with id 'x1' in every table that has an id column, in workspace 'w1', every other
// required column given a plain value of its kind: the ids the seeds use then name real rows of
// every kind, so inputs reach past the "not found" answers. Foreign keys are off meanwhile.
void add_a_row_to_every_table(Connection& conn);

}  // namespace dorvane::fuzz
