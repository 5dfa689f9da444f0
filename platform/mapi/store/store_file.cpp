#include "store/store_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "store/leftovers.h"
#include "store/packed_props.h"

namespace ce::mapi::store {
namespace {

std::string to_bytes(std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// Removes the files of a store being built unless it was put in place.
class BuildFiles {
  public:
    explicit BuildFiles(std::string path) : path_(std::move(path)) {}
    ~BuildFiles() {
        host::remove(path_);
        host::remove(path_ + "-journal");
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A statement that changes several rows inside a transaction keeps the
// pages it changes in a journal of its own, so that it can be undone alone.
// In memory, not in a temporary file: there each page costs two system
// calls, a third of an import's writes.
void keep_statement_journals_in_memory(Database& db) {
    db.exec("PRAGMA temp_store = MEMORY");
}

// The answer to a lookup of `wanted` from an object that holds `stored`, a
// property of the same identifier, of `size` bytes (0 for a number): a
// type asked for that is not the type kept is missing, and a value larger
// than `limit` is too large to hand out.
Lookup lookup_of(ULONG wanted, ULONG stored, uint64_t size, uint64_t limit) {
    assert(PROP_ID(wanted) == PROP_ID(stored));
    if (PROP_TYPE(wanted) != PT_UNSPECIFIED && PROP_TYPE(wanted) != PROP_TYPE(stored))
        return Lookup::Missing;
    return size > limit ? Lookup::TooLarge : Lookup::Found;
}

std::mutex registry_lock;
std::map<host::FileId, std::weak_ptr<StoreFile>>& registry() {
    static auto* files = new std::map<host::FileId, std::weak_ptr<StoreFile>>;
    return *files;
}

// One property's row, and its removal; each prepared once for the connection.
constexpr const char* kSelectProp =
    "SELECT type, size, big, value FROM props WHERE kind = ?1 AND owner = ?2 AND pid = ?3";
constexpr const char* kDeleteProp = "DELETE FROM props WHERE kind = ?1 AND owner = ?2 AND pid = ?3";

// The statements on each kind of object's own table: the one place that
// maps a kind to its table. ?1 is the object (exists, in_store) or the
// parent whose children a table lists (rows, count); in_store finds a folder
// that an entry identifier names within its message store (?2), rows reads
// the rows after the key ?2, at most ?3 of them.
struct KindStatements {
    const char* exists;
    const char* in_store;
    const char* rows;  // (id, order) by order
    const char* count;
};

const KindStatements& statements_of(Kind kind) {
    static constexpr KindStatements kStores{
        "SELECT 1 FROM stores WHERE id = ?1", nullptr,
        "SELECT id, id FROM stores WHERE id > ?2 AND ?1 = ?1 ORDER BY id LIMIT ?3",
        "SELECT count(*) FROM stores WHERE ?1 = ?1"};
    static constexpr KindStatements kFolders{
        "SELECT 1 FROM folders WHERE id = ?1", "SELECT 1 FROM folders WHERE id = ?1 AND store = ?2",
        "SELECT id, id FROM folders WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT ?3",
        "SELECT count(*) FROM folders WHERE parent = ?1"};
    static constexpr KindStatements kMessages{
        "SELECT 1 FROM messages WHERE id = ?1",
        nullptr,  // locate() finds a message's store through its folder's
        "SELECT id, position FROM messages WHERE folder = ?1 AND position > ?2 ORDER BY "
        "position LIMIT ?3",
        "SELECT count(*) FROM messages WHERE folder = ?1"};
    static constexpr KindStatements kRecipients{
        "SELECT 1 FROM recipients WHERE id = ?1", nullptr,
        "SELECT id, id FROM recipients WHERE message = ?1 AND id > ?2 ORDER BY id LIMIT ?3",
        "SELECT count(*) FROM recipients WHERE message = ?1"};
    static constexpr KindStatements kAttachments{
        "SELECT 1 FROM attachments WHERE id = ?1", nullptr,
        "SELECT id, num FROM attachments WHERE message = ?1 AND num > ?2 ORDER BY num LIMIT ?3",
        "SELECT count(*) FROM attachments WHERE message = ?1"};
    switch (kind) {
        case Kind::Store:
            return kStores;
        case Kind::Folder:
            return kFolders;
        case Kind::Message:
            return kMessages;
        case Kind::Recipient:
            return kRecipients;
        case Kind::Attachment:
            return kAttachments;
    }
    fail(MAPI_E_CALL_FAILED, "no such kind of object");
}

// The kind of object a table lists.
Kind listed_kind(TableKind table) {
    switch (table) {
        case TableKind::Stores:
            return Kind::Store;
        case TableKind::Hierarchy:
            return Kind::Folder;
        case TableKind::Contents:
            return Kind::Message;
        case TableKind::Recipients:
            return Kind::Recipient;
        case TableKind::Attachments:
            return Kind::Attachment;
    }
    fail(MAPI_E_CALL_FAILED, "no such kind of table");
}

void check_kept_type(ULONG tag) {
    if (!is_kept_type(PROP_TYPE(tag)))
        fail(MAPI_E_INVALID_TYPE, "the store does not keep this property type");
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
}

}  // namespace

// Opening and creating.

StoreFile::StoreFile(std::unique_ptr<Database> db, std::string path, bool read_only,
                     bool packed_recipients)
    : path_(std::move(path)),
      read_only_(read_only),
      packed_recipients_(packed_recipients),
      db_(std::move(db)) {}

StoreFile::~StoreFile() {
    std::lock_guard guard(lock_);
    if (snapshot_open_) sqlite3_exec(db_->get(), "COMMIT", nullptr, nullptr, nullptr);
    statements_.clear();
}

void StoreFile::hand_checkpoints_to(std::function<void(int)> committed) {
    std::lock_guard guard(lock_);
    if (!committed) {
        if (!committed_) return;  // never handed
        committed_ = nullptr;
        sqlite3_wal_autocheckpoint(db_->get(), checkpoint_pages_);
        return;
    }
    if (!committed_) {
        Statement pages(*db_, "PRAGMA wal_autocheckpoint");
        Query query(pages);
        if (!query.step()) fail(MAPI_E_CALL_FAILED, "no checkpoint size");
        checkpoint_pages_ = static_cast<int>(query.integer(0));
    }
    committed_ = std::move(committed);
    sqlite3_wal_hook(db_->get(), &StoreFile::on_commit, this);
}

int StoreFile::on_commit(void* self, sqlite3*, const char*, int wal_pages) {
    // Inside SQLite's commit: nothing may be thrown through it, and the
    // commit stands whatever the function does.
    try {
        static_cast<StoreFile*>(self)->committed_(wal_pages);
    } catch (...) {
    }
    return SQLITE_OK;
}

std::shared_ptr<StoreFile> StoreFile::open(const std::string& path) {
    const host::FileId id = host::regular_file_id(path);
    std::lock_guard guard(registry_lock);
    auto& files = registry();
    for (auto it = files.begin(); it != files.end();)
        it = it->second.expired() ? files.erase(it) : std::next(it);
    if (auto it = files.find(id); it != files.end()) {
        if (auto file = it->second.lock()) return file;
    }
    auto file = open_connection(path);
    files[id] = file;
    return file;
}

std::shared_ptr<StoreFile> StoreFile::open_connection(const std::string& path) {
    check_file_header(path);
    const bool read_only = !host::may_write(path);
    auto db =
        std::make_unique<Database>(path, read_only ? Database::ReadOnly : Database::ReadWrite);
    db->wait_when_busy(kBusyTimeoutMs);
    const int64_t version = check_schema(*db);
    // Only now, with the file known to be a store, may anything be written:
    // the journal mode is kept in the file.
    if (!read_only) {
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
    }
    db->exec("PRAGMA foreign_keys = ON");
    keep_statement_journals_in_memory(*db);
    if (version != kCurrentVersion && read_only) read_as_current(*db, version);
    // A file that can be written is upgraded below, before it is read.
    const bool packed_recipients = !read_only || version >= kPackedRecipientsVersion;
    std::shared_ptr<StoreFile> file(
        new StoreFile(std::move(db), path, read_only, packed_recipients));
    if (version != kCurrentVersion && !read_only) {
        // Another process may have upgraded the file meanwhile: the version
        // is read again inside the transaction that upgrades.
        Transaction transaction(*file);
        upgrade_schema(*file->db_, check_schema(*file->db_));
        transaction.commit();
    }
    file->keeps_value_files_ = true;
    if (!read_only) {
        file->watch_dropped_value_files();
        file->remove_unlisted_value_files();
    }
    return file;
}

void StoreFile::create(const std::string& path, const std::function<void(StoreFile&)>& fill) {
    if (host::exists(path)) fail(MAPI_E_COLLISION, path + " already exists");
    remove_stale_builds(path);
    std::string name;
    const host::File held = host::create_build_file(path, name);
    BuildFiles building(name);
    {
        StoreFile file(std::make_unique<Database>(building.path(), Database::ReadWrite),
                       building.path(), false, true);
        // Outside a transaction and before the first table: the page size
        // of an empty file is fixed when its first page is written.
        file.db_->exec(("PRAGMA page_size = " + std::to_string(kPageSize)).c_str());
        file.db_->exec("PRAGMA foreign_keys = ON");
        keep_statement_journals_in_memory(*file.db_);
        Transaction transaction(file);
        create_schema(*file.db_);
        fill(file);
        transaction.commit();
    }
    // The finished file takes its name in one step; an existing file of that
    // name is never replaced.
    host::link_new_name(building.path(), path);
}

Statement& StoreFile::statement(const char* sql) {
    auto& slot = statements_[sql];
    if (!slot) slot = std::make_unique<Statement>(*db_, sql);
    return *slot;
}

// Transactions and the snapshot.

// After some I/O errors SQLite ends the read transaction by itself; then
// there is nothing left to commit, and a COMMIT would fail.
void StoreFile::end_snapshot() {
    if (!snapshot_open_) return;
    snapshot_open_ = false;
    if (!sqlite3_get_autocommit(db_->get())) db_->exec("COMMIT");
}

// Keeps invariant 4: the mark is read before BEGIN, and the read lock is
// taken by the first statement after it, so a commit that slips in between
// only makes the snapshot newer than its mark (and the next read starts
// another one).
void StoreFile::refresh_snapshot() {
    if (snapshot_open_ && !sqlite3_get_autocommit(db_->get()) &&
        !wal_.changed_since(snapshot_mark_))
        return;
    end_snapshot();
    ++snapshot_number_;
    // A read-only connection may have no WAL index of its own to watch (it
    // reads an immutable file, or borrows the index read-only): it starts
    // a new snapshot at every read instead.
    if (!read_only_) wal_.attach(db_->get());
    snapshot_mark_ = wal_.mark();
    db_->exec("BEGIN DEFERRED");
    snapshot_open_ = true;
}

void StoreFile::begin_write() {
    if (read_only_)
        fail(MAPI_E_NO_ACCESS, "the message store cannot be changed: " + folder_of(path_) +
                                   " or the file in it is read-only");
    end_snapshot();
    db_->exec("BEGIN IMMEDIATE");
}

StoreFile::ReadScope::ReadScope(StoreFile& file) : guard_(file.lock_), checked_(file) {
    if (file.transaction_depth_ == 0) file.refresh_snapshot();
}

StoreFile::Transaction::Transaction(StoreFile& file, Mode mode)
    : file_(file), guard_(file.lock_), checked_(file), mode_(mode) {
    if (file_.transaction_depth_ == 0) {
        file_.doomed_ = false;
        file_.outer_mode_ = mode;
        if (mode == Write) {
            file_.begin_write();
            file_.remove_dropped_value_files();
        } else {
            file_.refresh_snapshot();
        }
    } else if (mode == Write && file_.outer_mode_ == Read) {
        fail(MAPI_E_CALL_FAILED, "a change cannot be made inside a read transaction");
    }
    ++file_.transaction_depth_;
}

void StoreFile::Transaction::commit() {
    if (file_.transaction_depth_ == 1 && mode_ == Write) {
        if (file_.doomed_) fail(MAPI_E_CALL_FAILED, "a part of the change failed");
        file_.db_->exec("COMMIT");
        file_.made_files_.clear();
        file_.changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    done_ = true;
}

// A read transaction leaves its snapshot open for the reads that follow.
StoreFile::Transaction::~Transaction() {
    --file_.transaction_depth_;
    if (done_ || mode_ == Read) return;
    if (file_.transaction_depth_ == 0) {
        sqlite3_exec(file_.db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
        for (const std::string& path : file_.made_files_) host::remove(path);
        file_.made_files_.clear();
        file_.values_folder_.clear();
    } else {
        file_.doomed_ = true;
    }
}

// Stores and folders.

int64_t StoreFile::create_store(std::u16string_view name, bool is_default) {
    Transaction transaction(*this);
    std::string uid = new_uid();
    Query(statement("INSERT INTO stores(uid, is_default) VALUES (?1, ?2)"))
        .bind_blob(1, uid)
        .bind(2, is_default ? 1 : 0)
        .run();
    int64_t store = sqlite3_last_insert_rowid(db_->get());
    Query(statement("INSERT INTO folders(store, parent) VALUES (?1, NULL)")).bind(1, store).run();
    set_prop({Kind::Store, store, store}, Prop{PR_DISPLAY_NAME_W, 0, to_bytes(name)});
    transaction.commit();
    uids_[store] = uid;
    return store;
}

int64_t StoreFile::default_store() {
    ReadScope scope(*this);
    Query query(statement("SELECT id FROM stores WHERE is_default = 1"));
    return query.step() ? query.integer(0) : 0;
}

int64_t StoreFile::top_folder(int64_t store) {
    ReadScope scope(*this);
    Query query(statement("SELECT id FROM folders WHERE store = ?1 AND parent IS NULL"));
    query.bind(1, store);
    if (!query.step()) fail(MAPI_E_NOT_FOUND, "the message store has no top folder");
    return query.integer(0);
}

const std::string& StoreFile::uid(int64_t store) {
    ReadScope scope(*this);
    auto it = uids_.find(store);
    if (it != uids_.end()) return it->second;
    Query query(statement("SELECT uid FROM stores WHERE id = ?1"));
    query.bind(1, store);
    if (!query.step()) fail(MAPI_E_NOT_FOUND, "no such message store");
    return uids_[store] = std::string(query.blob(0));
}

int64_t StoreFile::store_of_folder(int64_t folder) {
    const int64_t store = cached_store_of_folder(folder);
    if (!store) fail(MAPI_E_NOT_FOUND, "the folder no longer exists");
    return store;
}

int64_t StoreFile::create_folder(int64_t parent, std::u16string_view name) {
    Transaction transaction(*this);
    int64_t store = store_of_folder(parent);
    Query(statement("INSERT INTO folders(store, parent) VALUES (?1, ?2)"))
        .bind(1, store)
        .bind(2, parent)
        .run();
    int64_t folder = sqlite3_last_insert_rowid(db_->get());
    set_prop({Kind::Folder, folder, store}, Prop{PR_DISPLAY_NAME_W, 0, to_bytes(name)});
    transaction.commit();
    return folder;
}

// Messages.

int64_t StoreFile::next_position(int64_t folder) {
    Query query(statement("SELECT coalesce(max(position), 0) + 1 FROM messages WHERE folder = ?1"));
    query.bind(1, folder);
    query.step();
    return query.integer(0);
}

int64_t StoreFile::create_message(int64_t folder) {
    Transaction transaction(*this);
    store_of_folder(folder);
    Query(statement("INSERT INTO messages(folder, position) VALUES (?1, ?2)"))
        .bind(1, folder)
        .bind(2, next_position(folder))
        .run();
    int64_t message = sqlite3_last_insert_rowid(db_->get());
    transaction.commit();
    return message;
}

int64_t StoreFile::message_folder(int64_t message) {
    ReadScope scope(*this);
    Query query(statement("SELECT folder FROM messages WHERE id = ?1"));
    query.bind(1, message);
    return query.step() ? query.integer(0) : 0;
}

void StoreFile::delete_message(int64_t message) {
    Transaction transaction(*this);
    Query(statement("DELETE FROM messages WHERE id = ?1")).bind(1, message).run();
    transaction.commit();
}

// Small values are copied by SQLite row by row; the pieces of a large one
// too, never whole, under an id of the copy's own.
void StoreFile::copy_props(Kind kind, int64_t from, int64_t to) {
    Query(statement("INSERT INTO props(kind, owner, pid, type, size, big, value) "
                    "SELECT kind, ?3, pid, type, size, NULL, value FROM props "
                    "WHERE kind = ?1 AND owner = ?2 AND big IS NULL"))
        .bind(1, static_cast<int64_t>(kind))
        .bind(2, from)
        .bind(3, to)
        .run();
    std::vector<std::pair<int64_t, int64_t>> large;  // (pid, big)
    std::vector<ULONG> tags;
    {
        Query query(statement(
            "SELECT pid, type, size, big FROM props WHERE kind = ?1 AND owner = ?2 AND big IS NOT "
            "NULL"));
        query.bind(1, static_cast<int64_t>(kind)).bind(2, from);
        while (query.step()) {
            tags.push_back(PROP_TAG(static_cast<ULONG>(query.integer(1)),
                                    static_cast<ULONG>(query.integer(0))));
            large.emplace_back(query.integer(2), query.integer(3));
        }
    }
    for (size_t i = 0; i < tags.size(); ++i) {
        const auto [size, big] = large[i];
        const int64_t copy = new_big_value();
        if (kept_in_file(big)) {
            const auto original = open_value_file(big);
            if (!original) fail(MAPI_E_CORRUPT_DATA, "a stored value's file is missing");
            keep_value_file(copy, *original, static_cast<uint64_t>(size));
        } else {
            Query(statement("INSERT INTO chunks(value, seq, data) SELECT ?1, seq, data FROM "
                            "chunks WHERE value = ?2 ORDER BY seq"))
                .bind(1, copy)
                .bind(2, big)
                .run();
        }
        insert_prop({kind, to, 0}, tags[i], 0, static_cast<uint64_t>(size), copy, {}, false);
    }
}

int64_t StoreFile::copy_message(int64_t message, int64_t folder) {
    Transaction transaction(*this);
    store_of_folder(folder);
    if (!message_folder(message)) fail(MAPI_E_NOT_FOUND, "the message no longer exists");
    Query(statement("INSERT INTO messages(folder, position) VALUES (?1, ?2)"))
        .bind(1, folder)
        .bind(2, next_position(folder))
        .run();
    int64_t copy = sqlite3_last_insert_rowid(db_->get());
    copy_props(Kind::Message, message, copy);

    std::vector<std::string> recipients;
    {
        Query query(statement("SELECT props FROM recipients WHERE message = ?1 ORDER BY id"));
        query.bind(1, message);
        while (query.step()) recipients.emplace_back(query.blob(0));
    }
    insert_recipients(copy, recipients);

    std::vector<std::pair<int64_t, int64_t>> attachments;
    {
        Query query(statement("SELECT id, num FROM attachments WHERE message = ?1 ORDER BY num"));
        query.bind(1, message);
        while (query.step()) attachments.emplace_back(query.integer(0), query.integer(1));
    }
    for (auto [attachment, number] : attachments) {
        Query(statement("INSERT INTO attachments(message, num) VALUES (?1, ?2)"))
            .bind(1, copy)
            .bind(2, number)
            .run();
        copy_props(Kind::Attachment, attachment, sqlite3_last_insert_rowid(db_->get()));
    }
    transaction.commit();
    return copy;
}

void StoreFile::move_message(int64_t message, int64_t folder) {
    Transaction transaction(*this);
    store_of_folder(folder);
    Query(statement("UPDATE messages SET folder = ?1, position = ?2 WHERE id = ?3"))
        .bind(1, folder)
        .bind(2, next_position(folder))
        .bind(3, message)
        .run();
    if (sqlite3_changes(db_->get()) == 0) fail(MAPI_E_NOT_FOUND, "the message no longer exists");
    transaction.commit();
}

void StoreFile::submit_message(int64_t message, int64_t store) {
    Transaction transaction(*this);
    if (!message_folder(message)) fail(MAPI_E_OBJECT_DELETED, "the message no longer exists");
    Prop outbox;
    if (get_prop({Kind::Store, store, store}, PR_IPM_OUTBOX_ENTRYID, outbox, kEntryIdSize) !=
        Lookup::Found)
        fail(MAPI_E_NOT_FOUND, "the message store has no Outbox");
    std::optional<EntryId> entry = decode_entry_id(outbox.bytes);
    std::optional<ObjectKey> folder = entry ? locate(*entry) : std::nullopt;
    if (!folder || folder->kind != Kind::Folder || folder->store != store)
        fail(MAPI_E_NOT_FOUND, "the message store's Outbox does not exist");
    ObjectKey key{Kind::Message, message, store};
    Prop flags;
    int64_t value = get_prop(key, PR_MESSAGE_FLAGS, flags, 0) == Lookup::Found ? flags.number : 0;
    set_prop(key, Prop{PR_MESSAGE_FLAGS, static_cast<int32_t>(value | MSGFLAG_SUBMIT), {}});
    move_message(message, folder->id);
    transaction.commit();
}

// Recipients and attachments.

int64_t StoreFile::add_recipients(int64_t message, std::vector<std::vector<Prop>> recipients) {
    std::vector<std::string> packed;
    packed.reserve(recipients.size());
    for (std::vector<Prop>& props : recipients) {
        for (const Prop& prop : props) check_kept_type(prop.tag);
        order_props(props);
        packed.push_back(pack(props));
    }
    Transaction transaction(*this);
    const int64_t first = insert_recipients(message, packed);
    transaction.commit();
    return first;
}

// New recipients' ids are above every id in the table, so that a message's
// recipients in order of id are in the order they were added.
int64_t StoreFile::insert_recipients(int64_t message, std::span<const std::string> packed) {
    assert(transaction_depth_ > 0 && outer_mode_ == Transaction::Write);
    int64_t first = 0;
    {
        Query last(statement("SELECT coalesce(max(id), 0) + 1 FROM recipients"));
        last.step();
        first = last.integer(0);
    }
    for (size_t i = 0; i < packed.size(); ++i)
        Query(statement("INSERT INTO recipients(message, id, props) VALUES (?1, ?2, ?3)"))
            .bind(1, message)
            .bind(2, first + static_cast<int64_t>(i))
            .bind_blob(3, packed[i])
            .run();
    return first;
}

void StoreFile::clear_recipients(int64_t message) {
    Transaction transaction(*this);
    Query(statement("DELETE FROM recipients WHERE message = ?1")).bind(1, message).run();
    transaction.commit();
}

int64_t StoreFile::add_attachment(int64_t message) {
    Transaction transaction(*this);
    Query(statement("INSERT INTO attachments(message, num) "
                    "SELECT ?1, coalesce(max(num) + 1, 0) FROM attachments WHERE message = ?1"))
        .bind(1, message)
        .run();
    int64_t attachment = sqlite3_last_insert_rowid(db_->get());
    transaction.commit();
    return attachment;
}

void StoreFile::mark_has_attachment(int64_t message) {
    Transaction transaction(*this);
    ObjectKey key{Kind::Message, message, 0};
    Prop flags;
    int64_t value = get_prop(key, PR_MESSAGE_FLAGS, flags, 0) == Lookup::Found ? flags.number : 0;
    set_prop(key, Prop{PR_MESSAGE_FLAGS, static_cast<int32_t>(value | MSGFLAG_HASATTACH), {}});
    set_prop(key, Prop{PR_HASATTACH, 1, {}});
    transaction.commit();
}

int64_t StoreFile::attachment_number(int64_t attachment) {
    ReadScope scope(*this);
    Query query(statement("SELECT num FROM attachments WHERE id = ?1"));
    query.bind(1, attachment);
    if (!query.step()) fail(MAPI_E_OBJECT_DELETED, "the attachment no longer exists");
    return query.integer(0);
}

int64_t StoreFile::find_attachment(int64_t message, int64_t number) {
    ReadScope scope(*this);
    Query query(statement("SELECT id FROM attachments WHERE message = ?1 AND num = ?2"));
    query.bind(1, message).bind(2, number);
    return query.step() ? query.integer(0) : 0;
}

// Objects and identifiers.

bool StoreFile::exists(const ObjectKey& key) {
    ReadScope scope(*this);
    Query query(statement(statements_of(key.kind).exists));
    query.bind(1, key.id);
    return query.step();
}

// A folder never moves to another store, and the id of a committed folder
// is never reused: a store read outside a write transaction (which could
// still roll back the folder) is known for the connection's life.
int64_t StoreFile::cached_store_of_folder(int64_t folder) {
    if (const auto known = folder_stores_.find(folder); known != folder_stores_.end())
        return known->second;
    Query query(statement("SELECT store FROM folders WHERE id = ?1"));
    query.bind(1, folder);
    if (!query.step()) return 0;
    const int64_t store = query.integer(0);
    if (transaction_depth_ == 0) folder_stores_.emplace(folder, store);
    return store;
}

std::optional<ObjectKey> StoreFile::locate(const EntryId& entry) {
    ReadScope scope(*this);
    // Stores are never deleted and their uids never change: a store found
    // once is known for the connection's life.
    int64_t store = 0;
    for (const auto& [id, uid] : uids_)
        if (uid == entry.uid) store = id;
    if (!store) {
        Query find_store(statement("SELECT id FROM stores WHERE uid = ?1"));
        find_store.bind_blob(1, entry.uid);
        if (!find_store.step()) return std::nullopt;
        store = find_store.integer(0);
        uids_[store] = entry.uid;
    }
    if (entry.kind == Kind::Store)
        return entry.id == store ? std::optional(ObjectKey{Kind::Store, store, store})
                                 : std::nullopt;
    if (entry.kind == Kind::Message) {
        std::optional<int64_t> folder;
        if (reads_ahead())
            folder = message_folders_ahead_.take(
                entry.id, snapshot_number_,
                [this](int64_t first, auto& values) { read_message_folders(first, values); });
        if (!folder) {
            Query query(statement("SELECT folder FROM messages WHERE id = ?1"));
            query.bind(1, entry.id);
            folder = query.step() ? query.integer(0) : 0;
        }
        if (*folder == 0 || cached_store_of_folder(*folder) != store) return std::nullopt;
        return ObjectKey{Kind::Message, entry.id, store};
    }
    const char* sql = statements_of(entry.kind).in_store;
    if (!sql) return std::nullopt;
    Query query(statement(sql));
    query.bind(1, entry.id).bind(2, store);
    if (!query.step()) return std::nullopt;
    return ObjectKey{entry.kind, entry.id, store};
}

std::string StoreFile::entry_id(const ObjectKey& key) {
    return encode_entry_id(EntryId{uid(key.store), key.kind, key.id});
}

// Properties.

namespace {

// The most rows one INSERT writes: a statement's run has a cost of its own,
// besides each row's, so rows of new objects go in several at a time.
constexpr size_t kRowsPerInsert = 128;
constexpr int kPropColumns = 7;
constexpr int kPieceColumns = 3;

// The texts of an INSERT of 1 to kRowsPerInsert rows: `head`, then `row` that
// many times. Each is made once; its address is the statement's key.
class RowsInsert {
  public:
    RowsInsert(std::string_view head, std::string_view row) {
        for (size_t n = 1; n <= kRowsPerInsert; ++n) {
            texts_[n] = head;
            for (size_t i = 0; i < n; ++i) (texts_[n] += i ? ", " : "") += row;
        }
    }
    const char* sql(size_t rows) const {
        assert(rows >= 1 && rows <= kRowsPerInsert);
        return texts_[rows].c_str();
    }

  private:
    std::array<std::string, kRowsPerInsert + 1> texts_;
};

const RowsInsert& props_insert() {
    static const RowsInsert insert(
        "INSERT INTO props(kind, owner, pid, type, size, big, value) VALUES ",
        "(?, ?, ?, ?, ?, ?, ?)");
    return insert;
}

const RowsInsert& big_values_insert() {
    static const RowsInsert insert("INSERT INTO big_values(id) VALUES ", "(?)");
    return insert;
}

const RowsInsert& pieces_insert() {
    static const RowsInsert insert("INSERT INTO chunks(value, seq, data) VALUES ", "(?, ?, ?)");
    return insert;
}

// Adds the pieces of the large value `big` that holds `bytes`.
void add_pieces(std::vector<Piece>& pieces, int64_t big, std::string_view bytes) {
    for (int64_t seq = 0; !bytes.empty(); ++seq) {
        pieces.push_back({big, seq, bytes.substr(0, kChunkSize)});
        bytes.remove_prefix(std::min(bytes.size(), kChunkSize));
    }
}

// Binds one property row at the statement's parameters `first` to `first`
// + 6 (kind, owner, pid, type, size, big, value): a number goes in value; a
// small value's bytes too, with their count in size; a large value names
// its pieces (`big`) and its size.
void bind_prop_row(Query& insert, int first, const ObjectKey& key, ULONG tag, int64_t number,
                   uint64_t size, int64_t big, std::string_view bytes) {
    insert.bind(first, static_cast<int64_t>(key.kind))
        .bind(first + 1, key.id)
        .bind(first + 2, PROP_ID(tag))
        .bind(first + 3, PROP_TYPE(tag));
    if (!is_bytes_type(PROP_TYPE(tag)))
        insert.bind_null(first + 4).bind_null(first + 5).bind(first + 6, number);
    else if (big)
        insert.bind(first + 4, static_cast<int64_t>(size))
            .bind(first + 5, big)
            .bind_null(first + 6);
    else
        insert.bind(first + 4, static_cast<int64_t>(bytes.size()))
            .bind_null(first + 5)
            .bind_blob(first + 6, bytes);
}

}  // namespace

// Ids for `count` new large values, after every id the table ever gave (its
// AUTOINCREMENT sequence) and holds, so that an id is never used twice;
// returns the first, the others follow it.
int64_t StoreFile::new_big_values(size_t count) {
    Query last(statement(
        "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'big_values'), 0), "
        "coalesce((SELECT max(id) FROM big_values), 0))"));
    last.step();
    const int64_t first = last.integer(0) + 1;
    for (size_t done = 0; done < count;) {
        const size_t rows = std::min(count - done, kRowsPerInsert);
        Query insert(statement(big_values_insert().sql(rows)));
        for (size_t i = 0; i < rows; ++i)
            insert.bind(static_cast<int>(i) + 1, first + static_cast<int64_t>(done + i));
        insert.run();
        done += rows;
    }
    return first;
}

// One id of the table's own AUTOINCREMENT, which keeps the same promise
// without the look-up new_big_values needs for a run of them.
int64_t StoreFile::new_big_value() {
    Query(statement("INSERT INTO big_values DEFAULT VALUES")).run();
    return sqlite3_last_insert_rowid(db_->get());
}

void StoreFile::write_pieces(std::span<const Piece> pieces) {
    while (!pieces.empty()) {
        const std::span<const Piece> rows = pieces.first(std::min(pieces.size(), kRowsPerInsert));
        Query insert(statement(pieces_insert().sql(rows.size())));
        for (size_t i = 0; i < rows.size(); ++i) {
            const int first = static_cast<int>(i) * kPieceColumns + 1;
            insert.bind(first, rows[i].value).bind(first + 1, rows[i].seq);
            insert.bind_blob(first + 2, rows[i].bytes);
        }
        insert.run();
        pieces = pieces.subspan(rows.size());
    }
}

// Writes the property's row, replacing the one it has unless the object is
// known to have none.
void StoreFile::insert_prop(const ObjectKey& key, ULONG tag, int64_t number, uint64_t size,
                            int64_t big, std::string_view bytes, bool replace) {
    if (replace)
        Query(statement(kDeleteProp))
            .bind(1, static_cast<int64_t>(key.kind))
            .bind(2, key.id)
            .bind(3, PROP_ID(tag))
            .run();
    // A plain insert of one row: SQLite needs no statement journal for it.
    Query insert(statement(props_insert().sql(1)));
    bind_prop_row(insert, 1, key, tag, number, size, big, bytes);
    insert.run();
}

// The pieces of a value too large for its property's row; returns their id.
int64_t StoreFile::write_big_value(std::string_view bytes) {
    const int64_t big = new_big_value();
    std::vector<Piece> pieces;
    add_pieces(pieces, big, bytes);
    write_pieces(pieces);
    return big;
}

void StoreFile::write_prop(const ObjectKey& key, const Prop& prop, bool replace) {
    check_kept_type(prop.tag);
    if (packs(key.kind))
        return change_packed_props(key.id,
                                   [&](std::vector<Prop>& props) { put_prop(props, prop); });
    Transaction transaction(*this);
    const std::string_view bytes = prop.bytes;
    if (bytes.size() <= kInlineValueSize)
        insert_prop(key, prop.tag, prop.number, bytes.size(), 0, bytes, replace);
    else
        insert_prop(key, prop.tag, 0, bytes.size(), write_big_value(bytes), {}, replace);
    transaction.commit();
}

void StoreFile::set_prop(const ObjectKey& key, const Prop& prop) {
    write_prop(key, prop, true);
}

void StoreFile::add_prop(const ObjectKey& key, const Prop& prop) {
    write_prop(key, prop, false);
}

// The large values' pieces are written before the INSERT that holds their
// rows; the ids of values, pieces and rows all follow the order of `props`.
void StoreFile::add_props(std::span<const NewProp> props) {
    if (props.empty()) return;
    for (const NewProp& prop : props) {
        check_kept_type(prop.tag);
        if (packs(prop.owner.kind))
            fail(MAPI_E_CALL_FAILED, "a recipient's properties are added with the recipient");
    }
    Transaction transaction(*this);
    while (!props.empty()) {
        const std::span<const NewProp> rows = props.first(std::min(props.size(), kRowsPerInsert));
        const auto large =
            static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const NewProp& p) {
                return p.bytes.size() > kInlineValueSize;
            }));
        std::array<int64_t, kRowsPerInsert> big{};
        if (large) {
            int64_t next = new_big_values(large);
            std::vector<Piece> pieces;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].bytes.size() <= kInlineValueSize) continue;
                big[i] = next++;
                add_pieces(pieces, big[i], rows[i].bytes);
            }
            write_pieces(pieces);
        }
        Query insert(statement(props_insert().sql(rows.size())));
        for (size_t i = 0; i < rows.size(); ++i) {
            const NewProp& row = rows[i];
            bind_prop_row(insert, static_cast<int>(i) * kPropColumns + 1, row.owner, row.tag,
                          row.number, row.bytes.size(), big[i],
                          big[i] ? std::string_view{} : row.bytes);
        }
        insert.run();
        props = props.subspan(rows.size());
    }
    transaction.commit();
}

