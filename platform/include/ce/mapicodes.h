// Result codes of the messaging interface.
#pragma once

#include "ce/types.h"

constexpr HRESULT make_mapi_error(uint32_t code) {
    return static_cast<HRESULT>(0x80040000u | code);
}

// These equal the general results, so a comparison with either name gives the same answer, but a
// switch with both names as case labels does not compile.
constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = E_NOINTERFACE;
constexpr HRESULT MAPI_E_NO_ACCESS = E_ACCESSDENIED;

constexpr HRESULT MAPI_E_NO_SUPPORT = make_mapi_error(0x102);
constexpr HRESULT MAPI_E_BAD_CHARWIDTH = make_mapi_error(0x103);
constexpr HRESULT MAPI_E_STRING_TOO_LONG = make_mapi_error(0x105);
constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = make_mapi_error(0x106);
constexpr HRESULT MAPI_E_INVALID_ENTRYID = make_mapi_error(0x107);
constexpr HRESULT MAPI_E_INVALID_OBJECT = make_mapi_error(0x108);
constexpr HRESULT MAPI_E_OBJECT_CHANGED = make_mapi_error(0x109);
constexpr HRESULT MAPI_E_OBJECT_DELETED = make_mapi_error(0x10A);
constexpr HRESULT MAPI_E_BUSY = make_mapi_error(0x10B);
constexpr HRESULT MAPI_E_NOT_ENOUGH_DISK = make_mapi_error(0x10D);
constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = make_mapi_error(0x10E);
constexpr HRESULT MAPI_E_NOT_FOUND = make_mapi_error(0x10F);
constexpr HRESULT MAPI_E_VERSION = make_mapi_error(0x110);
constexpr HRESULT MAPI_E_LOGON_FAILED = make_mapi_error(0x111);
constexpr HRESULT MAPI_E_SESSION_LIMIT = make_mapi_error(0x112);
constexpr HRESULT MAPI_E_USER_CANCEL = make_mapi_error(0x113);
constexpr HRESULT MAPI_E_UNABLE_TO_ABORT = make_mapi_error(0x114);
constexpr HRESULT MAPI_E_NETWORK_ERROR = make_mapi_error(0x115);
constexpr HRESULT MAPI_E_DISK_ERROR = make_mapi_error(0x116);
constexpr HRESULT MAPI_E_TOO_COMPLEX = make_mapi_error(0x117);
constexpr HRESULT MAPI_E_BAD_COLUMN = make_mapi_error(0x118);
constexpr HRESULT MAPI_E_EXTENDED_ERROR = make_mapi_error(0x119);
constexpr HRESULT MAPI_E_COMPUTED = make_mapi_error(0x11A);
constexpr HRESULT MAPI_E_CORRUPT_DATA = make_mapi_error(0x11B);
constexpr HRESULT MAPI_E_INVALID_TYPE = make_mapi_error(0x302);
constexpr HRESULT MAPI_E_END_OF_SESSION = make_mapi_error(0x200);
constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = make_mapi_error(0x201);
constexpr HRESULT MAPI_E_MISSING_REQUIRED_COLUMN = make_mapi_error(0x202);
constexpr HRESULT MAPI_E_CORRUPT_STORE = make_mapi_error(0x600);
constexpr HRESULT MAPI_E_NOT_IN_QUEUE = make_mapi_error(0x601);
constexpr HRESULT MAPI_E_COLLISION = make_mapi_error(0x604);
constexpr HRESULT MAPI_E_NOT_INITIALIZED = make_mapi_error(0x605);
constexpr HRESULT MAPI_E_NO_RECIPIENTS = make_mapi_error(0x607);
constexpr HRESULT MAPI_E_SUBMITTED = make_mapi_error(0x608);
constexpr HRESULT MAPI_E_HAS_FOLDERS = make_mapi_error(0x609);
constexpr HRESULT MAPI_E_HAS_MESSAGES = make_mapi_error(0x60A);
constexpr HRESULT MAPI_E_FOLDER_CYCLE = make_mapi_error(0x60B);

// Warnings: the call did its work, with a remark.
constexpr HRESULT MAPI_W_ERRORS_RETURNED = 0x00040380;
// With the top bit clear, 0x00040481 passes SUCCEEDED yet differs from S_OK. Code that tests with
// FAILED, as for_each_row does, goes on after a warning, while a test for S_OK takes it for a
// failure.
constexpr HRESULT MAPI_W_POSITION_CHANGED = 0x00040481;
constexpr HRESULT MAPI_W_APPROX_COUNT = 0x00040482;
constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = 0x00040680;
