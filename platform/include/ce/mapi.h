// The messaging interface: its functions, structures and object interfaces.
//
// Interfaces list every method of the platform's, in the platform's order,
// so that code written against them calls the same slots on any
// implementation. Structures that end in a one-element array are allocated
// with room for as many elements as they hold; the Cb* functions give the
// size.
#pragma once

#include <cstddef>

#include "ce/com.h"
#include "ce/mapicodes.h"
#include "ce/mapitags.h"
#include "ce/types.h"

// Flags.
constexpr ULONG MAPI_MODIFY = 0x00000001;
constexpr ULONG MAPI_CREATE = 0x00000002;
// The open may succeed before the object is really reached, so an error can come out of a later
// call on it. Code that passes this flag must check the calls that follow too.
constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
// Asks for the most access the user may have, so an object that can only be read still opens.
// Whether writing works then shows only when a change is tried.
constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
// Tells a method that its strings are wide. Without it the LPWSTR parameters of these interfaces
// are taken as 8-bit text, although their type does not change.
constexpr ULONG MAPI_UNICODE = 0x80000000;
constexpr ULONG MDB_NO_DIALOG = 0x00000001;
constexpr ULONG MDB_WRITE = 0x00000004;
constexpr ULONG MDB_NO_MAIL = 0x00000080;
constexpr ULONG MESSAGE_MOVE = 0x00000001;
constexpr ULONG MESSAGE_DIALOG = 0x00000002;
constexpr ULONG FORCE_SUBMIT = 0x00000001;
// Flag values repeat from here on: 1 is also TBL_ASYNC, MESSAGE_MOVE and MAPI_MODIFY. A bit has a
// meaning only together with the method it is passed to, so a flag given to the wrong method is
// not caught by the compiler.
constexpr ULONG TBL_NOADVANCE = 0x00000001;
constexpr ULONG TBL_ASYNC = 0x00000001;
constexpr ULONG TBL_BATCH = 0x00000002;
// ModifyRecipients takes one of these three. With flags 0 it replaces the message's whole
// recipient list by the list passed.
constexpr ULONG MODRECIP_ADD = 0x00000002;
constexpr ULONG MODRECIP_MODIFY = 0x00000004;
constexpr ULONG MODRECIP_REMOVE = 0x00000008;
constexpr ULONG MAPI_ERROR_VERSION = 0;

using BOOKMARK = ULONG_PTR;
// These three positions exist in every table and are never freed. Other BOOKMARK values come from
// CreateBookmark and go back through FreeBookmark of the same table.
constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
constexpr BOOKMARK BOOKMARK_CURRENT = 1;
constexpr BOOKMARK BOOKMARK_END = 2;

// The structured-storage stream, which Windows' own headers declare there.
#ifndef _WIN32
constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// The two halves lie over QuadPart, low half first as on a little-endian machine: QuadPart
// 0x100000002 reads as LowPart 2 and HighPart 1. HighPart is signed here, so -1 is LowPart
// 0xFFFFFFFF with HighPart -1, which lets Seek move backwards.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
#endif  // _WIN32

// Counted bytes: `cb` is the only length, and zero bytes inside are ordinary data. Copying the
// structure copies the pointer, so both copies depend on the same memory.
struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
using LPSBinary = SBinary*;

struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = ENTRYLIST*;

// Opaque bytes of varying length. sizeof(ENTRYID) is 5 and says nothing about the real length,
// which travels beside the pointer as an entry_size parameter or an SBinary's `cb`. An identifier
// of 24 bytes, for example, has 20 of them from `ab` on.
struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;
constexpr size_t CbNewSPropTagArray(ULONG n) {
    return offsetof(SPropTagArray, aulPropTag) + n * sizeof(ULONG);
}

