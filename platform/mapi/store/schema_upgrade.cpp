// Version 1 kept every string and binary value in pieces of its own table,
// under the property row's id; version 2 keeps small values in the property
// row and gives large ones an id of their own: the id their property row
// had, so that the ids of large values are never reused across the upgrade.
// Version 3 orders the properties by owner and identifier, without an id of
// their own. Version 4 packs a recipient's properties into its row. Version 5
// lists the large values kept in files (none in a file it upgrades). A file
// of version 1 goes to the current version in one transaction.
#include "store/schema.h"

#include <string>
#include <vector>

#include "store/packed_props.h"

namespace ce::mapi::store {
namespace {

// The columns of the current props, computed from a version 1 props row `p`
// and the pieces in `main.chunks` (named with its schema, so that a temporary
// view called chunks does not stand in for it). Its numbers, like those of
// the statements below, are filled in by with_store_numbers().
#define CE_PROPS_FROM_VERSION_1(chunks)                                          \
    "kind, owner, pid, type, size, CASE WHEN size > {inline_size} THEN id END, " \
    "CASE WHEN {type_is_number} THEN number WHEN size <= {inline_size} THEN "    \
    "coalesce((SELECT data FROM " chunks                                         \
    " c WHERE c.prop = p.id AND c.seq = 0), "                                    \
    "x'') END"

// The triggers that delete an object's properties with it, which every
// version has and the current props table's making makes again.
#define CE_DROP_OWNER_TRIGGERS            \
    "DROP TRIGGER messages_drop_props;"   \
    "DROP TRIGGER recipients_drop_props;" \
    "DROP TRIGGER attachments_drop_props;"

// The old tables step aside (renaming carries their sequence and indexes),
// the current ones are made, filled and the old ones dropped.
constexpr const char* kSetVersion1Aside = CE_DROP_OWNER_TRIGGERS
    "ALTER TABLE props RENAME TO props_v1;"
    "ALTER TABLE chunks RENAME TO chunks_v1;";

constexpr const char* kMoveVersion1Values =
    "INSERT INTO big_values(id) SELECT id FROM props_v1 WHERE size > {inline_size} ORDER BY id;"
    "DELETE FROM sqlite_sequence WHERE name = 'big_values';"
    "UPDATE sqlite_sequence SET name = 'big_values' WHERE name = 'props_v1';"
    "INSERT INTO chunks(value, seq, data)"
    "    SELECT prop, seq, data FROM chunks_v1 WHERE prop IN (SELECT id FROM big_values)"
    "    ORDER BY prop, seq;"
    "INSERT INTO props(kind, owner, pid, type, size, big, value)"
    "    SELECT " CE_PROPS_FROM_VERSION_1("chunks_v1") " FROM props_v1 p;"
    "DROP TABLE chunks_v1;"
    "DROP TABLE props_v1;";

constexpr const char* kSetVersion2Aside = CE_DROP_OWNER_TRIGGERS
    "DROP TRIGGER props_drop_big;"
    "ALTER TABLE props RENAME TO props_v2;";

constexpr const char* kMoveVersion2Props =
    "INSERT INTO props(kind, owner, pid, type, size, big, value)"
    "    SELECT kind, owner, pid, type, size, big, value FROM props_v2"
    "    ORDER BY kind, owner, pid;"
    "DROP TABLE props_v2;";

// Temporary names come first in name lookup, so these views stand in for
// the current tables in every query of the connection. (The queries never
// name a column that version 2's props has and version 3's lacks, so a file
// of version 2 is read as it is.)
constexpr const char* kVersion1AsCurrent =
    "CREATE TEMP VIEW props(kind, owner, pid, type, size, big, value) AS"
    "    SELECT " CE_PROPS_FROM_VERSION_1("main.chunks") " FROM main.props p;"
    "CREATE TEMP VIEW chunks(id, value, seq, data) AS"
    "    SELECT id, prop, seq, data FROM main.chunks;";

// A file of a version before value files keeps no value in a file.
constexpr const char* kNoValueFiles = "CREATE TEMP TABLE value_files(value INTEGER PRIMARY KEY);";

#undef CE_PROPS_FROM_VERSION_1
#undef CE_DROP_OWNER_TRIGGERS

// Version 3's recipients keep their properties in the props table, where
// version 1's and 2's are once they are moved; the trigger that deleted
// them with their recipient goes with them. The recipients' rows move to
// the current table (ordered by message) with their ids, their properties
// still empty.
constexpr const char* kSetRecipientsAside =
    "DROP TRIGGER IF EXISTS recipients_drop_props;"
    "ALTER TABLE recipients RENAME TO recipients_v3;";
constexpr const char* kMoveRecipients =
    "INSERT INTO recipients(message, id, props)"
    "    SELECT message, id, x'' FROM recipients_v3 ORDER BY message, id;"
    "DROP TABLE recipients_v3;";
constexpr const char* kRecipientProps =
    "SELECT owner, pid, type, size, big, value FROM props WHERE kind = {recipient_kind} "
    "ORDER BY owner, pid";
constexpr const char* kDropRecipientProps = "DELETE FROM props WHERE kind = {recipient_kind};";

// Packs each recipient's properties (large values read whole from their
// pieces) into its row, in order of identifier as packed values keep them.
void pack_recipients(Database& db) {
    db.exec(kSetRecipientsAside);
    create_recipients_table(db);
    db.exec(kMoveRecipients);
    Statement select(db, with_store_numbers(kRecipientProps).c_str());
    Statement pieces(db, kValuePieces);
    Statement update(db, "UPDATE recipients SET props = ?2 WHERE id = ?1");
    std::vector<Prop> props;
    int64_t owner = 0;
    auto write = [&] {
        if (!props.empty()) Query(update).bind(1, owner).bind_blob(2, pack(props)).run();
        props.clear();
    };
    Query query(select);
    while (query.step()) {
        if (query.integer(0) != owner) write();
        owner = query.integer(0);
        Prop& prop = props.emplace_back();
        prop.tag =
            PROP_TAG(static_cast<ULONG>(query.integer(2)), static_cast<ULONG>(query.integer(1)));
        if (!is_bytes_type(PROP_TYPE(prop.tag))) {
            prop.number = query.integer(5);
        } else if (query.is_null(4)) {
            prop.bytes = query.blob(5);
        } else {
            read_value_pieces(pieces, query.integer(4), static_cast<uint64_t>(query.integer(3)),
                              prop.bytes);
        }
    }
    write();
    db.exec(with_store_numbers(kDropRecipientProps).c_str());
}

}  // namespace

void upgrade_schema(Database& db, int64_t version) {
    if (version == kCurrentVersion) return;
    if (version == 1) {
        db.exec(kSetVersion1Aside);
        create_property_tables(db);
        db.exec(with_store_numbers(kMoveVersion1Values).c_str());
    } else if (version == 2) {
        db.exec(kSetVersion2Aside);
        create_props_table(db);
        db.exec(kMoveVersion2Props);
    }
    if (version < kPackedRecipientsVersion) pack_recipients(db);
    create_value_files_tables(db);
    Statement set_version(db, "UPDATE store_file SET version = ?1");
    Query(set_version).bind(1, kCurrentVersion).run();
}

void read_as_current(Database& db, int64_t version) {
    if (version == 1) db.exec(with_store_numbers(kVersion1AsCurrent).c_str());
    if (version < kValueFilesVersion) db.exec(kNoValueFiles);
}

}  // namespace ce::mapi::store
