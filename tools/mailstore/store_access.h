// What import and export need of the store layer beyond its own calls:
// UTF-16 values as bytes, folders by path or by role, rows of a table, and
// property values read piece by piece as a Content.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail_message.h"
#include "store/store_file.h"

namespace mailstore {

namespace store = ce::mapi::store;

// UTF-16 text as the store keeps it (UTF-16LE bytes), and back as UTF-8.
std::string utf16_bytes(const std::u16string& text);
std::string utf8_of_utf16_bytes(const std::string& bytes);

// A folder of the default store by path from its top ("Inbox", "A/A1"),
// names compared exactly; empty when there is no such folder.
std::optional<store::ObjectKey> find_folder(store::StoreFile& file, const std::string& path);
// The folder at `path` under `root`, each missing folder on the way made.
store::ObjectKey folder_at(store::StoreFile& file, const store::ObjectKey& root,
                           const std::vector<std::string>& path);
// The default store's folder named by a store property (the Inbox:
// PR_CE_IPM_INBOX_ENTRYID, Sent Items: PR_IPM_SENTMAIL_ENTRYID ...).
std::optional<store::ObjectKey> special_folder(store::StoreFile& file, ULONG tag);

// Every row of a table, in table order.
std::vector<store::ObjectKey> all_rows(store::StoreFile& file, const store::TableSource& source);

// A text property as UTF-8; empty when missing.
std::string text_property(store::StoreFile& file, const store::ObjectKey& key, ULONG tag);
std::optional<int64_t> number_property(store::StoreFile& file, const store::ObjectKey& key,
                                       ULONG tag);

// A string or binary value read piece by piece from the store; none when
// the object lacks it.
std::shared_ptr<const Content> value_content(std::shared_ptr<store::StoreFile> file,
                                             const store::ObjectKey& key, ULONG tag);

}  // namespace mailstore