void StoreFile::delete_prop(const ObjectKey& key, ULONG tag) {
    if (packs(key.kind))
        return change_packed_props(key.id,
                                   [&](std::vector<Prop>& props) { remove_prop(props, tag); });
    Transaction transaction(*this);
    Query(statement(kDeleteProp))
        .bind(1, static_cast<int64_t>(key.kind))
        .bind(2, key.id)
        .bind(3, PROP_ID(tag))
        .run();
    transaction.commit();
}

void StoreFile::read_big(int64_t big, uint64_t size, std::string& bytes) {
    if (!kept_in_file(big)) return read_value_pieces(statement(kValuePieces), big, size, bytes);
    const auto file = open_value_file(big);
    bytes.resize(static_cast<size_t>(size));
    if (!file || file->read_at(0, bytes.data(), bytes.size()) != bytes.size())
        fail(MAPI_E_CORRUPT_DATA, "a stored value's file is missing or incomplete");
}

std::string StoreFile::packed_props(int64_t recipient) {
    Query query(statement("SELECT props FROM recipients WHERE id = ?1"));
    query.bind(1, recipient);
    return query.step() ? std::string(query.blob(0)) : std::string();
}

void StoreFile::change_packed_props(int64_t recipient,
                                    const std::function<void(std::vector<Prop>&)>& change) {
    Transaction transaction(*this);
    std::vector<Prop> props = unpack(packed_props(recipient));
    change(props);
    Query(statement("UPDATE recipients SET props = ?2 WHERE id = ?1"))
        .bind(1, recipient)
        .bind_blob(2, pack(props))
        .run();
    if (sqlite3_changes(db_->get()) == 0) fail(MAPI_E_NOT_FOUND, "the recipient no longer exists");
    transaction.commit();
}

