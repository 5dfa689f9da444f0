/*
 * Turns JSON fixtures into store files, calls the DLL's exports by name, and reads back the trace
 * of platform calls. Fixture text is built from the inside out, messages into folders and folders
 * into stores, before build_store hands it to the mailstore program. A Quillon over the resulting
 * path then logs on through CE_STORE, an environment variable shared by the whole process, which
 * describe sets as well. Trace and FaultPlan put their settings in force when constructed and
 * reset them when destroyed, so their scopes decide which calls are recorded or made to fail.
 */
#include "quillon_library.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "ce/com_ptr.h"
#include "ce/mapi.h"
#include "ce/mapi_buffer.h"
#include "ce/testing/process.h"
#include "ce/testing/trace.h"

namespace quillon_test {

// The fixture is written next to the store as name.json, so two stores in one directory need
// different names.
std::string build_store(const ce::testing::TempDir& dir, const std::string& fixture,
                        const std::string& name) {
    const std::string fixture_path = dir.file(name + ".json");
    const std::string store_path = dir.file(name);
    ce::testing::write_file(fixture_path, fixture);
    ce::testing::RunResult result = ce::testing::run(
        {ce::testing::bin_dir() + "/mailstore", "--store", store_path, "load", fixture_path});
    // The exception carries the program's error output and the whole fixture, so malformed JSON
    // can be read straight from the test failure.
    if (result.status != 0)
        throw std::runtime_error("mailstore load failed: " + result.err + "\n" + fixture);
    return store_path;
}

std::string message_json(uint32_t flags) {
    // The value is written as a signed 32-bit number: 0x11 becomes 17, and 0x80000000 would become
    // -2147483648.
    return "{\"props\": {\"0x0E070003\": " + std::to_string(static_cast<int32_t>(flags)) + "}}";
}

std::string messages_json(const std::vector<uint32_t>& flags) {
    std::string out = "[";
    for (size_t i = 0; i < flags.size(); ++i) out += (i ? ", " : "") + message_json(flags[i]);
    return out + "]";
}

namespace {
// Items are inserted as they are, so each must already be a complete JSON value; an empty list
// gives "[]".
std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "]";
}
}  // namespace

std::string folder_json(const std::string& name, const std::vector<uint32_t>& flags,
                        const std::vector<std::string>& subfolders) {
    // The name is not escaped, so it must not contain quotes or backslashes.
    return "{\"name\": \"" + name + "\", \"messages\": " + messages_json(flags) +
           ", \"folders\": " + joined(subfolders) + "}";
}

std::string store_json(const std::string& name, bool is_default,
                       const std::vector<std::string>& folders,
                       const std::vector<std::pair<std::string, std::string>>& named) {
    // This entry is always present, so each named one can begin with a comma, and an empty `named`
    // still gives valid JSON.
    std::string props = "{\"0x35E00102\": {\"folder\": \"\"}";
    for (const auto& [tag, path] : named)
        props += ", \"" + tag + "\": {\"folder\": \"" + path + "\"}";
    props += "}";
    return "{\"name\": \"" + name + "\", \"default\": " + (is_default ? "true" : "false") +
           ", \"props\": " + props + ", \"folders\": " + joined(folders) + "}";
}

std::string fixture_json(const std::vector<std::string>& stores) {
    return "{\"stores\": " + joined(stores) + "}";
}

// The paths repeat the folder names in device_folders, so a folder renamed there has to be renamed
// here too.
std::vector<std::pair<std::string, std::string>> every_named_folder() {
    return {{"0x81060102", "Inbox"},
            {"0x35E20102", "Outbox"},
            {"0x81040102", "Drafts"},
            {"0x35E40102", "Sent"},
            {"0x35E30102", "Deleted"}};
}

