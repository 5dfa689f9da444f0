/*
 * Defines the SQL of the store's tables and triggers, runs it on a new database, and tells a store
 * file from any other file. The SQL is cut into parts so that upgrade_schema can make some of the
 * tables again without the rest. Parts that depend on object kinds or property types carry names
 * in braces, which with_store_numbers replaces before SQLite sees the text. Of the two checks,
 * check_file_header needs only a path and reads raw bytes, while check_schema queries a database
 * that is already open.
 */
#include "store/schema.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "store/host_files.h"
#include "store/prop.h"

namespace ce::mapi::store {
namespace {

// Written into store_file by create_schema and compared by check_schema, so a changed text would
// make existing files be refused.
constexpr const char* kFormat = "ce-message-store";
// Invariants of a store file, each kept by the constraint below it or, where
// SQL cannot say it, by the store layer's code as noted.
constexpr const char* kSchema = R"sql(
-- 1. The file is a store file exactly when store_file holds one row naming
--    this format; the version says which schema the rest follows.
CREATE TABLE store_file(format TEXT NOT NULL, version INTEGER NOT NULL);

-- 2. Message stores, listed in creation order (id). uid goes into every
--    entry identifier of the store, so identifiers differ between files.
--    At most one store is the default (the partial index); the code that
--    creates stores makes the first one the default, so there is exactly one
--    whenever the file has a store.
CREATE TABLE stores(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uid BLOB NOT NULL UNIQUE CHECK (length(uid) = 16),
    is_default INTEGER NOT NULL CHECK (is_default IN (0, 1)));
CREATE UNIQUE INDEX stores_one_default ON stores(is_default) WHERE is_default = 1;

-- 3. Folders. Each store has exactly one top folder, the only folder without
--    a parent (the partial index keeps it single; creating a store creates
--    it). Every other folder's parent is a folder of the same store (the
--    code checks the store when it creates a folder). Subfolders are listed
--    in creation order (id).
CREATE TABLE folders(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    store INTEGER NOT NULL REFERENCES stores(id),
    parent INTEGER REFERENCES folders(id));
CREATE UNIQUE INDEX folders_one_top ON folders(store) WHERE parent IS NULL;
CREATE INDEX folders_by_parent ON folders(parent, id);

-- 4. Messages. A folder lists its messages in store order, by position,
--    unique within the folder. A message that enters a folder (created,
--    copied or moved there) takes the folder's largest position plus one, so
--    it comes last.
CREATE TABLE messages(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    folder INTEGER NOT NULL REFERENCES folders(id),
    position INTEGER NOT NULL,
    UNIQUE (folder, position));

-- 6. Attachments of a message, in the order of their number. The number is
--    unique within the message and a new attachment takes the largest plus
--    one; they go with their message.
CREATE TABLE attachments(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    num INTEGER NOT NULL,
    UNIQUE (message, num));

)sql";

// The recipients, which version 4 changed.
constexpr const char* kRecipientsSchema = R"sql(
-- 5. Recipients of a message, in the order they were added (id: a new
--    recipient's id is above every id in the table). A recipient is written
--    whole and read whole, as a row of its message's recipient table: its
--    properties are packed into props (the store layer's packed_props.h
--    says how, and checks it as it reads), none of them in the props table.
--    The rows are ordered by message, so a message's recipients are one
--    range of the table, read in one pass; they go with their message.
CREATE TABLE recipients(
    message INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    id INTEGER NOT NULL UNIQUE,
    props BLOB NOT NULL,
    PRIMARY KEY (message, id))
    WITHOUT ROWID;
)sql";

// The tables of large values, which version 2 brought; with_store_numbers()
// fills in the numbers here and below.
constexpr const char* kValueSchema = R"sql(
-- 7. Large values: their bytes in pieces of 65536 bytes numbered from 0
--    (seq); every piece but the last is full and the pieces add up to the
--    owning property's size. Ids are never reused, so a stream still reading
--    a value that was replaced meanwhile finds its pieces gone instead of
--    another value's. SQLite cannot hold a value of 1 GB in one blob; pieces
--    also let a stream read and write a value of any size with a fixed
--    amount of memory.
CREATE TABLE big_values(id INTEGER PRIMARY KEY AUTOINCREMENT);
CREATE TABLE chunks(
    id INTEGER PRIMARY KEY,
    value INTEGER NOT NULL REFERENCES big_values(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE (value, seq));
)sql";