// The same answers as a lookup in the props table gives.
Lookup StoreFile::get_packed_prop(const ObjectKey& key, ULONG tag, Prop& out, uint64_t limit) {
    const std::string packed = packed_props(key.id);
    PackedReader reader(packed);
    for (PropView prop; reader.next(prop);) {
        if (PROP_ID(prop.tag) != PROP_ID(tag)) continue;
        const Lookup lookup = lookup_of(tag, prop.tag, prop.bytes.size(), limit);
        if (lookup == Lookup::Found) out = Prop{prop.tag, prop.number, std::string(prop.bytes)};
        return lookup;
    }
    return Lookup::Missing;
}

Lookup StoreFile::get_prop(const ObjectKey& key, ULONG tag, Prop& out, uint64_t limit) {
    ReadScope scope(*this);
    ULONG wanted = PROP_TYPE(tag);
    auto matches = [&](ULONG type) { return wanted == PT_UNSPECIFIED || wanted == type; };
    if (is_computed(key.kind, tag)) {
        ULONG id = PROP_ID(tag);
        if (id == PROP_ID(PR_ENTRYID) && matches(PT_BINARY)) {
            out = Prop{PR_ENTRYID, 0, entry_id(key)};
            return Lookup::Found;
        }
        if (id == PROP_ID(PR_OBJECT_TYPE) && matches(PT_LONG)) {
            out = Prop{PR_OBJECT_TYPE, static_cast<int64_t>(key.kind), {}};
            return Lookup::Found;
        }
        if (id == PROP_ID(PR_DEFAULT_STORE) && matches(PT_BOOLEAN)) {
            Query query(statement("SELECT is_default FROM stores WHERE id = ?1"));
            query.bind(1, key.id);
            out = Prop{PR_DEFAULT_STORE, query.step() ? query.integer(0) : 0, {}};
            return Lookup::Found;
        }
        if (id == PROP_ID(PR_ATTACH_NUM) && matches(PT_LONG)) {
            out = Prop{PR_ATTACH_NUM, attachment_number(key.id), {}};
            return Lookup::Found;
        }
        return Lookup::Missing;
    }
    if (packs(key.kind)) return get_packed_prop(key, tag, out, limit);
    Query query(statement(kSelectProp));
    query.bind(1, static_cast<int64_t>(key.kind)).bind(2, key.id).bind(3, PROP_ID(tag));
    if (!query.step()) return Lookup::Missing;
    const auto type = static_cast<ULONG>(query.integer(0));
    const bool bytes = is_bytes_type(type);
    const auto size = bytes ? static_cast<uint64_t>(query.integer(1)) : 0;
    const ULONG stored = PROP_TAG(type, PROP_ID(tag));
    const Lookup lookup = lookup_of(tag, stored, size, limit);
    if (lookup != Lookup::Found) return lookup;
    out.tag = stored;
    out.number = 0;
    out.bytes.clear();
    if (!bytes) {
        out.number = query.integer(3);
        return Lookup::Found;
    }
    if (query.is_null(2))
        out.bytes.assign(query.blob(3));
    else
        read_big(query.integer(2), size, out.bytes);
    return Lookup::Found;
}

