// A store file: one SQLite connection shared by every object of the process
// that works on that file, with its prepared statements, and the queries
// behind the messaging objects. Every method throws Failure on error.
//
// Reads share one read transaction, the snapshot, across calls for as long
// as nothing was committed to the file: a read first asks the WAL index
// whether any connection committed since the snapshot began (no lock, no
// system call) and starts a new snapshot only then. A change committed by
// another process is thus seen by the next read, and reading costs what its
// statements cost. While the snapshot is held, another process's checkpoint
// cannot rewind the WAL past it; it is given up at the next read after a
// change, at this process's next change, and when the file is closed.
//
// Invariants (check() asserts 3 to 5 as far as the file's own state shows
// them, where every ReadScope and Transaction begins and ends; 1 lives in
// the registry of open(), outside the file, and 2 would need the mutex to
// name its owner, which std::recursive_mutex cannot):
//  1. One StoreFile per file per process (the registry in open() keys them
//     by device and inode); every object holds it through a shared_ptr, so
//     the connection lives as long as any object of the file.
//  2. The connection is used under `lock_` only; a Transaction holds the
//     lock from BEGIN to COMMIT, so no other thread's statement runs inside
//     another's transaction.
//  3. Each mutating call of the interface runs in one Transaction: it is
//     written whole or not at all. Outside every Transaction no write
//     transaction is open: the connection holds the snapshot or nothing.
//  4. `snapshot_open_` is true while the connection is inside a read
//     transaction that no write Transaction began (the snapshot: begun by a
//     read or a read Transaction, and left open after it); a write
//     Transaction ends it before BEGIN. SQLite may end it by itself after an
//     I/O error, which the next read or write notices. `snapshot_mark_` is the WAL
//     index header read before that transaction took its snapshot, so the
//     snapshot is at least as new as the mark. `snapshot_number_` grows
//     whenever a snapshot may begin, so reads outside every Transaction
//     under one number see the same data.
//  5. A file opened read-only (`read_only_`) is never written: its
//     connection is read-only, and every Transaction of mode Write fails
//     with MAPI_E_NO_ACCESS before BEGIN.
//  6. `made_files_` names the value files made inside the outermost write
//     Transaction, and is empty outside one: they are removed if it does
//     not commit.
//
// Large values written through a stream are kept in files of their own
// (schema.h's kFileValueSize), each named by the value's number, in the
// folder "STORE.values-UID" beside the store file STORE, UID the hex digits
// of its first message store's uid: a store file is moved or copied with its
// folder, as with its WAL, and a new file made under the name of one moved
// away has another uid, so it never takes the other's folder for its own.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ce/invariant_guard.h"
#include "store/entry_id.h"
#include "store/host_files.h"
#include "store/prop.h"
#include "store/prop_cache.h"
#include "store/read_ahead.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/wal_watch.h"

namespace ce::mapi::store {

// How long a call waits for another process's write lock before it fails
// with MAPI_E_BUSY.
constexpr int kBusyTimeoutMs = 5000;

enum class TableKind { Stores, Hierarchy, Contents, Recipients, Attachments };

// What a table lists: the children of `parent` (a folder for hierarchy and
// contents, a message for recipients and attachments; unused for stores),
// in the message store `store`.
struct TableSource {
    TableKind kind;
    int64_t parent;
    int64_t store;
};

// A row of a table: its object and the key that orders the table (rows come
// with increasing keys, so a cursor is the last key read).
struct Row {
    ObjectKey key;
    int64_t order;
};
// Rows with the values read with them; a walk holds a run of messages'
// recipients at once, so their blocks are recycled (recycled_blocks.h).
using CachedRows =
    std::vector<std::pair<Row, PropCache>, recycled::Allocator<std::pair<Row, PropCache>>>;
constexpr int64_t kBeforeFirstRow = -1;
// The most property identifiers a page of a contents table selects its
// values by; beyond them it reads every property of its rows.
constexpr size_t kPagePids = 8;

enum class Lookup { Found, Missing, TooLarge };

// A property of an object that does not have it yet (one just made), for
// add_props. `bytes` is viewed, not held: PT_UNICODE as UTF-16LE code units.
struct NewProp {
    ObjectKey owner;
    ULONG tag;
    int64_t number;
    std::string_view bytes;
};

// One piece of a large value, to be written.
struct Piece {
    int64_t value;
    int64_t seq;
    std::string_view bytes;
};

// A string or binary value as stored: a large one by the id of its pieces,
// a small one by its bytes (read with the reference).
struct ValueRef {
    int64_t big;  // 0 for a small value
    uint64_t size;
    ULONG tag;
    std::string bytes;  // a small value's bytes
    // A large value kept in a file: the file, open, so that the value stays
    // readable whatever later changes do to it.
    std::shared_ptr<const host::File> file;
};

class StoreFile {
  public:
    // The store file at `path`, shared within the process. Refuses a file
    // that is not a store file, or is cut short, without writing to it.
    static std::shared_ptr<StoreFile> open(const std::string& path);
    // Creates a store file at `path` holding what `fill` puts in it, whole or
    // not at all. Fails with MAPI_E_COLLISION when the path exists.
    static void create(const std::string& path, const std::function<void(StoreFile&)>& fill);

    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    const std::string& path() const { return path_; }
    bool read_only() const { return read_only_; }
    // Asserts invariants 3 to 5; called with `lock_` held, by the scopes.
    void check() const;