// The properties, which versions 2 and 3 changed.
constexpr const char* kPropsSchema = R"sql(
-- 8. Properties: at most one value per owner and property identifier (the
--    key), so a property has one type. kind and owner name the owning row
--    (kind 1 stores, 3 folders, 5 messages, 7 attachments).
--    The table is ordered by its key, so an object's properties are one
--    range of it, read in one pass. Recipients keep theirs in their own
--    rows (5). Numbers (PT_LONG 3, PT_BOOLEAN 11,
--    PT_SYSTIME 64) sit in value. Strings (PT_UNICODE 31, UTF-16LE) and
--    binaries (PT_BINARY 258) have their byte count in size and their bytes
--    in value when they are at most 512 bytes long (the code's
--    kInlineValueSize), else in the pieces of a large value (big): rows stay
--    small, as they must in a table ordered by its key, whose inner pages
--    hold whole rows. value comes last, so reading the other columns never
--    touches its bytes. The types are checked with equalities:
--    an IN list would cost a lookup table per row written.
CREATE TABLE props(
    kind INTEGER NOT NULL,
    owner INTEGER NOT NULL,
    pid INTEGER NOT NULL CHECK (pid BETWEEN 1 AND 65535),
    type INTEGER NOT NULL,
    size INTEGER,
    big INTEGER REFERENCES big_values(id),
    value,
    PRIMARY KEY (kind, owner, pid),
    CHECK (({type_is_number} AND typeof(value) = 'integer' AND size IS NULL AND big IS NULL)
        OR ({type_is_bytes} AND size >= 0
            AND ((big IS NULL AND typeof(value) = 'blob' AND length(value) = size)
              OR (big IS NOT NULL AND value IS NULL)))))
    WITHOUT ROWID;

-- 9. An object's properties go with the object, and a large value with its
--    property.
CREATE TRIGGER messages_drop_props AFTER DELETE ON messages
BEGIN DELETE FROM props WHERE kind = {message_kind} AND owner = old.id; END;
CREATE TRIGGER attachments_drop_props AFTER DELETE ON attachments
BEGIN DELETE FROM props WHERE kind = {attachment_kind} AND owner = old.id; END;
CREATE TRIGGER props_drop_big AFTER DELETE ON props WHEN old.big IS NOT NULL
BEGIN DELETE FROM big_values WHERE id = old.big; END;
)sql";

// The large values kept in files, which version 5 brought.
constexpr const char* kValueFilesSchema = R"sql(
-- 10. A large value listed in value_files has no pieces: its bytes are the
--     file named by its number in the store file's values folder (the store
--     layer's store_file.h says where), made durable before the row that
--     lists it is committed and never changed after (a value is replaced by
--     a new one). A value's row leaves with its property, and its number
--     then waits in dropped_value_files until the file is removed; a file
--     that no committed row lists is left over from a change that did not
--     commit, and is removed by the next connection that opens the file for
--     writing.
CREATE TABLE value_files(
    value INTEGER PRIMARY KEY REFERENCES big_values(id) ON DELETE CASCADE);
CREATE TABLE dropped_value_files(value INTEGER PRIMARY KEY);
CREATE TRIGGER value_files_drop AFTER DELETE ON value_files
BEGIN INSERT OR IGNORE INTO dropped_value_files(value) VALUES (old.value); END;
)sql";

// The number ends up in the text of triggers stored in the file, so the values of Kind are part of
// the file format.
std::string number(Kind kind) {
    return std::to_string(static_cast<int64_t>(kind));
}