namespace {

// The room a cache starts with, so that the usual object fills it without
// growing: a table row's properties and their bytes, an open object's, a
// recipient's (its bytes are its packed row's), and a message's recipients.
constexpr size_t kRowProps = 8;
constexpr size_t kRowBytes = 256;
constexpr size_t kObjectProps = 16;
constexpr size_t kObjectBytes = 1024;
constexpr size_t kRecipientProps = 4;
constexpr size_t kUsualRecipients = 4;

// The columns of an object's properties as the cache reads them: every
// value that sits in its row (at most kInlineValueSize bytes), none of the
// large ones. A large value's row has no value (NULL), a small one's always
// has one, so the value alone tells which it is.
#define CE_CACHED_PROP_COLUMNS "p.pid, p.type, p.value"

// Adds to `cache` the columns of CE_CACHED_PROP_COLUMNS of `query`, starting
// at column `first`.
void add_to(PropCache& cache, const Query& query, int first) {
    auto type = static_cast<ULONG>(query.integer(first + 1));
    const ULONG tag = PROP_TAG(type, static_cast<ULONG>(query.integer(first)));
    if (!is_bytes_type(type))
        cache.add_number(tag, query.integer(first + 2));
    else if (query.is_null(first + 2))
        cache.add_large(tag);
    else
        cache.add_bytes(tag, query.blob(first + 2));
}

// Steps `query`, whose rows are an object's id, its order in the table and
// CE_CACHED_PROP_COLUMNS, an object's rows one after another, into rows of
// `kind` in `store` with their properties; stops before a row past `limit`.
CachedRows rows_from(Query& query, Kind kind, int64_t store, size_t limit) {
    CachedRows found;
    while (query.step()) {
        const int64_t id = query.integer(0);
        if (found.empty() || found.back().first.key.id != id) {
            if (found.size() == limit) break;
            found.push_back({Row{{kind, id, store}, query.integer(1)}, {}});
            found.back().second.reserve(kRowProps, kRowBytes);
        }
        if (!query.is_null(2)) add_to(found.back().second, query, 2);
    }
    return found;
}

// Adds a packed value's properties to `cache`.
void add_packed_to(PropCache& cache, std::string_view packed) {
    PackedReader reader(packed);
    for (PropView prop; reader.next(prop);) {
        if (is_bytes_type(PROP_TYPE(prop.tag)))
            cache.add_bytes(prop.tag, prop.bytes);
        else
            cache.add_number(prop.tag, prop.number);
    }
}

}  // namespace