    // One transaction: a write (BEGIN IMMEDIATE ... COMMIT), or a read that
    // sees one state of the file throughout. Nested ones join the outermost;
    // a write may not nest in a read. Rolled back unless committed.
    class Transaction {
      public:
        enum Mode { Write, Read };
        explicit Transaction(StoreFile& file, Mode mode = Write);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

      private:
        StoreFile& file_;
        std::unique_lock<std::recursive_mutex> guard_;
        InvariantGuard<StoreFile> checked_;
        Mode mode_;
        bool done_ = false;
    };

    // Message stores.
    int64_t create_store(std::u16string_view name, bool is_default);
    // 0 when the file has no default store.
    int64_t default_store();
    int64_t top_folder(int64_t store);
    const std::string& uid(int64_t store);

    // Folders; the new folder gets its name as PR_DISPLAY_NAME_W.
    int64_t create_folder(int64_t parent, std::u16string_view name);

    // Messages.
    int64_t create_message(int64_t folder);
    // The folder of a message, or 0 when the message is gone.
    int64_t message_folder(int64_t message);
    void delete_message(int64_t message);
    int64_t copy_message(int64_t message, int64_t folder);
    void move_message(int64_t message, int64_t folder);
    // Marks a message submitted (MSGFLAG_SUBMIT) and moves it to its store's
    // Outbox, where it waits for a transport. MAPI_E_NOT_FOUND when the store
    // has no Outbox.
    void submit_message(int64_t message, int64_t store);

    // Recipients and attachments. Recipients are added in order, each with
    // its properties (a later value of an identifier replaces an earlier
    // one); returns the first one's id, the others follow it.
    int64_t add_recipients(int64_t message, std::vector<std::vector<Prop>> recipients);
    void clear_recipients(int64_t message);
    // Returns the attachment's row; its number is attachment_number(row).
    int64_t add_attachment(int64_t message);
    // Sets PR_HASATTACH and MSGFLAG_HASATTACH on a message that gained an
    // attachment.
    void mark_has_attachment(int64_t message);
    int64_t attachment_number(int64_t attachment);
    // The attachment of that number, or 0.
    int64_t find_attachment(int64_t message, int64_t number);

    // Whether the object still exists.
    bool exists(const ObjectKey& key);
    // The object an identifier names; empty when there is none.
    std::optional<ObjectKey> locate(const EntryId& entry);
    std::string entry_id(const ObjectKey& key);

