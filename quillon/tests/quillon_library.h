// Drives QUILLON.dll as the host application does: loaded by file name, its
// exports found by name, over a store file built from a JSON fixture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/oleauto.h"
#include "ce/testing/library.h"
#include "ce/testing/temp_dir.h"

namespace quillon_test {

// A store file at dir/name made from `fixture` by `mailstore load`.
std::string build_store(const ce::testing::TempDir& dir, const std::string& fixture,
                        const std::string& name = "store.db");

// Fixture pieces. Messages are given by their PR_MESSAGE_FLAGS values.
std::string message_json(uint32_t flags);
std::string messages_json(const std::vector<uint32_t>& flags);
std::string folder_json(const std::string& name, const std::vector<uint32_t>& flags,
                        const std::vector<std::string>& subfolders = {});
// A store with the five named folders' properties and the top folder's;
// `named` maps property tags ("0x81060102") to folder paths.
std::string store_json(const std::string& name, bool is_default,
                       const std::vector<std::string>& folders,
                       const std::vector<std::pair<std::string, std::string>>& named);
std::string fixture_json(const std::vector<std::string>& stores);

// The five named folders' store properties, pointing at folders of those
// names ("Inbox" ... "Deleted").
std::vector<std::pair<std::string, std::string>> every_named_folder();

// A text result, taken over from the library and freed.
struct Text {
    bool given = false;  // a BSTR came back (not NULL)
    std::u16string text;
};
Text take(BSTR text);

// QUILLON.dll, loaded afresh over CE_STORE = store_path.
class Quillon {
  public:
    explicit Quillon(const std::string& store_path);

    int32_t MailLogin() const;
    int32_t MailLogout() const;
    int32_t blnLoggedIn() const;
    int32_t OpenMessageStore(const char16_t* name) const;
    Text GetStoreName(int32_t index) const;
    Text GetMailErrorDescription() const;
    Text EnumFolders(int32_t* position, int32_t* parent) const;
    int32_t OpenFolder(const char16_t* name) const;
    int32_t SetFilterFlags(int32_t flags) const;
    int32_t GetFirstMessage() const;
    int32_t GetNextMessage() const;
    int32_t FindMessage(int32_t position) const;
    Text GetFieldValue(const char16_t* name) const;
    int32_t SetReadFlag(int32_t read) const;
    int32_t DeleteMessage(int32_t position) const;
    int32_t CopyMessage(int32_t position, const char16_t* folder) const;
    int32_t MoveMessage(int32_t position, const char16_t* folder) const;
    int32_t SendEMail(const char16_t* to, const char16_t* cc, const char16_t* bcc,
                      const char16_t* subject, const char16_t* body, const char16_t* attachments,
                      const char16_t* store) const;
    int32_t CreateMessage(const char16_t* to, const char16_t* cc, const char16_t* bcc,
                          const char16_t* subject, const char16_t* body,
                          const char16_t* attachments, const char16_t* store,
                          const char16_t* folder) const;
    int32_t SendSMS(const char16_t* text) const;
    Text GetAttachment(int32_t index, const char16_t* folder) const;

    // Lists the current folder with QN_GetFirstMessage and walks the list:
    // the number of messages, 0 when QN_GetFirstMessage gives 0.
    int32_t listed_count() const;
    // Walks the rest of the list with QN_GetNextMessage until it gives 0.
    int32_t remaining() const;

    const ce::testing::Library& library() const { return library_; }
    void unload() { library_.unload(); }

  private:
    ce::testing::Library library_;
};

// The trace of platform calls, written to a file for one scenario.
class Trace {
  public:
    explicit Trace(const ce::testing::TempDir& dir);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    std::vector<std::string> lines() const;
    // How many lines from line `from` on record a call of `name`.
    int count(const std::string& name, size_t from = 0) const;
    // How many lines from line `from` on record a call whose name starts
    // with `prefix` ("IMAPISession::").
    int count_prefix(const std::string& prefix, size_t from = 0) const;
    // The index of the first line from `from` on recording `name`.
    std::optional<size_t> find(const std::string& name, size_t from = 0) const;
    size_t size() const { return lines().size(); }

  private:
    std::string path_;
};

// A fault plan in force for one scope (the syntax of CE_FAULTS).
class FaultPlan {
  public:
    explicit FaultPlan(const std::string& plan);
    ~FaultPlan();
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;
};

// The text the messaging system gives for `code`, asked of a session of its
// own over the store at `store_path`.
std::u16string describe(const std::string& store_path, int32_t code);

// ASCII text for failure messages; other characters become "?".
std::string narrow(std::u16string_view text);

// "call": "name" as it appears in a trace line.
std::string call_field(const std::string& name);

}  // namespace quillon_test