void StoreFile::load_props(const ObjectKey& key, PropCache& cache) {
    ReadScope scope(*this);
    if (packs(key.kind)) {
        cache.clear();
        add_packed_to(cache, packed_props(key.id));
        return;
    }
    if (key.kind == Kind::Message && reads_ahead()) {
        auto read = message_props_ahead_.take(
            key.id, snapshot_number_,
            [this](int64_t first, auto& values) { read_message_props(first, values); });
        if (read) {
            cache = std::move(*read);
            return;
        }
    }
    Query query(statement("SELECT " CE_CACHED_PROP_COLUMNS
                          " FROM props p WHERE p.kind = ?1 AND p.owner = ?2"));
    query.bind(1, static_cast<int64_t>(key.kind)).bind(2, key.id);
    cache.clear();
    cache.reserve(kObjectProps, kObjectBytes);
    while (query.step()) add_to(cache, query, 0);
}

namespace {

// A recipient's row of its message's table, from its packed properties.
void add_recipient_row(CachedRows& rows, int64_t id, int64_t store, std::string_view packed) {
    if (rows.empty()) rows.reserve(kUsualRecipients);
    PropCache& cache = rows.emplace_back(Row{{Kind::Recipient, id, store}, id}, PropCache{}).second;
    cache.reserve(kRecipientProps, packed.size());
    add_packed_to(cache, packed);
}

}  // namespace