// "(type = 3 OR type = 11 OR type = 64)"
std::string type_is_one_of(std::initializer_list<ULONG> types) {
    // The empty text marks the first type, which gets the opening bracket; later ones get OR. For
    // 31 and 258 the result is "(type = 31 OR type = 258)". The list must not be empty, or only
    // the closing bracket would come out. The brackets keep the ORs together when the test stands
    // beside an AND.
    std::string text;
    for (ULONG type : types)
        text += (text.empty() ? "(" : " OR ") + ("type = " + std::to_string(type));
    return text + ")";
}

// Each step shifts the earlier bytes up by eight bits, so the bytes 0x20 0x00 give 0x20, then
// 0x2000, which is 8192. At most four bytes fit the result.
uint32_t big_endian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// The number stands as prose in kPropsSchema, where no substitution reaches it; a changed constant
// stops the build until the prose is changed too.
static_assert(kInlineValueSize == 512, "the schema's comment names the size");

}  // namespace

// The tables of kSchema come first because SQLite refuses a trigger on a table that does not
// exist, and the property tables bring triggers on messages and attachments. No transaction is
// opened here, so a caller that wants all of the schema or none must hold one.
void create_schema(Database& db) {
    db.exec(kSchema);
    create_recipients_table(db);
    create_property_tables(db);
    create_value_files_tables(db);
    // This row is what check_schema looks for, so it is written only once every table has been
    // made.
    Statement insert(db, "INSERT INTO store_file(format, version) VALUES (?1, ?2)");
    Query(insert).bind_text(1, kFormat).bind(2, kCurrentVersion).run();
}

// Separate from kSchema because pack_recipients also runs it, after renaming the old table: the
// name must be free, or CREATE TABLE fails.
void create_recipients_table(Database& db) {
    db.exec(kRecipientsSchema);
}

// An upgrade from version 1 needs all of these tables; one from version 2 already has big_values
// and chunks and calls create_props_table alone.
void create_property_tables(Database& db) {
    db.exec(with_store_numbers(kValueSchema).c_str());
    create_props_table(db);
}

// Triggers of the same names must be dropped beforehand, as the upgrade does when it sets an old
// props table aside.
void create_props_table(Database& db) {
    db.exec(with_store_numbers(kPropsSchema).c_str());
}

// Deleting a property with a large value sets off a chain: props_drop_big deletes the big_values
// row, the foreign key's cascade deletes the value_files row, and value_files_drop then notes the
// number in dropped_value_files. The cascade step needs foreign keys to be enforced on the
// connection.
void create_value_files_tables(Database& db) {
    db.exec(kValueFilesSchema);
}

void read_value_pieces(Statement& pieces, int64_t value, uint64_t size, std::string& bytes) {
    Query query(pieces);
    query.bind(1, value);
    // Whatever the caller's string held is dropped, so one string can serve for several values.
    bytes.clear();
    bytes.reserve(size);
    while (query.step()) bytes += query.blob(0);
    // Only the total is compared. A value of 70000 bytes has pieces of 65536 and 4464; without the
    // second the sum is 65536 and the read fails. The caller's string then holds the incomplete
    // bytes and must not be used.
    if (bytes.size() != size) fail(MAPI_E_CORRUPT_DATA, "a stored value is incomplete");
}

std::string with_store_numbers(std::string_view sql) {
    // Built on the first call and kept for later ones.
    static const struct {
        std::string_view name;
        std::string value;
    } kNumbers[] = {
        {"{message_kind}", number(Kind::Message)},
        {"{recipient_kind}", number(Kind::Recipient)},
        {"{attachment_kind}", number(Kind::Attachment)},
        {"{type_is_number}", type_is_one_of({PT_LONG, PT_BOOLEAN, PT_SYSTIME})},
        {"{type_is_bytes}", type_is_one_of({PT_UNICODE, PT_BINARY})},
        {"{inline_size}", std::to_string(kInlineValueSize)},
    };
    std::string filled;
    filled.reserve(sql.size());
    for (size_t at = 0; at < sql.size();) {
        // Without a further brace, open is npos, and substr cuts the overlong count down to the
        // rest of the text, which is copied before the loop ends.
        const size_t open = sql.find('{', at);
        filled += sql.substr(at, open - at);
        if (open == std::string_view::npos) break;
        // A brace that is never closed leaves a name without its closing brace, which matches no
        // entry, so the failure below is thrown before close is used to move on.
        const size_t close = sql.find('}', open);
        const std::string_view name = sql.substr(open, close - open + 1);
        const auto* known = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                                         [&](const auto& n) { return n.name == name; });
        if (known == std::end(kNumbers))
            fail(MAPI_E_CALL_FAILED, "the store's SQL names no number " + std::string(name));
        // The replacement is not searched again, as the scan goes on after the closing brace. In
        // "kind = {message_kind} AND", "kind = " is copied, then 5, then the search resumes at "
        // AND".
        filled += known->value;
        at = close + 1;
    }
    return filled;
}

