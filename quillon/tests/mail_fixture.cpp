/*
 * Turns messages described in JSON into the text of a store fixture, and reads a finished store
 * file back as JSON so that a test can check what the library left in it. The way in runs from the
 * message, recipient and attachment builders through mail_fixture(), whose string is what
 * build_store() takes. The way out runs from dump(), which starts the mailstore tool, through
 * folder_messages() to bytes_of(). Between the two, LoggedOn holds a library that has already
 * listed the Inbox. Helpers that fail throw, so a broken set-up ends the test at once.
 */
#include "mail_fixture.h"

#include <stdexcept>

#include "ce/testing/library.h"
#include "ce/testing/process.h"

namespace quillon_test {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes make a 24-bit group written as four characters, and "=" fills up a short last
// group. The single byte 0x4D gives the group 0x4D0000, indices 19 and 16, and so "TQ==". The
// casts keep bytes from 0x80 up from spreading their sign into the rest of the group.
std::string base64(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(group >> 18) & 63];
        out += kBase64[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
    }
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        // The length of 64 leaves out the array's closing NUL, which would otherwise count as a
        // 65th digit.
        const char* at = std::char_traits<char>::find(kBase64, 64, c);
        if (!at) continue;  // "=" and line breaks
        // Old bits simply run out at the top; only the low ones counted by bits still matter.
        // "TQ==" gathers 12 bits, gives one byte and drops the 4 left over.
        group = (group << 6) | static_cast<uint32_t>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

Json named_folders() {
    Json props = Json::object();
    props["0x35E00102"] = {{"folder", ""}};
    for (const auto& [tag, path] : every_named_folder()) props[tag] = {{"folder", path}};
    return props;
}

Json store(const std::string& name, bool is_default, const Json& inbox) {
    Json folders = Json::array();
    // Walks the same list as named_folders(), so each of those properties names a folder the store
    // really has.
    for (const auto& [tag, path] : every_named_folder()) {
        folders.push_back({{"name", path}, {"messages", path == "Inbox" ? inbox : Json::array()}});
    }
    return {
        {"name", name}, {"default", is_default}, {"props", named_folders()}, {"folders", folders}};
}

// Gives the first match as a pointer into items, valid only as long as they are, or nullptr if
// there is none.
const Json* find_named(const Json& items, const std::string& name) {
    for (const Json& item : items)
        if (item.value("name", "") == name) return &item;
    return nullptr;
}

}  // namespace

Json binary(const std::string& bytes) {
    return {{"base64", base64(bytes)}};
}

std::string bytes_of(const Json& value) {
    if (value.contains("base64")) return unbase64(value["base64"].get<std::string>());
    return value.at("text").get<std::string>();
}

Json mail_message(Json props, Json recipients, Json attachments) {
    return {{"props", std::move(props)},
            {"recipients", std::move(recipients)},
            {"attachments", std::move(attachments)}};
}

Json recipient(uint32_t type, const std::string& address) {
    Json props = {{tags::kRecipientType, type}, {tags::kDisplayName, "Name of " + address}};
    // An empty address leaves the property out altogether instead of storing an empty string.
    if (!address.empty()) props[tags::kEmailAddress] = address;
    return {{"props", props}};
}

Json attachment(const std::string& name, const std::string& bytes) {
    return {{"props",
             {{tags::kAttachMethod, 1},
              {tags::kAttachFileName, name},
              {tags::kAttachSize, static_cast<int32_t>(bytes.size())},
              {tags::kAttachData, binary(bytes)}}}};
}

std::string mail_fixture(const Json& inbox, const std::vector<std::string>& other_stores) {
    Json stores = Json::array({store("Device", true, inbox)});
    for (const std::string& name : other_stores)
        stores.push_back(store(name, false, Json::array()));
    return Json{{"stores", stores}}.dump();
}

Json dump(const std::string& store_path) {
    const ce::testing::RunResult result =
        ce::testing::run({ce::testing::bin_dir() + "/mailstore", "--store", store_path, "dump"});
    if (result.status != 0) throw std::runtime_error("mailstore dump failed: " + result.err);
    return Json::parse(result.out);
}

Json folder_messages(const Json& dumped, const std::string& folder, const std::string& store) {
    const Json* s = find_named(dumped.at("stores"), store);
    if (!s) throw std::runtime_error("no store " + store + " in the dump");
    const Json* f = find_named(s->at("folders"), folder);
    if (!f) throw std::runtime_error("no folder " + folder + " in store " + store);
    // Returned as a copy, so the result may outlive the dump.
    return f->at("messages");
}

std::u16string device_path(const std::string& linux_path) {
    std::u16string out = u16(linux_path);
    for (char16_t& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

std::u16string u16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

LoggedOn::LoggedOn(const std::string& store_path) : q(store_path) {
    // The filter starts at 0, which lists nothing, so it has to be set before GetFirstMessage().
    // That call's result is ignored because an empty Inbox is a valid fixture.
    q.SetFilterFlags(4095);
    if (q.MailLogin() != 1) throw std::runtime_error("log-on failed");
    q.GetFirstMessage();
}

}  // namespace quillon_test