void StoreFile::read_message_folders(int64_t first, std::vector<std::optional<int64_t>>& values) {
    Query query(statement("SELECT id, folder FROM messages WHERE id >= ?1 AND id < ?2"));
    query.bind(1, first).bind(2, first + static_cast<int64_t>(values.size()));
    while (query.step()) values[static_cast<size_t>(query.integer(0) - first)] = query.integer(1);
}

// A message without a row has no properties: an empty cache, as the
// statement for it alone would give.
void StoreFile::read_message_props(int64_t first, std::vector<std::optional<PropCache>>& values) {
    Query query(statement("SELECT p.owner, " CE_CACHED_PROP_COLUMNS
                          " FROM props p WHERE p.kind = ?1 AND p.owner >= ?2 AND p.owner < ?3"));
    query.bind(1, static_cast<int64_t>(Kind::Message))
        .bind(2, first)
        .bind(3, first + static_cast<int64_t>(values.size()));
    for (auto& cache : values) cache->reserve(kObjectProps, kObjectBytes);
    while (query.step()) add_to(*values[static_cast<size_t>(query.integer(0) - first)], query, 1);
}

void StoreFile::read_recipient_rows(int64_t first, std::vector<std::optional<CachedRows>>& values) {
    Query query(
        statement("SELECT message, id, props FROM recipients WHERE message >= ?1 AND message < ?2 "
                  "ORDER BY message, id"));
    query.bind(1, first).bind(2, first + static_cast<int64_t>(values.size()));
    while (query.step())
        add_recipient_row(*values[static_cast<size_t>(query.integer(0) - first)], query.integer(1),
                          0, query.blob(2));
}

