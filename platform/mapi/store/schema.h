// The store file's schema and the checks that a file is a store file.
#pragma once

#include <string>

#include "store/sqlite.h"

namespace ce::mapi::store {

// Values of a string or binary property are kept in pieces of this size.
constexpr size_t kChunkSize = 64 * 1024;

// Creates the schema in a new, empty database.
void create_schema(Database& db);

// Throws MAPI_E_CORRUPT_STORE unless the file starts like an SQLite
// database and is as long as its header says: a file that is not a store
// or was cut short is refused before SQLite reads (or writes) anything.
void check_file_header(const std::string& path);

// Throws MAPI_E_CORRUPT_STORE unless the open database is a store file of
// this format and version. Reads only.
void check_schema(Database& db);

}  // namespace ce::mapi::store