    // Properties. A tag of type PT_UNSPECIFIED matches the stored type;
    // values larger than `limit` bytes come back as TooLarge.
    Lookup get_prop(const ObjectKey& key, ULONG tag, Prop& out, uint64_t limit);
    // The same, answered from `cache` (the object's properties) when it can:
    // `found` views the value in the cache, or in `read` when it had to be
    // read from the file.
    Lookup get_prop(const ObjectKey& key, ULONG tag, uint64_t limit, const PropCache& cache,
                    Prop& read, PropView& found);
    void load_props(const ObjectKey& key, PropCache& cache);
    // Every row of a recipient or attachment table with its properties, in
    // one query.
    CachedRows rows_with_props(const TableSource& source);
    // A page of a contents table: up to `limit` rows after `after`, each
    // with the stored values of the properties `columns` name (of every
    // property when they name more than kPagePids), and in `snapshot` the
    // number of the snapshot they were read in.
    CachedRows rows_with_values(const TableSource& source, int64_t after, size_t limit,
                                std::span<const ULONG> columns, uint64_t& snapshot);
    // Whether reads still see the snapshot numbered `snapshot`: nothing was
    // committed since by any connection. Numbers start at 1.
    bool is_current(uint64_t snapshot);
    // Hands the checkpoints of this connection's commits to `committed`:
    // SQLite calls it after each commit with the pages the WAL then holds,
    // inside the commit and under the file's lock, and copies nothing into
    // the file itself. An empty function gives them back: a commit then
    // copies the WAL once it holds as many pages as before.
    void hand_checkpoints_to(std::function<void(int wal_pages)> committed);
    // Whether a snapshot outlives the read that began it: a read-only
    // connection begins a new one at every read.
    bool keeps_snapshots() const { return !read_only_; }
    // Counts the changes this process committed: a cache read at one count
    // is current while the count stays.
    uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
    // The stored properties' tags, by identifier (computed ones excluded).
    std::vector<ULONG> prop_tags(const ObjectKey& key);
    void set_prop(const ObjectKey& key, const Prop& prop);
    // The same for a property the object does not have yet (one just made),
    // without looking for a value to replace.
    void add_prop(const ObjectKey& key, const Prop& prop);
    // The same for many properties of new objects, in one transaction and
    // as few statements as it takes; the rows follow the order of `props`.
    void add_props(std::span<const NewProp> props);
    void delete_prop(const ObjectKey& key, ULONG tag);

    // Values in pieces, for streams.
    std::optional<ValueRef> find_value(const ObjectKey& key, ULONG tag);
    // Piece `seq` of a value (a small value is one piece); false when the
    // value is gone or has no such piece.
    bool read_chunk(const ValueRef& value, int64_t seq, std::string& out);
    // Replaces a property with the `size` bytes of the unnamed `file` (a
    // StagingFile's). Returns the stored value when it was kept in a file of
    // its own, which `file` itself may have become: `file` must not be
    // written again.
    std::optional<ValueRef> set_value_from_file(const ObjectKey& key, ULONG tag,
                                                const host::File& file, uint64_t size);

    // Tables: up to `limit` rows after `after`, and the number of rows.
    std::vector<Row> rows(const TableSource& source, int64_t after, size_t limit);
    int64_t row_count(const TableSource& source);

  private:
    // Holds the lock for a read, outside a Transaction on a current snapshot.
    class ReadScope {
      public:
        explicit ReadScope(StoreFile& file);

      private:
        std::unique_lock<std::recursive_mutex> guard_;
        InvariantGuard<StoreFile> checked_;
    };

    StoreFile(std::unique_ptr<Database> db, std::string path, bool read_only,
              bool packed_recipients);
    static std::shared_ptr<StoreFile> open_connection(const std::string& path);
    static int on_commit(void* self, sqlite3* db, const char* name, int wal_pages);
    Statement& statement(const char* sql);
    // The store a folder belongs to, or 0 when there is no such folder.
    int64_t cached_store_of_folder(int64_t folder);
    // Whether the objects of `kind` keep their properties packed in their
    // own rows (packed_props.h) rather than in the props table.
    bool packs(Kind kind) const { return kind == Kind::Recipient && packed_recipients_; }
    // add_recipients with the recipients' packed properties, inside a write
    // transaction.
    int64_t insert_recipients(int64_t message, std::span<const std::string> packed);
    // A recipient's packed properties; empty when it has none or is gone.
    // Inside a ReadScope or Transaction, as are the two reads below.
    std::string packed_props(int64_t recipient);
    // Changes a recipient's properties: `change` edits them in order of
    // identifier. MAPI_E_NOT_FOUND when the recipient is gone.
    void change_packed_props(int64_t recipient,
                             const std::function<void(std::vector<Prop>&)>& change);
    // get_prop for an object whose properties are packed.
    Lookup get_packed_prop(const ObjectKey& key, ULONG tag, Prop& out, uint64_t limit);
    // The rows of a recipient table, whose properties are packed.
    CachedRows packed_recipient_rows(const TableSource& source);
    // Whether reads may be served from what was read ahead.
    bool reads_ahead() const { return transaction_depth_ == 0 && !read_only_; }
    // What the messages numbered [first, first + values.size()) hold, one
    // statement each, inside a ReadScope: their folders (0 for a number no
    // message has), their properties, their recipients' rows (whose keys
    // lack the store, which the table that asks puts in).
    void read_message_folders(int64_t first, std::vector<std::optional<int64_t>>& values);
    void read_message_props(int64_t first, std::vector<std::optional<PropCache>>& values);
    void read_recipient_rows(int64_t first, std::vector<std::optional<CachedRows>>& values);
    void refresh_snapshot();
    void end_snapshot();
    void begin_write();
    int64_t new_big_values(size_t count);
    int64_t new_big_value();
    void write_pieces(std::span<const Piece> pieces);
    void insert_prop(const ObjectKey& key, ULONG tag, int64_t number, uint64_t size, int64_t big,
                     std::string_view bytes, bool replace);
    int64_t write_big_value(std::string_view bytes);
    void write_prop(const ObjectKey& key, const Prop& prop, bool replace);
    void copy_props(Kind kind, int64_t from, int64_t to);
    int64_t next_position(int64_t folder);
    int64_t store_of_folder(int64_t folder);
    void read_big(int64_t big, uint64_t size, std::string& bytes);

