// Stores for the tests of reading, changing and composing messages: the
// device's default store "Device" with its five named folders, messages
// described in JSON, and the store file read back with `mailstore dump`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ce/testing/temp_dir.h"
#include "quillon_library.h"

namespace quillon_test {

using Json = nlohmann::ordered_json;

// Property tags as fixtures and dumps write them.
namespace tags {
inline constexpr const char* kSubject = "0x0037001F";
inline constexpr const char* kSenderName = "0x0C1A001F";
inline constexpr const char* kSenderAddress = "0x0C1F001F";
inline constexpr const char* kDeliveryTime = "0x0E060040";
inline constexpr const char* kFlags = "0x0E070003";
inline constexpr const char* kStatus = "0x0E170003";
inline constexpr const char* kHasAttach = "0x0E1B000B";
inline constexpr const char* kBody = "0x1000001F";
inline constexpr const char* kMime = "0x81030102";
inline constexpr const char* kRecipientType = "0x0C150003";
inline constexpr const char* kDisplayName = "0x3001001F";
inline constexpr const char* kAddressType = "0x3002001F";
inline constexpr const char* kEmailAddress = "0x3003001F";
inline constexpr const char* kAttachSize = "0x0E200003";
inline constexpr const char* kAttachData = "0x37010102";
inline constexpr const char* kAttachFileName = "0x3704001F";
inline constexpr const char* kAttachMethod = "0x37050003";
}  // namespace tags

// A binary value in its base64 form.
Json binary(const std::string& bytes);
// The bytes of a binary value of a dump, whichever form it was written in
// (its text form holds ASCII only in these tests).
std::string bytes_of(const Json& value);

// A message with these properties, recipients and attachments.
Json mail_message(Json props, Json recipients = Json::array(), Json attachments = Json::array());
// A recipient with a display name that is never to be shown as its address.
Json recipient(uint32_t type, const std::string& address);
// An attachment of that file name holding `bytes`.
Json attachment(const std::string& name, const std::string& bytes);

// The default store "Device" with the folders Inbox, Outbox, Drafts, Sent
// and Deleted, each named by its store property; its Inbox holds `inbox`.
// Each name of `other_stores` adds a store of its own with the same five
// folders, all empty.
std::string mail_fixture(const Json& inbox, const std::vector<std::string>& other_stores = {});

// The whole store file as `mailstore dump` prints it.
Json dump(const std::string& store_path);
// The messages of a folder of a store, from a dump.
Json folder_messages(const Json& dump, const std::string& folder,
                     const std::string& store = "Device");

// A Linux path in the device's form ("/tmp/a" is "\tmp\a").
std::u16string device_path(const std::string& linux_path);
// ASCII text as UTF-16.
std::u16string u16(const std::string& ascii);

// A library logged on to `store_path`, listing every message of the Inbox.
struct LoggedOn {
    explicit LoggedOn(const std::string& store_path);
    Quillon q;
};

}  // namespace quillon_test