CachedRows StoreFile::packed_recipient_rows(const TableSource& source) {
    if (reads_ahead()) {
        auto read = recipients_ahead_.take(
            source.parent, snapshot_number_,
            [this](int64_t first, auto& values) { read_recipient_rows(first, values); });
        if (read) {
            for (auto& [row, cache] : *read) row.key.store = source.store;
            return std::move(*read);
        }
    }
    CachedRows found;
    Query query(statement("SELECT id, props FROM recipients WHERE message = ?1 ORDER BY id"));
    query.bind(1, source.parent);
    while (query.step()) add_recipient_row(found, query.integer(0), source.store, query.blob(1));
    return found;
}

CachedRows StoreFile::rows_with_props(const TableSource& source) {
    ReadScope scope(*this);
    if (source.kind == TableKind::Recipients && packs(Kind::Recipient))
        return packed_recipient_rows(source);
    // Each object's properties from the props table, joined to its row.
    const char* sql = nullptr;
    Kind kind = Kind::Recipient;
    if (source.kind == TableKind::Recipients) {
        sql = "SELECT r.id, r.id, " CE_CACHED_PROP_COLUMNS
              " FROM recipients r LEFT JOIN props p ON p.kind = ?2 AND p.owner = r.id "
              "WHERE r.message = ?1 ORDER BY r.id";
    } else if (source.kind == TableKind::Attachments) {
        kind = Kind::Attachment;
        sql = "SELECT a.id, a.num, " CE_CACHED_PROP_COLUMNS
              " FROM attachments a LEFT JOIN props p ON p.kind = ?2 AND p.owner = a.id "
              "WHERE a.message = ?1 ORDER BY a.num";
    } else {
        fail(MAPI_E_NO_SUPPORT, "only recipient and attachment tables are read whole");
    }
    Query query(statement(sql));
    query.bind(1, source.parent).bind(2, static_cast<int64_t>(kind));
    return rows_from(query, kind, source.store, SIZE_MAX);
}

namespace {

// The texts of a page of a folder's messages joined with the properties of
// `pids` identifiers (1 to kPagePids, bound from ?4), or with every property
// (kPagePids + 1). Each is made once; its address is the statement's key.
// The join has no LIMIT: it would count property rows, so the reader stops
// stepping instead.
const char* messages_page_sql(size_t pids) {
    static const auto texts = [] {
        std::array<std::string, kPagePids + 2> made;
        for (size_t n = 1; n <= kPagePids + 1; ++n) {
            std::string filter;
            if (n <= kPagePids) {
                filter = " AND p.pid IN (";
                for (size_t i = 0; i < n; ++i) filter += (i ? ", ?" : "?") + std::to_string(4 + i);
                filter += ")";
            }
            made[n] = "SELECT m.id, m.position, " CE_CACHED_PROP_COLUMNS
                      " FROM messages m LEFT JOIN props p ON p.kind = ?3 AND p.owner = m.id" +
                      filter + " WHERE m.folder = ?1 AND m.position > ?2 ORDER BY m.position";
        }
        return made;
    }();
    assert(pids >= 1 && pids <= kPagePids + 1);
    return texts[pids].c_str();
}

}  // namespace