    // Values kept in files (store_file_values.cpp); inside a ReadScope or
    // Transaction, but for remove_unlisted_value_files.
    // The folder's path; empty while the file has no message store, and so
    // no value to keep. Works it out once.
    const std::string& values_folder();
    std::string value_file_path(int64_t big);
    bool kept_in_file(int64_t big);
    // The file of a value kept in one; empty when it cannot be opened.
    std::shared_ptr<const host::File> open_value_file(int64_t big);
    // Lists a new value `big` as kept in a file, of `size` bytes read from
    // `file`: the file itself when it can take the name, else a copy.
    void keep_value_file(int64_t big, const host::File& file, uint64_t size);
    // Tells the connection's changes that drop a value kept in a file to
    // note it (value_dropped_): a temporary trigger of this connection.
    void watch_dropped_value_files();
    static void note_value_dropped(sqlite3_context* context, int, sqlite3_value**);
    // Removes the files of dropped values, and their numbers once the files
    // are gone, inside a write transaction.
    void remove_dropped_files();
    // remove_dropped_files after a change of this connection dropped a
    // value, inside the write transaction just begun; rolls it back when it
    // fails. Other processes' drops are removed by their own next change,
    // or when the store is next opened for writing.
    void remove_dropped_value_files();
    // Removes the files that no committed value lists, in a write transaction
    // of its own: no other connection is then between making a file and
    // committing it. Skipped when the file is busy.
    void remove_unlisted_value_files();

    std::string path_;
    bool read_only_ = false;
    // False only for a file of an older version that cannot be upgraded.
    bool packed_recipients_ = true;
    std::recursive_mutex lock_;
    std::unique_ptr<Database> db_;
    WalWatch wal_;
    bool snapshot_open_ = false;
    WalWatch::Mark snapshot_mark_{};
    uint64_t snapshot_number_ = 0;
    int transaction_depth_ = 0;
    Transaction::Mode outer_mode_ = Transaction::Write;
    // Set when a nested transaction ended without commit: the outermost one
    // must not commit half of its work.
    bool doomed_ = false;
    std::atomic<uint64_t> changes_{0};
    std::function<void(int)> committed_;
    // The WAL's size at which a commit copies it, while committed_ is empty.
    int checkpoint_pages_ = 0;
    // Statements by the address of their (literal) text.
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
    std::map<int64_t, std::string> uids_;
    // Messages' own properties and their recipients' rows, read ahead while
    // messages are loaded one after another, outside every Transaction of a
    // file that can change.
    ReadAhead<int64_t> message_folders_ahead_;  // 0: no such message
    ReadAhead<PropCache> message_props_ahead_;
    ReadAhead<CachedRows> recipients_ahead_;
    std::unordered_map<int64_t, int64_t> folder_stores_;
    // False for a file being built, which keeps every value in pieces.
    bool keeps_value_files_ = false;
    std::string values_folder_;
    // Set when a change of this connection dropped a value kept in a file.
    bool value_dropped_ = false;
    std::vector<std::string> made_files_;
};

}  // namespace ce::mapi::store
