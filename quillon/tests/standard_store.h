// The store file most scenarios run on: the device's default store with
// the five named folders, and other stores whose names repeat on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_test {

struct DeviceFolder {
    const char16_t* name16;
    const char* name;
    std::vector<uint32_t> flags;  // PR_MESSAGE_FLAGS of each message
};

// The default store's folders, in this order below its top folder; each
// holds a different number of messages, so a listing tells which is current.
const std::vector<DeviceFolder>& device_folders();
// The number of messages of a folder of the default store.
int32_t device_count(const char16_t* folder);

struct OtherStore {
    const char16_t* name;
    int32_t inbox;  // messages in its Inbox, the only named folder it has
};
// The stores after the default one ("Device"), in table order.
const std::vector<OtherStore>& other_stores();

std::string standard_fixture();

}  // namespace quillon_test
