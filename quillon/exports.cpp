// The exports of QUILLON.dll: each states what it takes and hands over.
// Text arguments may be NULL and then read as "" (the composing body aside);
// every text result is a new BSTR that the caller frees.
#include "actions.h"
#include "attachments.h"
#include "boundary.h"
#include "ce/module.h"
#include "compose.h"
#include "field_values.h"
#include "folders.h"
#include "message_list.h"
#include "session.h"

using quillon::Globals;
using quillon::text_in;

// Logs on and opens the default store; 1 at once when already logged on.
CE_EXPORT int32_t WINAPI QN_MailLogin() {
    return quillon::guarded(0, [](Globals& g) { return quillon::MailLogin(g); });
}

// Needs a log-on; 1 when the session was logged off.
CE_EXPORT int32_t WINAPI QN_MailLogout() {
    return quillon::guarded(0, [](Globals& g) { return quillon::MailLogout(g); });
}

CE_EXPORT int32_t WINAPI QN_blnLoggedIn() {
    return quillon::guarded(0, [](Globals& g) { return quillon::blnLoggedIn(g); });
}

// Needs a log-on; the name is compared exactly, "" and "ActiveSync" choose
// the default store.
CE_EXPORT int32_t WINAPI QN_OpenMessageStore(const WCHAR* name) {
    return quillon::guarded(
        0, [&](Globals& g) { return quillon::OpenMessageStore(g, text_in(name)); });
}

// Needs a log-on; stores count from 0.
CE_EXPORT BSTR WINAPI QN_GetStoreName(int32_t index) {
    return quillon::guarded_text([&](Globals& g) { return quillon::GetStoreName(g, index); });
}

// Needs a session, logged on or not.
CE_EXPORT BSTR WINAPI QN_GetMailErrorDescription() {
    return quillon::guarded_text([](Globals& g) { return quillon::GetMailErrorDescription(g); });
}

// Needs a log-on; either output may be NULL, and is then not written.
CE_EXPORT BSTR WINAPI QN_EnumFolders(int32_t* position, int32_t* parent) {
    return quillon::guarded_text(
        [&](Globals& g) { return quillon::EnumFolders(g, position, parent); });
}

// Needs a log-on and one of the five folder names.
CE_EXPORT int32_t WINAPI QN_OpenFolder(const WCHAR* name) {
    return quillon::guarded(0, [&](Globals& g) { return quillon::OpenFolder(g, text_in(name)); });
}

// Any state; gives back the mask.
CE_EXPORT int32_t WINAPI QN_SetFilterFlags(int32_t flags) {
    return quillon::guarded(flags, [&](Globals& g) { return quillon::SetFilterFlags(g, flags); });
}

// Needs a log-on; lists the current folder anew.
CE_EXPORT int32_t WINAPI QN_GetFirstMessage() {
    return quillon::guarded(0, [](Globals& g) { return quillon::GetFirstMessage(g); });
}

// Needs a log-on; walks the list made by QN_GetFirstMessage.
CE_EXPORT int32_t WINAPI QN_GetNextMessage() {
    return quillon::guarded(0, [](Globals& g) { return quillon::GetNextMessage(g); });
}

// Needs a log-on; positions count from 1.
CE_EXPORT int32_t WINAPI QN_FindMessage(int32_t position) {
    return quillon::guarded(0, [&](Globals& g) { return quillon::FindMessage(g, position); });
}

// Any state; field names are compared exactly.
CE_EXPORT BSTR WINAPI QN_GetFieldValue(const WCHAR* name) {
    return quillon::guarded_text(
        [&](Globals& g) { return quillon::GetFieldValue(g, text_in(name)); });
}

// Needs a log-on and an open message; non-zero marks read.
CE_EXPORT int32_t WINAPI QN_SetReadFlag(int32_t read) {
    return quillon::guarded(0, [&](Globals& g) { return quillon::SetReadFlag(g, read); });
}

// Any state; the position counts from 1 in the message list.
CE_EXPORT int32_t WINAPI QN_DeleteMessage(int32_t position) {
    return quillon::guarded(0, [&](Globals& g) { return quillon::DeleteMessage(g, position); });
}

// Any state; the folder is one of the five folder names.
CE_EXPORT int32_t WINAPI QN_CopyMessage(int32_t position, const WCHAR* folder) {
    return quillon::guarded(
        0, [&](Globals& g) { return quillon::CopyMessage(g, position, text_in(folder)); });
}

// Any state; the folder is one of the five folder names.
CE_EXPORT int32_t WINAPI QN_MoveMessage(int32_t position, const WCHAR* folder) {
    return quillon::guarded(
        0, [&](Globals& g) { return quillon::MoveMessage(g, position, text_in(folder)); });
}

// Needs a log-on; lists are separated by ";", a NULL body means no body.
CE_EXPORT int32_t WINAPI QN_SendEMail(const WCHAR* to, const WCHAR* cc, const WCHAR* bcc,
                                      const WCHAR* subject, const WCHAR* body,
                                      const WCHAR* attachments, const WCHAR* store) {
    return quillon::guarded(0, [&](Globals& g) {
        return quillon::SendEMail(g, {text_in(to), text_in(cc), text_in(bcc), text_in(subject),
                                      body, text_in(attachments), text_in(store)});
    });
}

// As QN_SendEMail, then the name of the folder that keeps the message.
CE_EXPORT int32_t WINAPI QN_CreateMessage(const WCHAR* to, const WCHAR* cc, const WCHAR* bcc,
                                          const WCHAR* subject, const WCHAR* body,
                                          const WCHAR* attachments, const WCHAR* store,
                                          const WCHAR* folder) {
    return quillon::guarded(0, [&](Globals& g) {
        return quillon::CreateMessage(g,
                                      {text_in(to), text_in(cc), text_in(bcc), text_in(subject),
                                       body, text_in(attachments), text_in(store)},
                                      text_in(folder));
    });
}

// Any state.
CE_EXPORT int32_t WINAPI QN_SendSMS(const WCHAR* text) {
    return quillon::guarded(0, [&](Globals& g) { return quillon::SendSMS(g, text_in(text)); });
}

// Any state; index 0 chooses every attachment, "" as folder saves nothing.
CE_EXPORT BSTR WINAPI QN_GetAttachment(int32_t index, const WCHAR* folder) {
    return quillon::guarded_text(
        [&](Globals& g) { return quillon::GetAttachment(g, index, text_in(folder)); });
}