// A tag array of a fixed size, for tag lists built in place.
template <ULONG N>
struct SizedSPropTagArray {
    // Must stay first and be followed directly by the tags, because get() presents this object as
    // an SPropTagArray. It counts N even when fewer tags were filled in, so all N need a value
    // before the array is passed on.
    ULONG cValues = N;
    ULONG aulPropTag[N];
    // The pointer refers to this object itself, so it is valid only while the object lives and
    // must never go to MAPIFreeBuffer.
    LPSPropTagArray get() { return reinterpret_cast<LPSPropTagArray>(this); }
};

struct SLPSTRArray {
    ULONG cValues;
    LPSTR* lppszA;
};
struct SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
};
struct SLongArray {
    ULONG cValues;
    LONG* lpl;
};

// Nothing in the union tells which member is valid: the low 16 bits of the ulPropTag beside it,
// the property type, decide. Check the type before following any pointer, since reading the wrong
// member turns numbers into addresses.
union __UPV {
    SHORT i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    // A 16-bit truth value; test it for non-zero rather than reading it as a C++ bool.
    USHORT b;
    // Currency as a whole number of ten-thousandths: 1.25 is stored as 12500.
    LONGLONG cur;
    double at;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    GUID* lpguid;
    LONGLONG li;
    // The MV members hold multi-valued properties: a count and a pointer to that many elements,
    // not the elements themselves.
    SLongArray MVl;
    SBinaryArray MVbin;
    SLPSTRArray MVszA;
    SWStringArray MVszW;
    // Filled when the tag's type is PT_ERROR: the value could not be given, and this code says
    // why.
    SCODE err;
    LONG x;
};

struct SPropValue {
    ULONG ulPropTag;
    // Puts Value at offset 8, where its 64-bit members are aligned. It carries no data, but
    // removing it would change the layout shared with the messaging system.
    ULONG dwAlignPad;
    __UPV Value;
};
using LPSPropValue = SPropValue*;

// Has the same layout as ADRENTRY, with ulAdrEntryPad in the place of ulReserved1. That is what
// lets a row set read from a recipient table be passed as an ADRLIST, so the two structures must
// change together or not at all.
struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};
using LPSRowSet = SRowSet*;
constexpr size_t CbNewSRowSet(ULONG n) {
    return offsetof(SRowSet, aRow) + n * sizeof(SRow);
}

struct ADRENTRY {
    ULONG ulReserved1;
    ULONG cValues;
    LPSPropValue rgPropVals;
};
using LPADRENTRY = ADRENTRY*;

struct ADRLIST {
    ULONG cEntries;
    ADRENTRY aEntries[1];
};
using LPADRLIST = ADRLIST*;
constexpr size_t CbNewADRLIST(ULONG n) {
    return offsetof(ADRLIST, aEntries) + n * sizeof(ADRENTRY);
}

struct SPropProblem {
    // Position in the array the caller passed, counted from 0, not a position in the problem list.
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
};
// Reports properties that failed one by one in a call that succeeded as a whole. SetProps can
// return S_OK and still give such a list, so a caller that depends on a certain property has to
// look here.
struct SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;
constexpr size_t CbNewSPropProblemArray(ULONG n) {
    return offsetof(SPropProblemArray, aProblem) + n * sizeof(SPropProblem);
}

