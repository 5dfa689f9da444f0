// Version 1 kept every string and binary value in pieces of its own table,
// under the property row's id; version 2 keeps small values in the property
// row and gives large ones an id of their own: the id their property row
// had, so that the ids of large values are never reused across the upgrade.
// Version 3 orders the properties by owner and identifier, without an id of
// their own. A file of version 1 goes to the current version in one step.
#include "store/schema.h"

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

#undef CE_PROPS_FROM_VERSION_1
#undef CE_DROP_OWNER_TRIGGERS

}  // namespace

void upgrade_schema(Database& db, int64_t version) {
    if (version == 1) {
        db.exec(kSetVersion1Aside);
        create_property_tables(db);
        db.exec(with_store_numbers(kMoveVersion1Values).c_str());
    } else if (version == 2) {
        db.exec(kSetVersion2Aside);
        create_props_table(db);
        db.exec(kMoveVersion2Props);
    } else {
        return;
    }
    Statement set_version(db, "UPDATE store_file SET version = ?1");
    Query(set_version).bind(1, kCurrentVersion).run();
}

void read_as_current(Database& db, int64_t version) {
    if (version == 1) db.exec(with_store_numbers(kVersion1AsCurrent).c_str());
}

}  // namespace ce::mapi::store