CachedRows StoreFile::rows_with_values(const TableSource& source, int64_t after, size_t limit,
                                       std::span<const ULONG> columns, uint64_t& snapshot) {
    assert(source.kind == TableKind::Contents && limit > 0);
    ReadScope scope(*this);
    snapshot = transaction_depth_ == 0 ? snapshot_number_ : 0;
    std::vector<ULONG> pids;
    for (ULONG tag : columns)
        if (!is_computed(Kind::Message, tag) &&
            std::find(pids.begin(), pids.end(), PROP_ID(tag)) == pids.end())
            pids.push_back(PROP_ID(tag));
    if (pids.empty()) {
        CachedRows found;
        for (const Row& row : rows(source, after, limit)) found.push_back({row, {}});
        return found;
    }
    const bool every_prop = pids.size() > kPagePids;
    Query query(statement(messages_page_sql(every_prop ? kPagePids + 1 : pids.size())));
    query.bind(1, source.parent).bind(2, after).bind(3, static_cast<int64_t>(Kind::Message));
    if (!every_prop)
        for (size_t i = 0; i < pids.size(); ++i) query.bind(static_cast<int>(4 + i), pids[i]);
    return rows_from(query, Kind::Message, source.store, limit);
}

bool StoreFile::is_current(uint64_t snapshot) {
    ReadScope scope(*this);
    return transaction_depth_ == 0 && snapshot == snapshot_number_;
}

#undef CE_CACHED_PROP_COLUMNS

Lookup StoreFile::get_prop(const ObjectKey& key, ULONG tag, uint64_t limit, const PropCache& cache,
                           Prop& read, PropView& found) {
    auto from_file = [&] {
        const Lookup lookup = get_prop(key, tag, read, limit);
        if (lookup == Lookup::Found) found = view_of(read);
        return lookup;
    };
    if (is_computed(key.kind, tag)) return from_file();
    for (const CachedProp& prop : cache.props()) {
        if (PROP_ID(prop.tag) != PROP_ID(tag)) continue;
        // A value the cache holds only in part is read from the file, which
        // gives the same answer to a type that does not match.
        if (!prop.complete) return from_file();
        const Lookup lookup = lookup_of(tag, prop.tag, prop.size, limit);
        if (lookup == Lookup::Found) found = {prop.tag, prop.number, cache.bytes_of(prop)};
        return lookup;
    }
    return Lookup::Missing;
}

std::vector<ULONG> StoreFile::prop_tags(const ObjectKey& key) {
    ReadScope scope(*this);
    if (packs(key.kind)) {
        std::vector<ULONG> tags;
        const std::string packed = packed_props(key.id);
        PackedReader reader(packed);
        for (PropView prop; reader.next(prop);) tags.push_back(prop.tag);
        return tags;
    }
    Query query(
        statement("SELECT pid, type FROM props WHERE kind = ?1 AND owner = ?2 ORDER BY pid"));
    query.bind(1, static_cast<int64_t>(key.kind)).bind(2, key.id);
    std::vector<ULONG> tags;
    while (query.step())
        tags.push_back(
            PROP_TAG(static_cast<ULONG>(query.integer(1)), static_cast<ULONG>(query.integer(0))));
    return tags;
}

std::optional<ValueRef> StoreFile::find_value(const ObjectKey& key, ULONG tag) {
    ReadScope scope(*this);
    if (packs(key.kind)) {
        Prop prop;
        if (get_packed_prop(key, tag, prop, UINT64_MAX) != Lookup::Found ||
            !is_bytes_type(PROP_TYPE(prop.tag)))
            return std::nullopt;
        return ValueRef{0, prop.bytes.size(), prop.tag, std::move(prop.bytes), nullptr};
    }
    Query query(statement(kSelectProp));
    query.bind(1, static_cast<int64_t>(key.kind)).bind(2, key.id).bind(3, PROP_ID(tag));
    if (!query.step()) return std::nullopt;
    auto type = static_cast<ULONG>(query.integer(0));
    if (!is_bytes_type(type) || (PROP_TYPE(tag) != PT_UNSPECIFIED && PROP_TYPE(tag) != type))
        return std::nullopt;
    ValueRef value{query.integer(2),
                   static_cast<uint64_t>(query.integer(1)),
                   PROP_TAG(type, PROP_ID(tag)),
                   {},
                   nullptr};
    if (!value.big) {
        value.bytes.assign(query.blob(3));
    } else if (kept_in_file(value.big)) {
        value.file = open_value_file(value.big);
        if (!value.file) return std::nullopt;
    }
    return value;
}

bool StoreFile::read_chunk(const ValueRef& value, int64_t seq, std::string& out) {
    if (!value.big) {
        if (seq != 0) return false;
        out = value.bytes;
        return true;
    }
    if (value.file) {
        const uint64_t offset = static_cast<uint64_t>(seq) * kChunkSize;
        if (seq < 0 || offset >= value.size) return false;
        out.resize(static_cast<size_t>(std::min<uint64_t>(kChunkSize, value.size - offset)));
        return value.file->read_at(offset, out.data(), out.size()) == out.size();
    }
    ReadScope scope(*this);
    Query query(statement("SELECT data FROM chunks WHERE value = ?1 AND seq = ?2"));
    query.bind(1, value.big).bind(2, seq);
    if (!query.step()) return false;
    out.assign(query.blob(0));
    return true;
}

std::optional<ValueRef> StoreFile::set_value_from_file(const ObjectKey& key, ULONG tag,
                                                       const host::File& file, uint64_t size) {
    if (packs(key.kind))
        fail(MAPI_E_NO_SUPPORT, "a recipient's properties are not written through a stream");
    Transaction transaction(*this);
    if (size >= kFileValueSize && keeps_value_files_) {
        const int64_t big = new_big_value();
        keep_value_file(big, file, size);
        insert_prop(key, tag, 0, size, big, {}, true);
        ValueRef kept{big, size, tag, {}, open_value_file(big)};
        if (!kept.file) fail(MAPI_E_DISK_ERROR, "cannot open the value's file it was kept in");
        transaction.commit();
        return kept;
    }
    std::string piece(static_cast<size_t>(std::min<uint64_t>(kChunkSize, size)), '\0');
    const int64_t big = size > kInlineValueSize ? new_big_value() : 0;
    uint64_t offset = 0;
    for (int64_t seq = 0; offset < size; ++seq) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkSize, size - offset));
        if (file.read_at(offset, piece.data(), want) != want)
            fail(MAPI_E_DISK_ERROR, "cannot read the stream's staged bytes");
        if (big) write_pieces({{{big, seq, std::string_view(piece.data(), want)}}});
        offset += want;
    }
    insert_prop(key, tag, 0, size, big, big ? std::string_view{} : std::string_view(piece), true);
    transaction.commit();
    return std::nullopt;
}

// Tables.

std::vector<Row> StoreFile::rows(const TableSource& source, int64_t after, size_t limit) {
    ReadScope scope(*this);
    const Kind kind = listed_kind(source.kind);
    Query query(statement(statements_of(kind).rows));
    query.bind(1, source.parent).bind(2, after).bind(3, static_cast<int64_t>(limit));
    std::vector<Row> found;
    while (query.step()) {
        int64_t id = query.integer(0);
        found.push_back(Row{{kind, id, kind == Kind::Store ? id : source.store}, query.integer(1)});
    }
    return found;
}

int64_t StoreFile::row_count(const TableSource& source) {
    ReadScope scope(*this);
    Query query(statement(statements_of(listed_kind(source.kind)).count));
    query.bind(1, source.parent);
    query.step();
    return query.integer(0);
}

}  // namespace ce::mapi::store
