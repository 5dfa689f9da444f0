/*
 * Writes a store file as JSON by walking it from the stores through folders and messages down to
 * recipients and attachments, printing as it goes instead of building a document first.
 * `dump_store` sets the current store and maps its folder paths before anything else, because the
 * store's own properties may point at folders. Object methods write the structure, `dump_props`
 * lists the properties and `dump_value` picks the form of each value by its type. Names and keys
 * must match what the loader accepts.
 */
#include "fixture_dump.h"

#include <map>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "store/entry_id.h"
#include "store_access.h"
#include "store_names.h"

namespace mailstore {
namespace {

class Dumper {
  public:
    Dumper(StoreFile& file, std::FILE* out) : file_(file), out_(out) {}

    void dump() {
        put("{\"stores\": [");
        dump_rows({TableKind::Stores, 0, 0}, [&](const ObjectKey& store) { dump_store(store.id); });
        put("\n]}\n");
    }

  private:
    void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

    // The rows of `source` as the items of a JSON array, each written by `dump`.
    template <class Dump>
    void dump_rows(const TableSource& source, Dump dump) {
        auto rows = all_rows(file_, source);
        for (size_t i = 0; i < rows.size(); ++i) {
            // The separator goes before each row but the first, so the array never ends in a
            // comma, and an empty table prints nothing between the brackets.
            put(i ? ",\n" : "\n");
            dump(rows[i]);
        }
    }

    std::string name_of(const ObjectKey& key) {
        Prop name;
        // An object without a display name gets an empty one, so the "name" key is still written.
        if (file_.get_prop(key, PR_DISPLAY_NAME_W, name, UINT64_MAX) != Lookup::Found) return "";
        return utf8_of_utf16_bytes(name.bytes);
    }

    // Records the path of `folder` and of every folder below it. The top folder has the empty
    // path, so its child "Inbox" is "Inbox" and a folder inside that is "Inbox/Work".
    void map_folders(int64_t folder, const std::string& path) {
        paths_[folder] = path;
        for (const ObjectKey& child : all_rows(file_, {TableKind::Hierarchy, folder, store_})) {
            std::string name = name_of(child);
            map_folders(child.id, path.empty() ? name : path + "/" + name);
        }
    }

    void dump_store(int64_t store) {
        store_ = store;
        // Paths belong to one store, so those of the store before must go.
        paths_.clear();
        ObjectKey key{Kind::Store, store, store};
        int64_t top = file_.top_folder(store);
        map_folders(top, "");
        Prop is_default;
        // The result is not checked: `is_default` starts out empty, and without the property the
        // store is written as not the default.
        file_.get_prop(key, PR_DEFAULT_STORE, is_default, 0);
        put("  {\"name\": " + json_string(name_of(key)) +
            ", \"default\": " + (is_default.number ? "true" : "false"));
        put(",\n   \"props\": ");
        dump_props(key, "   ", true);
        ObjectKey top_key{Kind::Folder, top, store};
        // The top folder has no "name" key in this form, so its display name is written among
        // these properties. The key is left out altogether when there are none.
        if (!file_.prop_tags(top_key).empty()) {
            put(",\n   \"top_props\": ");
            dump_props(top_key, "   ", false);
        }
        dump_children(top, "   ");
        put("}");
    }

    void dump_children(int64_t folder, const std::string& indent) {
        put(",\n" + indent + "\"folders\": [");
        dump_rows({TableKind::Hierarchy, folder, store_},
                  [&](const ObjectKey& child) { dump_folder(child, indent + "  "); });
        put("]");
        put(",\n" + indent + "\"messages\": [");
        dump_rows({TableKind::Contents, folder, store_},
                  [&](const ObjectKey& message) { dump_message(message, indent + "  "); });
        put("]");
    }

    void dump_folder(const ObjectKey& key, const std::string& indent) {
        put(indent + "{\"name\": " + json_string(name_of(key)));
        bool has_props = false;
        // Compares identifiers without their types. The display name alone is no reason for a
        // "props" object, as it already stands under "name".
        for (ULONG tag : file_.prop_tags(key))
            has_props = has_props || PROP_ID(tag) != PROP_ID(PR_DISPLAY_NAME_W);
        if (has_props) {
            put(",\n" + indent + " \"props\": ");
            dump_props(key, indent + " ", true);
        }
        dump_children(key.id, indent + " ");
        put("}");
    }

    void dump_message(const ObjectKey& key, const std::string& indent) {
        put(indent + "{\"props\": ");
        dump_props(key, indent + " ", false);
        put(",\n" + indent + " \"recipients\": [");
        dump_parts({TableKind::Recipients, key.id, store_}, indent + "   ");
        put("],\n" + indent + " \"attachments\": [");
        dump_parts({TableKind::Attachments, key.id, store_}, indent + "   ");
        put("]}");
    }

    void dump_parts(const ce::mapi::store::TableSource& source, const std::string& indent) {
        auto parts = all_rows(file_, source);
        for (size_t i = 0; i < parts.size(); ++i) {
            put(i ? ",\n" + indent : "\n" + indent);
            put("{\"props\": ");
            dump_props(parts[i], indent + " ", false);
            put("}");
        }
    }