// The strings belong to the same allocation as the structure: one MAPIFreeBuffer on the structure
// frees them all, and copies of the pointers end with it.
struct MAPIERROR {
    ULONG ulVersion;
    LPWSTR lpszError;
    LPWSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

// Structures of methods this system never calls; only pointers to them pass.
struct SRestriction;
struct SSortOrderSet;
struct MAPINAMEID;
struct MAPIUID;
struct NOTIFICATION;
#ifndef _WIN32
// Windows declares STATSTG as a typedef of a structure with another tag, so a forward declaration
// under this name would clash there.
struct STATSTG;
#endif
struct IMAPIAdviseSink;
struct IMAPIProgress;
struct IAddrBook;
struct IProfSect;
struct IProviderAdmin;
struct IMsgServiceAdmin;
using LPSRestriction = SRestriction*;
using LPSSortOrderSet = SSortOrderSet*;
using LPMAPINAMEID = MAPINAMEID*;
using LPMAPIUID = MAPIUID*;
using LPNOTIFICATION = NOTIFICATION*;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
using LPMAPIPROGRESS = IMAPIProgress*;
using LPADRBOOK = IAddrBook*;
using LPPROFSECT = IProfSect*;
using LPSERVICEADMIN = IMsgServiceAdmin*;

#ifndef _WIN32
struct IStream;
#endif
// Declared ahead because the interfaces refer to each other: a folder creates an LPMESSAGE, for
// instance, before IMessage is defined. A pointer to an incomplete type is enough for the
// signatures.
struct IMAPITable;
struct IMAPIProp;
struct IMAPIFolder;
struct IMessage;
struct IAttach;
struct IMsgStore;
struct IMAPISession;
using LPSTREAM = IStream*;
using LPMAPITABLE = IMAPITable*;
using LPMAPIPROP = IMAPIProp*;
using LPMAPIFOLDER = IMAPIFolder*;
using LPMESSAGE = IMessage*;
using LPATTACH = IAttach*;
using LPMDB = IMsgStore*;
using LPMAPISESSION = IMAPISession*;

extern "C" {
extern const IID IID_IMAPISession;
extern const IID IID_IMAPITable;
extern const IID IID_IMAPIProp;
extern const IID IID_IMsgStore;
extern const IID IID_IMessage;
// Belongs to the interface IAttach, whose name lacks the longer ending.
extern const IID IID_IAttachment;
extern const IID IID_IMAPIContainer;
extern const IID IID_IMAPIFolder;
#ifndef _WIN32
extern const IID IID_IStream;
extern const IID IID_ISequentialStream;
#endif

HRESULT WINAPI MAPIInitialize(LPVOID init);
void WINAPI MAPIUninitialize();
HRESULT WINAPI MAPILogonEx(ULONG_PTR ui_param, LPWSTR profile, LPWSTR password, ULONG flags,
                           LPMAPISESSION* session);
SCODE WINAPI MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
// Allocates memory that is freed together with `object`, a block of
// MAPIAllocateBuffer.
SCODE WINAPI MAPIAllocateMore(ULONG size, LPVOID object, LPVOID* buffer);
ULONG WINAPI MAPIFreeBuffer(LPVOID buffer);
}

#ifndef _WIN32
struct ISequentialStream : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) = 0;

  protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                           ULARGE_INTEGER* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size,
                                             ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                                 DWORD type) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                                   DWORD type) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream** copy) = 0;

  protected:
    ~IStream() = default;
};
#endif  // _WIN32

struct IMAPIProp : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                                   LPMAPIERROR* error) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveChanges(ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                                               LPSPropValue* values) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropList(ULONG flags, LPSPropTagArray* tags) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenProperty(ULONG tag, LPCIID iid, ULONG interface_options,
                                                   ULONG flags, LPUNKNOWN* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProps(ULONG count, LPSPropValue values,
                                               LPSPropProblemArray* problems) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray tags,
                                                  LPSPropProblemArray* problems) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(ULONG exclude_count, LPCIID exclude_iids,
                                             LPSPropTagArray exclude_props, ULONG_PTR ui_param,
                                             LPMAPIPROGRESS progress, LPCIID iid, LPVOID target,
                                             ULONG flags, LPSPropProblemArray* problems) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyProps(LPSPropTagArray include_props, ULONG_PTR ui_param,
                                                LPMAPIPROGRESS progress, LPCIID iid, LPVOID target,
                                                ULONG flags, LPSPropProblemArray* problems) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNamesFromIDs(LPSPropTagArray* tags, GUID* property_set,
                                                      ULONG flags, ULONG* count,
                                                      LPMAPINAMEID** names) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                                      LPSPropTagArray* tags) = 0;

  protected:
    ~IMAPIProp() = default;
};

