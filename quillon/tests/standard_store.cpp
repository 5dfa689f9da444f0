/*
 * Holds the tables of folders and stores behind the standard fixture and turns them into JSON for
 * build_store. Tests take their expected counts from the same tables, so fixture and expectations
 * change together; the counts, 1 to 5 for folders and 6 to 9 for the other stores, must stay
 * distinct.
 */
#include "standard_store.h"

#include <string_view>

#include "ce/testing/temp_dir.h"
#include "quillon_library.h"

namespace quillon_test {

const std::vector<DeviceFolder>& device_folders() {
    static const std::vector<DeviceFolder> folders = {
        {u"Inbox", "Inbox", {0x01, 0x00, 0x11}},
        {u"Outbox", "Outbox", {0x08, 0x08, 0x08, 0x08, 0x08}},
        {u"Drafts", "Drafts", {0x08}},
        {u"Sent", "Sent", {0x21, 0x21}},
        {u"Deleted", "Deleted", {0x01, 0x01, 0x01, 0x01}},
    };
    return folders;
}

// Names are matched exactly; an unknown one gives -1, which no listing can equal.
int32_t device_count(const char16_t* folder) {
    for (const DeviceFolder& entry : device_folders())
        if (std::u16string_view(entry.name16) == folder)
            return static_cast<int32_t>(entry.flags.size());
    return -1;
}

const std::vector<OtherStore>& other_stores() {
    static const std::vector<OtherStore> stores = {
        {u"Archive", 6}, {u"Archive", 7}, {u"ActiveSync", 8}, {u"activesync", 9}};
    return stores;
}

namespace {
std::string utf8(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);  // the names are ASCII
    return out;
}
}  // namespace

std::string standard_fixture() {
    std::vector<std::string> folders;
    for (const DeviceFolder& folder : device_folders())
        folders.push_back(folder_json(folder.name, folder.flags));
    std::vector<std::string> stores = {store_json("Device", true, folders, every_named_folder())};
    for (const OtherStore& store : other_stores()) {
        // The parentheses matter: (6, 1) makes six messages with flags 1, while braces would list
        // two values.
        stores.push_back(store_json(utf8(store.name), false,
                                    {folder_json("Inbox", std::vector<uint32_t>(store.inbox, 1))},
                                    {{"0x81060102", "Inbox"}}));
    }
    return fixture_json(stores);
}

}  // namespace quillon_test
