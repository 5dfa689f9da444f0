#include "listing.h"

#include "ce/u16.h"
#include "fixture_values.h"

namespace mailstore {
namespace {

using ce::mapi::store::Kind;
using ce::mapi::store::Lookup;
using ce::mapi::store::ObjectKey;
using ce::mapi::store::Prop;
using ce::mapi::store::StoreFile;
using ce::mapi::store::TableKind;

std::string text_prop(StoreFile& file, const ObjectKey& key, ULONG tag) {
    Prop prop;
    if (file.get_prop(key, tag, prop, 4096) != Lookup::Found) return "";
    std::u16string text(prop.bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(prop.bytes[2 * i]) |
                                        (static_cast<unsigned char>(prop.bytes[2 * i + 1]) << 8));
    return ce::to_utf8(text);
}

template <class Each>
void each_row(StoreFile& file, const ce::mapi::store::TableSource& source, Each&& each) {
    int64_t after = ce::mapi::store::kBeforeFirstRow;
    for (;;) {
        auto batch = file.rows(source, after, 256);
        if (batch.empty()) return;
        after = batch.back().order;
        for (const auto& row : batch) each(row.key);
    }
}

void list_tree(StoreFile& file, int64_t folder, int64_t store, const std::string& indent,
               std::FILE* out) {
    each_row(file, {TableKind::Hierarchy, folder, store}, [&](const ObjectKey& child) {
        int64_t count = file.row_count({TableKind::Contents, child.id, store});
        std::fprintf(out, "%s%s (%lld)\n", indent.c_str(),
                     text_prop(file, child, PR_DISPLAY_NAME_W).c_str(),
                     static_cast<long long>(count));
        list_tree(file, child.id, store, indent + "  ", out);
    });
}

}  // namespace

void list_folders(StoreFile& file, std::FILE* out) {
    each_row(file, {TableKind::Stores, 0, 0}, [&](const ObjectKey& store) {
        int64_t top = file.top_folder(store.id);
        std::fprintf(out, "%s%s (%lld)\n", text_prop(file, store, PR_DISPLAY_NAME_W).c_str(),
                     file.default_store() == store.id ? " [default]" : "",
                     static_cast<long long>(file.row_count({TableKind::Contents, top, store.id})));
        list_tree(file, top, store.id, "  ", out);
    });
}

bool list_messages(StoreFile& file, const std::string& path, std::FILE* out) {
    int64_t store = file.default_store();
    if (!store) return false;
    int64_t folder = file.top_folder(store);
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        std::string name =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int64_t found = 0;
        each_row(file, {TableKind::Hierarchy, folder, store}, [&](const ObjectKey& child) {
            if (!found && text_prop(file, child, PR_DISPLAY_NAME_W) == name) found = child.id;
        });
        if (!found) return false;
        folder = found;
        start = end == std::string::npos ? path.size() : end + 1;
    }
    each_row(file, {TableKind::Contents, folder, store}, [&](const ObjectKey& message) {
        Prop time, flags;
        std::string date =
            file.get_prop(message, PR_MESSAGE_DELIVERY_TIME, time, 0) == Lookup::Found
                ? format_time(time.number).substr(0, 16)
                : std::string(16, '-');
        if (date[10] == 'T') date[10] = ' ';
        int64_t flag_bits =
            file.get_prop(message, PR_MESSAGE_FLAGS, flags, 0) == Lookup::Found ? flags.number : 0;
        std::string sender = text_prop(file, message, PR_SENDER_EMAIL_ADDRESS_W);
        if (sender.empty()) sender = text_prop(file, message, PR_SENDER_NAME_W);
        std::fprintf(out, "%s  0x%04llX  %-30s  %s\n", date.c_str(),
                     static_cast<unsigned long long>(static_cast<uint32_t>(flag_bits)),
                     sender.c_str(), text_prop(file, message, PR_SUBJECT_W).c_str());
    });
    return true;
}

}  // namespace mailstore
