// The store file's schema and the checks that a file is a store file.
#pragma once

#include <string>
#include <string_view>

#include "store/sqlite.h"

namespace ce::mapi::store {

// The format versions this system reads; files of an older one are upgraded
// when opened for writing.
constexpr int64_t kFirstVersion = 1;
constexpr int64_t kCurrentVersion = 5;
// The first version that packs a recipient's properties into its row.
constexpr int64_t kPackedRecipientsVersion = 4;
// The first version that keeps large values in files of their own.
constexpr int64_t kValueFilesVersion = 5;

// A string or binary value of at most this many bytes sits in its property's
// row; a larger one is kept in pieces of kChunkSize bytes.
constexpr size_t kInlineValueSize = 512;
constexpr size_t kChunkSize = 64 * 1024;
// A value of at least this many bytes written through a stream is kept in a
// file of its own beside the store file (store_file.h says where), written
// once: in pieces it would be written three times (the pieces, the WAL, the
// file at the checkpoint). Smaller ones stay in pieces, where a message's
// usual values are read with its rows.
constexpr uint64_t kFileValueSize = 1024 * 1024;

// The page size of a new file. Against SQLite's 4 KB, each page written to
// the journal and back into the file costs half the system calls per byte,
// a value's pieces fill their pages better, and reads cost no more. Larger
// pages write faster still, but each read of an object's few rows then
// brings in and searches a larger page.
constexpr int kPageSize = 8192;

// SQL text with the store's numbers filled in: "{message_kind}",
// "{recipient_kind}" and "{attachment_kind}" become the object kinds,
// "{type_is_number}" and "{type_is_bytes}" a test of a column named type
// against the property types kept as numbers and as bytes ("(type = 3 OR
// type = 11 OR type = 64)"), "{inline_size}" kInlineValueSize. For
// statements that cannot take parameters: tables, triggers and views.
// Throws MAPI_E_CALL_FAILED for any other name in braces.
std::string with_store_numbers(std::string_view sql);

// Creates the schema in a new, empty database.
void create_schema(Database& db);

// Throws MAPI_E_CORRUPT_STORE unless the file starts like an SQLite
// database and is as long as its header says: a file that is not a store
// or was cut short is refused before SQLite reads (or writes) anything.
void check_file_header(const std::string& path);

// The format version of the open database; throws MAPI_E_CORRUPT_STORE unless
// it is a store file, MAPI_E_VERSION unless this system reads its version.
// Reads only.
int64_t check_schema(Database& db);

// The recipients' table; part of create_schema, and of upgrade_schema.
void create_recipients_table(Database& db);

// The tables of properties and large values with their triggers; part of
// create_schema, and of upgrade_schema (the value files' tables apart).
void create_property_tables(Database& db);
// The properties' table alone, with its triggers.
void create_props_table(Database& db);
// The tables of the large values kept in files; part of create_schema, and
// of upgrade_schema.
void create_value_files_tables(Database& db);

// The pieces of a large value in order: bound to the value's number (?1).
constexpr const char* kValuePieces = "SELECT data FROM chunks WHERE value = ?1 ORDER BY seq";
// The large value `value`, of `size` bytes, read whole from its pieces with
// `pieces` (kValuePieces) into `bytes`. Throws MAPI_E_CORRUPT_DATA when
// pieces are missing.
void read_value_pieces(Statement& pieces, int64_t value, uint64_t size, std::string& bytes);

// Rewrites a store file of an older version into the current one, inside the
// caller's write transaction. What every object holds stays as it was.
void upgrade_schema(Database& db, int64_t version);

// Lets a connection that may not write read a file of an older version as if
// it were current: temporary views of the current tables over the old ones.
// Before version kPackedRecipientsVersion, recipients keep their properties
// in the props table, and are read from there; before kValueFilesVersion no
// value is kept in a file.
void read_as_current(Database& db, int64_t version);

}  // namespace ce::mapi::store
