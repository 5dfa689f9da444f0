/*
 * Prints the folders of each store as an indented tree, or one line for each message in one folder
 * of the default store. Both listings walk the rows of tables keyed by kind, parent folder and
 * store, and look up each shown property separately. No transaction is opened here, so a caller
 * that wants one consistent picture must hold a read transaction around the call.
 */
#include "listing.h"

#include "fixture_values.h"
#include "store_access.h"
#include "store_names.h"

namespace mailstore {
namespace {

std::string text_prop(StoreFile& file, const ObjectKey& key, ULONG tag) {
    Prop prop;
    // Any result but Found reads as empty text, so one missing property leaves a blank and the
    // listing goes on.
    if (file.get_prop(key, tag, prop, 4096) != Lookup::Found) return "";
    return utf8_of_utf16_bytes(prop.bytes);
}

void list_tree(StoreFile& file, int64_t folder, int64_t store, const std::string& indent,
               std::FILE* out) {
    for (const ObjectKey& child : all_rows(file, {TableKind::Hierarchy, folder, store})) {
        int64_t count = file.row_count({TableKind::Contents, child.id, store});
        std::fprintf(out, "%s%s (%lld)\n", indent.c_str(),
                     text_prop(file, child, PR_DISPLAY_NAME_W).c_str(),
                     static_cast<long long>(count));
        // The count above covers this folder's own messages only; those of its subfolders are
        // counted on their own, deeper lines.
        list_tree(file, child.id, store, indent + "  ", out);
    }
}

}  // namespace

void list_folders(StoreFile& file, std::FILE* out) {
    for (const ObjectKey& store : all_rows(file, {TableKind::Stores, 0, 0})) {
        int64_t top = file.top_folder(store.id);
        std::fprintf(out, "%s%s (%lld)\n", text_prop(file, store, PR_DISPLAY_NAME_W).c_str(),
                     file.default_store() == store.id ? " [default]" : "",
                     static_cast<long long>(file.row_count({TableKind::Contents, top, store.id})));
        list_tree(file, top, store.id, "  ", out);
    }
}

bool list_messages(StoreFile& file, const std::string& path, std::FILE* out) {
    int64_t store = file.default_store();
    if (!store) return false;
    int64_t folder = file.top_folder(store);
    size_t start = 0;
    // For "A/A1", "A" is sought under the top folder, start moves to 2, and "A1" is then sought
    // under A. An empty path skips the loop and lists the top folder itself.
    while (start < path.size()) {
        size_t end = path.find('/', start);
        std::string name =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int64_t found = 0;
        // Among siblings of the same name the first row wins; id 0 stands for "none yet".
        for (const ObjectKey& child : all_rows(file, {TableKind::Hierarchy, folder, store}))
            if (!found && text_prop(file, child, PR_DISPLAY_NAME_W) == name) found = child.id;
        if (!found) return false;
        folder = found;
        start = end == std::string::npos ? path.size() : end + 1;
    }
    for (const ObjectKey& message : all_rows(file, {TableKind::Contents, folder, store})) {
        Prop time, flags;
        std::string date =
            file.get_prop(message, PR_MESSAGE_DELIVERY_TIME, time, 0) == Lookup::Found
                ? format_time(time.number).substr(0, 16)
                : std::string(16, '-');
        // The row of dashes is as wide as a real date, so the columns stay aligned and this index
        // is valid for it.
        if (date[10] == 'T') date[10] = ' ';
        // Going through uint32_t when printing keeps a negative value to eight hex digits: -1
        // shows as 0xFFFFFFFF.
        int64_t flag_bits =
            file.get_prop(message, PR_MESSAGE_FLAGS, flags, 0) == Lookup::Found ? flags.number : 0;
        std::string sender = text_prop(file, message, PR_SENDER_EMAIL_ADDRESS_W);
        if (sender.empty()) sender = text_prop(file, message, PR_SENDER_NAME_W);
        std::fprintf(out, "%s  0x%04llX  %-30s  %s\n", date.c_str(),
                     static_cast<unsigned long long>(static_cast<uint32_t>(flag_bits)),
                     sender.c_str(), text_prop(file, message, PR_SUBJECT_W).c_str());
    }
    return true;
}

}  // namespace mailstore
