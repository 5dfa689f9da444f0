/*
 * Converts between the store's owner record, held in UTF-16, and the text form "Name <address>"
 * used on the command line. owner_command opens the store file, then either passes its argument
 * through parse_owner and stores the result, or prints the stored owner.
 */
#include "owner.h"

#include <cstdio>

#include "address_text.h"
#include "ce/internal/u16.h"
#include "gmime_reader.h"
#include "utf8.h"

namespace mailstore {

namespace store = ce::mapi::store;

store::Owner parse_owner(const std::string& text) {
    // A line break is refused here, not flattened, so the owner stored is what was typed.
    if (single_line(text) != text) throw MailError("the owner must be one line of text");
    InternetAddressList* list = internet_address_list_parse(parser_options(), text.c_str());
    // Takes the list before the checks, so that the throws below free it.
    const GPtr<InternetAddressList> holder(list);
    // Refuses lists of several addresses and also a group such as "team: ...;", which counts as
    // one entry but is no mailbox.
    if (!list || internet_address_list_length(list) != 1 ||
        !INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(list, 0)))
        throw MailError("the owner is one \"Name <address>\"");
    InternetAddress* mailbox = internet_address_list_get_address(list, 0);
    const char* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(mailbox));
    const char* name = internet_address_get_name(mailbox);
    const std::string addr = address ? address : "";
    if (addr.find('@') == std::string::npos || !is_safe_address(addr))
        throw MailError("the owner's address \"" + addr + "\" cannot be written in a header");
    // A missing name is stored as empty, which owner_command later shows as a bare address.
    return {ce::to_utf16(to_valid_utf8(name ? name : "")), ce::to_utf16(addr)};
}

int owner_command(const std::string& store_path, const std::vector<std::string>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "mailstore owner: one \"Name <address>\", please\n");
        return 2;
    }
    auto file = store::StoreFile::open(store_path);
    const int64_t store_id = file->default_store();
    if (!store_id) {
        std::fprintf(stderr, "mailstore owner: the file has no default store\n");
        return 1;
    }
    if (!args.empty()) {
        try {
            store::set_store_owner(*file, store_id, parse_owner(args[0]));
        } catch (const MailError& e) {
            std::fprintf(stderr, "mailstore owner: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    const auto owner = store::store_owner(*file, store_id);
    // Having no owner is no error: nothing is printed and the exit code is 0.
    if (!owner) return 0;
    ensure_gmime();
    const std::string name = ce::to_utf8(owner->name), address = ce::to_utf8(owner->address);
    GPtr<InternetAddress> mailbox(
        internet_address_mailbox_new(name.empty() ? nullptr : name.c_str(), address.c_str()));
    // FALSE leaves a non-ASCII name readable instead of turning it into encoded words.
    GString8 text(internet_address_to_string(mailbox.get(), nullptr, FALSE));
    std::printf("%s\n", text.get());
    return 0;
}

}  // namespace mailstore
