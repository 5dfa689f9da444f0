// The interface identifiers, with the platform's values.
#include "ce/mapi.h"

namespace {
constexpr IID mapi_iid(uint32_t first) {
    return IID{first, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
}  // namespace

extern "C" {
const IID IID_IMAPISession = mapi_iid(0x00020300);
const IID IID_IMAPITable = mapi_iid(0x00020301);
const IID IID_IMAPIProp = mapi_iid(0x00020303);
const IID IID_IMsgStore = mapi_iid(0x00020306);
const IID IID_IMessage = mapi_iid(0x00020307);
const IID IID_IAttachment = mapi_iid(0x00020308);
const IID IID_IMAPIContainer = mapi_iid(0x0002030B);
const IID IID_IMAPIFolder = mapi_iid(0x0002030C);
// The structured-storage stream's: on Windows its uuid library defines them,
// with the same values, and the library exports those.
#ifndef _WIN32
const IID IID_IStream = mapi_iid(0x0000000C);
const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
#endif
}
