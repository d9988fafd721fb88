#pragma once

#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// The indexes, triggers and views of "pos.db" are the program's own: those the migrations make, the
// indexes made at start, and the product search index and the stock-level table with their triggers.
// Which ones, and how each is defined, is read from a database built by that same code in memory, so a
// new index or trigger of any of them is known here without being listed.

// Makes a migrated database's indexes, triggers and views exactly the program's: drops every one the
// program does not build or whose definition differs from the program's (a copy's trigger that refuses
// every sale), then builds what is then missing with the program's own code and definitions. Data that
// one of ours cannot be built over (a unique index the copy had dropped) refuses the file as not this
// program's.
Result<void> keep_only_program_objects(LocalDatabase& database);

}  // namespace tarvel
