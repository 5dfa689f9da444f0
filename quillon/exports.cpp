// The exports of QUILLON.dll. Until the mail library's classes land, every
// export gives its failure value.
#include "ce/module.h"
#include "ce/oleauto.h"

#define QN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
BSTR empty_text() { return SysAllocString(u""); }
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}  // namespace

CE_DLL_ENTRY_POINT(DllMain)

QN_EXPORT int32_t QN_MailLogin() { return 0; }
QN_EXPORT int32_t QN_MailLogout() { return 0; }
QN_EXPORT int32_t QN_blnLoggedIn() { return 0; }
QN_EXPORT int32_t QN_OpenMessageStore(const char16_t*) { return 0; }
QN_EXPORT BSTR QN_GetStoreName(int32_t) { return empty_text(); }
QN_EXPORT BSTR QN_GetMailErrorDescription() { return empty_text(); }
QN_EXPORT BSTR QN_EnumFolders(int32_t*, int32_t*) { return empty_text(); }
QN_EXPORT int32_t QN_OpenFolder(const char16_t*) { return 0; }
QN_EXPORT int32_t QN_SetFilterFlags(int32_t flags) { return flags; }
QN_EXPORT int32_t QN_GetFirstMessage() { return 0; }
QN_EXPORT int32_t QN_GetNextMessage() { return 0; }
QN_EXPORT int32_t QN_FindMessage(int32_t) { return 0; }
QN_EXPORT BSTR QN_GetFieldValue(const char16_t*) { return empty_text(); }
QN_EXPORT int32_t QN_SetReadFlag(int32_t) { return 0; }
QN_EXPORT int32_t QN_DeleteMessage(int32_t) { return 0; }
QN_EXPORT int32_t QN_CopyMessage(int32_t, const char16_t*) { return 0; }
QN_EXPORT int32_t QN_MoveMessage(int32_t, const char16_t*) { return 0; }
QN_EXPORT int32_t QN_SendEMail(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                               const char16_t*, const char16_t*, const char16_t*) {
    return 0;
}
QN_EXPORT int32_t QN_CreateMessage(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                   const char16_t*, const char16_t*, const char16_t*, const char16_t*) {
    return 0;
}
QN_EXPORT int32_t QN_SendSMS(const char16_t*) { return 0; }
QN_EXPORT BSTR QN_GetAttachment(int32_t, const char16_t*) { return empty_text(); }