void check_file_header(const std::string& path) {
    unsigned char header[100];
    std::optional<size_t> got;
    std::optional<uint64_t> size;
    {
        // The File lives only for these reads; the checks below work on the copied bytes and size.
        const host::File file = host::open_to_read(path);
        got = file.read_at(0, header, sizeof header);
        size = file.size();
    }
    if (!size) fail(MAPI_E_DISK_ERROR, "cannot read " + path);
    // The count is tested first because the array is not initialised, and a short read leaves part
    // of it unset. An empty result is unequal to 100 too. The 16 bytes compared are the 15
    // characters and their closing zero.
    if (got != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0)
        fail(MAPI_E_CORRUPT_STORE, path + " is not a message store file");
    uint32_t page_size = big_endian(header + 16, 2);
    // Two bytes cannot hold 65536, so SQLite's format stores that page size as 1.
    if (page_size == 1) page_size = 65536;
    uint32_t change_counter = big_endian(header + 24, 4);
    // With pages of 8192 bytes and a count of 10, a file under 81920 bytes is refused, while a
    // longer one passes. The product is taken in 64 bits, since a large count times the page size
    // would overflow 32.
    uint32_t page_count = big_endian(header + 28, 4);
    uint32_t valid_for = big_endian(header + 92, 4);
    // The page count in the header is meaningful only when it was written
    // with the current change counter.
    if (page_count != 0 && valid_for == change_counter && *size < uint64_t{page_count} * page_size)
        fail(MAPI_E_CORRUPT_STORE, path + " is cut short: the message store file is incomplete");
}

int64_t check_schema(Database& db) {
    try {
        // In a database without this table, preparing the statement already throws, which the
        // handler below turns into MAPI_E_CORRUPT_STORE.
        Statement select(db, "SELECT format, version FROM store_file");
        Query query(select);
        // An empty table is refused like a wrong format; step must return true before a column may
        // be read.
        if (!query.step() || query.text(0) != kFormat)
            fail(MAPI_E_CORRUPT_STORE, "the file is not a message store file");
        const int64_t version = query.integer(1);
        // Both ends are allowed: 1 and 5 pass, 0 and 6 do not.
        if (version < kFirstVersion || version > kCurrentVersion)
            fail(MAPI_E_VERSION, "the message store file has format version " +
                                     std::to_string(version) + ", this system reads " +
                                     std::to_string(kFirstVersion) + " to " +
                                     std::to_string(kCurrentVersion));
        return version;
    } catch (const Failure& failure) {
        // A file that could not be read says nothing about what it holds.
        const HRESULT code = failure.code();
        // The version failure thrown above lands here as well and must leave with its own code, as
        // must a busy file, a disk error or a lack of memory, none of which shows that the file is
        // not a store.
        if (code == MAPI_E_BUSY || code == MAPI_E_VERSION || code == MAPI_E_DISK_ERROR ||
            code == MAPI_E_NOT_ENOUGH_MEMORY)
            throw;
        // The first message is kept inside the new one, so the cause SQLite gave is not lost.
        fail(MAPI_E_CORRUPT_STORE,
             std::string("the file is not a message store file (") + failure.what() + ")");
    }
}

}  // namespace ce::mapi::store