    // `named`: the display name was written as "name".
    void dump_props(const ObjectKey& key, const std::string& indent, bool named) {
        put("{");
        bool first = true;
        for (ULONG tag : file_.prop_tags(key)) {
            // Writing the name here as well would make the dump unreadable to the loader, which
            // refuses a display name among the properties of a named object.
            if (named && PROP_ID(tag) == PROP_ID(PR_DISPLAY_NAME_W)) continue;
            put(first ? "" : ",\n" + indent + " ");
            first = false;
            put("\"" + format_tag(tag) + "\": ");
            dump_value(key, tag);
        }
        put("}");
    }

    void dump_value(const ObjectKey& key, ULONG tag) {
        // Binary values leave before the property is fetched, since they may be large and are read
        // in pieces.
        if (PROP_TYPE(tag) == PT_BINARY) return dump_binary(key, tag);
        Prop prop;
        file_.get_prop(key, tag, prop, UINT64_MAX);
        switch (PROP_TYPE(tag)) {
            case PT_LONG:
                // The number is held wider than the type; the cast gives back the signed 32-bit
                // value, so 0xFFFFFFFF is written as -1.
                put(std::to_string(static_cast<int32_t>(prop.number)));
                break;
            case PT_BOOLEAN:
                put(prop.number ? "true" : "false");
                break;
            case PT_SYSTIME:
                put(json_string(format_time(prop.number)));
                break;
            default:
                put(json_string(utf8_of_utf16_bytes(prop.bytes)));
                break;
        }
    }

    // Calls `each` with every piece of a binary value, in order.
    template <class Each>
    void for_each_piece(const ce::mapi::store::ValueRef& value, Each&& each) {
        std::string piece;
        // Pieces are numbered from 0, and the first number that cannot be read ends the value.
        for (int64_t seq = 0; file_.read_chunk(value, seq, piece); ++seq) each(piece);
    }

    // Chooses among three forms: a folder path, text, or base64 for everything else. A value that
    // looks like text is read twice, once to test every piece and once to write it.
    void dump_binary(const ObjectKey& key, ULONG tag) {
        auto value = file_.find_value(key, tag);
        if (!value) return put("{\"base64\": \"\"}");
        // Only a store's own properties get the folder form, the one place where the loader
        // accepts it. An entry identifier belongs to the store file it came from, so a path is
        // written that the loader can turn into the new file's identifier. One that leads to no
        // mapped folder of this store is written like other bytes.
        if (key.kind == Kind::Store && value->size == ce::mapi::store::kEntryIdSize) {
            Prop bytes;
            file_.get_prop(key, tag, bytes, UINT64_MAX);
            auto entry = ce::mapi::store::decode_entry_id(bytes.bytes);
            auto found = entry ? file_.locate(*entry) : std::nullopt;
            if (found && found->kind == Kind::Folder && found->store == store_ &&
                paths_.count(found->id))
                return put("{\"folder\": " + json_string(paths_[found->id]) + "}");
        }
        // An empty value is not taken as text and comes out as empty base64.
        bool text = value->size > 0;
        for_each_piece(*value,
                       [&](const std::string& piece) { text = text && is_cp1252_text(piece); });
        if (text) {
            put("{\"text\": ");
            // Each piece is quoted alone; the quotes between pieces go.
            bool first = true;
            for_each_piece(*value, [&](const std::string& piece) {
                std::string quoted = json_string(cp1252_to_utf8(piece));
                // The first piece keeps its opening quote and loses the closing one; later ones
                // lose both. Pieces "ab" and "cd" give `"ab` and then `cd`, and the closing quote
                // follows after the last. Since cp1252 uses one byte for a character, no piece can
                // end inside one.
                put(quoted.substr(first ? 0 : 1, quoted.size() - (first ? 1 : 2)));
                first = false;
            });
            put("\"}");
            return;
        }
        put("{\"base64\": \"");
        // Base64 works on groups of three bytes: a piece's last one or two
        // bytes wait for the next piece.
        std::string carry;
        for_each_piece(*value, [&](const std::string& piece) {
            carry += piece;
            // Two pieces of four bytes each: the first writes 3 and keeps 1, the second has 5,
            // writes 3 and keeps 2. Padding can thus appear only at the very end, where the rest
            // is encoded.
            size_t whole = carry.size() / 3 * 3;
            put(base64_encode(std::string_view(carry).substr(0, whole)));
            carry.erase(0, whole);
        });
        put(base64_encode(carry) + "\"}");
    }

    StoreFile& file_;
    std::FILE* out_;
    // The store being written, set by `dump_store`; the folder and message methods below it use it
    // to form their table sources.
    int64_t store_ = 0;
    // Path of each folder of that store by its identifier, used to write folder references.
    std::map<int64_t, std::string> paths_;
};

}  // namespace

void dump_store_file(StoreFile& file, std::FILE* out) {
    Dumper(file, out).dump();
}

}  // namespace mailstore