struct IMAPITable : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                                   LPMAPIERROR* error) = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(ULONG event_mask, LPMAPIADVISESINK sink,
                                             ULONG_PTR* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(ULONG* status, ULONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColumns(LPSPropTagArray columns, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryColumns(ULONG flags, LPSPropTagArray* columns) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRowCount(ULONG flags, ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SeekRow(BOOKMARK origin, LONG row_count,
                                              LONG* rows_sought) = 0;
    virtual HRESULT STDMETHODCALLTYPE SeekRowApprox(ULONG numerator, ULONG denominator) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryPosition(ULONG* row, ULONG* numerator,
                                                    ULONG* denominator) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindRow(LPSRestriction restriction, BOOKMARK origin,
                                              ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Restrict(LPSRestriction restriction, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBookmark(BOOKMARK* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeBookmark(BOOKMARK position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SortTable(LPSSortOrderSet order, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE QuerySortOrder(LPSSortOrderSet* order) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryRows(LONG row_count, ULONG flags, LPSRowSet* rows) = 0;
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
    virtual HRESULT STDMETHODCALLTYPE ExpandRow(ULONG key_size, LPBYTE key, ULONG row_count,
                                                ULONG flags, LPSRowSet* rows, ULONG* more_rows) = 0;
    virtual HRESULT STDMETHODCALLTYPE CollapseRow(ULONG key_size, LPBYTE key, ULONG flags,
                                                  ULONG* row_count) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(ULONG flags, ULONG timeout,
                                                        ULONG* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCollapseState(ULONG flags, ULONG key_size, LPBYTE key,
                                                       ULONG* state_size, LPBYTE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCollapseState(ULONG flags, ULONG state_size, LPBYTE state,
                                                       BOOKMARK* location) = 0;

  protected:
    ~IMAPITable() = default;
};

struct IMAPIContainer : IMAPIProp {
    virtual HRESULT STDMETHODCALLTYPE GetContentsTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHierarchyTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid,
                                                ULONG flags, ULONG* object_type,
                                                LPUNKNOWN* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSearchCriteria(LPSRestriction restriction,
                                                        LPENTRYLIST containers, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSearchCriteria(ULONG flags, LPSRestriction* restriction,
                                                        LPENTRYLIST* containers, ULONG* state) = 0;

  protected:
    ~IMAPIContainer() = default;
};

struct IMAPIFolder : IMAPIContainer {
    virtual HRESULT STDMETHODCALLTYPE CreateMessage(LPCIID iid, ULONG flags,
                                                    LPMESSAGE* message) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID target,
                                                   ULONG_PTR ui_param, LPMAPIPROGRESS progress,
                                                   ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST messages, ULONG_PTR ui_param,
                                                     LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFolder(ULONG folder_type, LPWSTR name, LPWSTR comment,
                                                   LPCIID iid, ULONG flags,
                                                   LPMAPIFOLDER* folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyFolder(ULONG entry_size, LPENTRYID entry, LPCIID iid,
                                                 LPVOID target, LPWSTR new_name, ULONG_PTR ui_param,
                                                 LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteFolder(ULONG entry_size, LPENTRYID entry,
                                                   ULONG_PTR ui_param, LPMAPIPROGRESS progress,
                                                   ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReadFlags(LPENTRYLIST messages, ULONG_PTR ui_param,
                                                   LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMessageStatus(ULONG entry_size, LPENTRYID entry,
                                                       ULONG flags, ULONG* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMessageStatus(ULONG entry_size, LPENTRYID entry,
                                                       ULONG new_status, ULONG new_status_mask,
                                                       ULONG* old_status) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveContentsSort(LPSSortOrderSet order, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE EmptyFolder(ULONG_PTR ui_param, LPMAPIPROGRESS progress,
                                                  ULONG flags) = 0;

  protected:
    ~IMAPIFolder() = default;
};

struct IMessage : IMAPIProp {
    virtual HRESULT STDMETHODCALLTYPE GetAttachmentTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenAttach(ULONG number, LPCIID iid, ULONG flags,
                                                 LPATTACH* attach) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAttach(LPCIID iid, ULONG flags, ULONG* number,
                                                   LPATTACH* attach) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAttach(ULONG number, ULONG_PTR ui_param,
                                                   LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecipientTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE ModifyRecipients(ULONG flags, LPADRLIST changes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SubmitMessage(ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReadFlag(ULONG flags) = 0;

  protected:
    ~IMessage() = default;
};

struct IAttach : IMAPIProp {
  protected:
    ~IAttach() = default;
};

struct IMsgStore : IMAPIProp {
    virtual HRESULT STDMETHODCALLTYPE Advise(ULONG entry_size, LPENTRYID entry, ULONG event_mask,
                                             LPMAPIADVISESINK sink, ULONG_PTR* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG size1, LPENTRYID entry1, ULONG size2,
                                                      LPENTRYID entry2, ULONG flags,
                                                      ULONG* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid,
                                                ULONG flags, ULONG* object_type,
                                                LPUNKNOWN* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReceiveFolder(LPWSTR message_class, ULONG flags,
                                                       ULONG entry_size, LPENTRYID entry) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReceiveFolder(LPWSTR message_class, ULONG flags,
                                                       ULONG* entry_size, LPENTRYID* entry,
                                                       LPWSTR* explicit_class) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReceiveFolderTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE StoreLogoff(ULONG* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE AbortSubmit(ULONG entry_size, LPENTRYID entry,
                                                  ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutgoingQueue(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLockState(LPMESSAGE message, ULONG lock_state) = 0;
    virtual HRESULT STDMETHODCALLTYPE FinishedMsg(ULONG flags, ULONG entry_size,
                                                  LPENTRYID entry) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyNewMail(LPNOTIFICATION notification) = 0;

  protected:
    ~IMsgStore() = default;
};

struct IMAPISession : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                                   LPMAPIERROR* error) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenMsgStore(ULONG_PTR ui_param, ULONG entry_size,
                                                   LPENTRYID entry, LPCIID iid, ULONG flags,
                                                   LPMDB* store) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenAddressBook(ULONG_PTR ui_param, LPCIID iid, ULONG flags,
                                                      LPADRBOOK* book) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenProfileSection(LPMAPIUID uid, LPCIID iid, ULONG flags,
                                                         LPPROFSECT* section) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatusTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid,
                                                ULONG flags, ULONG* object_type,
                                                LPUNKNOWN* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG size1, LPENTRYID entry1, ULONG size2,
                                                      LPENTRYID entry2, ULONG flags,
                                                      ULONG* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(ULONG entry_size, LPENTRYID entry, ULONG event_mask,
                                             LPMAPIADVISESINK sink, ULONG_PTR* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE MessageOptions(ULONG_PTR ui_param, ULONG flags,
                                                     LPWSTR address_type, LPMESSAGE message) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDefaultMessageOpt(LPWSTR address_type, ULONG flags,
                                                             ULONG* count,
                                                             LPSPropValue* options) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumAdrTypes(ULONG flags, ULONG* count, LPWSTR** types) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryIdentity(ULONG* entry_size, LPENTRYID* entry) = 0;
    virtual HRESULT STDMETHODCALLTYPE Logoff(ULONG_PTR ui_param, ULONG flags, ULONG reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultStore(ULONG flags, ULONG entry_size,
                                                      LPENTRYID entry) = 0;
    virtual HRESULT STDMETHODCALLTYPE AdminServices(ULONG flags, LPSERVICEADMIN* admin) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowForm(ULONG_PTR ui_param, LPMDB store, LPMAPIFOLDER parent,
                                               LPCIID iid, ULONG message_token, LPMESSAGE sent,
                                               ULONG flags, ULONG message_status,
                                               ULONG message_flags, ULONG access,
                                               LPSTR message_class) = 0;
    virtual HRESULT STDMETHODCALLTYPE PrepareForm(LPCIID iid, LPMESSAGE message,
                                                  ULONG* message_token) = 0;

  protected:
    ~IMAPISession() = default;
};