// Takes ownership: the BSTR is freed here and must not be used afterwards. The length comes from
// SysStringLen, so embedded NULs are kept. NULL and an empty BSTR both give empty text and differ
// only in `given`.
Text take(BSTR text) {
    Text out;
    out.given = text != nullptr;
    if (text) out.text.assign(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// The store file is chosen at each log-on, so setting it after the load is
// in time.
Quillon::Quillon(const std::string& store_path) : library_("QUILLON.dll") {
    // The last argument overwrites an earlier value, so a Quillon built later over another store
    // also changes what this one opens at its next log-on.
    setenv("CE_STORE", store_path.c_str(), 1);
}

// The export's name is made from the macro argument by #name. The lookup goes by name alone, so
// nothing checks `type` against the export's real signature; a mismatch would compile.
#define QN_CALL(type, name, ...) library_.get<type>(#name)(__VA_ARGS__)

int32_t Quillon::MailLogin() const {
    return QN_CALL(int32_t(), QN_MailLogin);
}
int32_t Quillon::MailLogout() const {
    return QN_CALL(int32_t(), QN_MailLogout);
}
int32_t Quillon::blnLoggedIn() const {
    return QN_CALL(int32_t(), QN_blnLoggedIn);
}
int32_t Quillon::OpenMessageStore(const char16_t* name) const {
    return QN_CALL(int32_t(const char16_t*), QN_OpenMessageStore, name);
}
Text Quillon::GetStoreName(int32_t index) const {
    return take(QN_CALL(BSTR(int32_t), QN_GetStoreName, index));
}
Text Quillon::GetMailErrorDescription() const {
    return take(QN_CALL(BSTR(), QN_GetMailErrorDescription));
}
// Both pointers are handed straight to the library. The session tests expect a position of 5 to
// become 0 when the folder list is empty, and 9 to stay 9 when nobody is logged on.
Text Quillon::EnumFolders(int32_t* position, int32_t* parent) const {
    return take(QN_CALL(BSTR(int32_t*, int32_t*), QN_EnumFolders, position, parent));
}
int32_t Quillon::OpenFolder(const char16_t* name) const {
    return QN_CALL(int32_t(const char16_t*), QN_OpenFolder, name);
}
int32_t Quillon::SetFilterFlags(int32_t flags) const {
    return QN_CALL(int32_t(int32_t), QN_SetFilterFlags, flags);
}
int32_t Quillon::GetFirstMessage() const {
    return QN_CALL(int32_t(), QN_GetFirstMessage);
}
int32_t Quillon::GetNextMessage() const {
    return QN_CALL(int32_t(), QN_GetNextMessage);
}
int32_t Quillon::FindMessage(int32_t position) const {
    return QN_CALL(int32_t(int32_t), QN_FindMessage, position);
}
Text Quillon::GetFieldValue(const char16_t* name) const {
    return take(QN_CALL(BSTR(const char16_t*), QN_GetFieldValue, name));
}
int32_t Quillon::SetReadFlag(int32_t read) const {
    return QN_CALL(int32_t(int32_t), QN_SetReadFlag, read);
}
int32_t Quillon::DeleteMessage(int32_t position) const {
    return QN_CALL(int32_t(int32_t), QN_DeleteMessage, position);
}
int32_t Quillon::CopyMessage(int32_t position, const char16_t* folder) const {
    return QN_CALL(int32_t(int32_t, const char16_t*), QN_CopyMessage, position, folder);
}
int32_t Quillon::MoveMessage(int32_t position, const char16_t* folder) const {
    return QN_CALL(int32_t(int32_t, const char16_t*), QN_MoveMessage, position, folder);
}
// All seven parameters have the same type, so the compiler cannot notice two of them swapped; the
// order here must match the export's.
int32_t Quillon::SendEMail(const char16_t* to, const char16_t* cc, const char16_t* bcc,
                           const char16_t* subject, const char16_t* body,
                           const char16_t* attachments, const char16_t* store) const {
    using F = int32_t(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                      const char16_t*, const char16_t*, const char16_t*);
    return QN_CALL(F, QN_SendEMail, to, cc, bcc, subject, body, attachments, store);
}
int32_t Quillon::CreateMessage(const char16_t* to, const char16_t* cc, const char16_t* bcc,
                               const char16_t* subject, const char16_t* body,
                               const char16_t* attachments, const char16_t* store,
                               const char16_t* folder) const {
    using F = int32_t(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                      const char16_t*, const char16_t*, const char16_t*, const char16_t*);
    return QN_CALL(F, QN_CreateMessage, to, cc, bcc, subject, body, attachments, store, folder);
}
int32_t Quillon::SendSMS(const char16_t* text) const {
    return QN_CALL(int32_t(const char16_t*), QN_SendSMS, text);
}
Text Quillon::GetAttachment(int32_t index, const char16_t* folder) const {
    return take(QN_CALL(BSTR(int32_t, const char16_t*), QN_GetAttachment, index, folder));
}

#undef QN_CALL

// QN_GetFirstMessage already stands on the first message, hence the 1: three messages count as 1 +
// 2. The call moves the library's cursor, so a test that needs its position must not count in
// between.
int32_t Quillon::listed_count() const {
    return GetFirstMessage() ? 1 + remaining() : 0;
}

// Counts from where the cursor stands, leaving out the current message. An endless list gives
// 1000000, which fails the caller's comparison instead of hanging the run.
int32_t Quillon::remaining() const {
    int32_t walked = 0;
    // A list longer than any fixture means the cursor never ends.
    for (int32_t limit = 0; limit < 1000000 && GetNextMessage() != 0; ++limit) ++walked;
    return walked;
}

Trace::Trace(const ce::testing::TempDir& dir) : path_(dir.file("trace.jsonl")) {
    // Emptying the file first lets lines() work before any call is recorded, and drops what an
    // earlier Trace in the same directory left.
    ce::testing::write_file(path_, "");
    ce::testing::set_trace_file(path_);
}

Trace::~Trace() {
    ce::testing::set_trace_file("");
}

// The file is read anew at each call, so a vector taken earlier lacks the calls made since.
std::vector<std::string> Trace::lines() const {
    std::vector<std::string> out;
    std::istringstream in(ce::testing::read_file(path_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Works by UTF-16 unit, so a character outside the basic plane becomes two question marks.
std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The closing quote makes a search match the whole name, not just its beginning; count_prefix
// leaves it out for that reason.
std::string call_field(const std::string& name) {
    return "\"call\": \"" + name + "\"";
}

int Trace::count(const std::string& name, size_t from) const {
    const std::vector<std::string> all = lines();
    int n = 0;
    for (size_t i = from; i < all.size(); ++i)
        n += all[i].find(call_field(name)) != std::string::npos;
    return n;
}

int Trace::count_prefix(const std::string& prefix, size_t from) const {
    const std::vector<std::string> all = lines();
    const std::string field = "\"call\": \"" + prefix;
    int n = 0;
    for (size_t i = from; i < all.size(); ++i) n += all[i].find(field) != std::string::npos;
    return n;
}

// The index counts from the start of the trace, not from `from`, so it can be passed on as `from`
// to count, which then includes that line.
std::optional<size_t> Trace::find(const std::string& name, size_t from) const {
    const std::vector<std::string> all = lines();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].find(call_field(name)) != std::string::npos) return i;
    return std::nullopt;
}

FaultPlan::FaultPlan(const std::string& plan) {
    // A rejected plan throws, because a test running without its fault would check the wrong
    // thing.
    if (!ce::testing::set_fault_plan(plan)) throw std::invalid_argument("bad fault plan " + plan);
}

FaultPlan::~FaultPlan() {
    ce::testing::set_fault_plan("");
}

// Logs on by itself through MAPILogonEx, so call it outside a FaultPlan that names that function.
std::u16string describe(const std::string& store_path, int32_t code) {
    setenv("CE_STORE", store_path.c_str(), 1);
    std::u16string text;
    if (MAPIInitialize(nullptr) != S_OK) throw std::runtime_error("MAPIInitialize failed");
    {
        // This scope releases the session and the error buffer before MAPIUninitialize ends the
        // use of MAPI.
        ce::ComPtr<IMAPISession> session;
        ce::MapiBuffer<MAPIERROR> error;
        if (MAPILogonEx(0, nullptr, nullptr, 0, session.put()) == S_OK &&
            session->GetLastError(code, MAPI_UNICODE, error.put()) == S_OK && error &&
            error->lpszError)
            text = error->lpszError;
    }
    MAPIUninitialize();
    // A failed log-on, a missing error structure and an empty text all end here, so callers never
    // compare against an empty expectation.
    if (text.empty()) throw std::runtime_error("the messaging system gave no text");
    return text;
}

}  // namespace quillon_test
