// A file of the composer's attachment list copied into a new attachment.

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/unique_handle.h"
#include "ce/wstring.h"
#include "mail_session.h"

namespace quillon {

namespace {

// Bytes moved per read of the file into the attachment's data.
constexpr DWORD kAttachChunk = 4096;

// PR_ATTACH_SIZE is the file's length and this much more.
constexpr DWORD kAttachSizeExtra = 16;

// The result for a file that cannot be attached: no attachment is made, and
// the composer's caller learns of it when it is the list's last file.
constexpr HRESULT kFileNotAttachable = MAPI_E_NOT_FOUND;

// Opens a regular file for reading. A folder, a FIFO or a device is no file
// to attach: the layer refuses the first two, and a port it would open is
// closed again here.
ce::UniqueHandle open_regular_file(const WCHAR* path) {
    ce::UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid() && GetFileType(file.get()) != FILE_TYPE_DISK) file.reset();
    return file;
}

// The text after the last "\" of the path, the whole path when it has none.
// The last character is never taken as the separator, so a path ending in
// "\" keeps it in its name.
ce::WStringView file_name_of(ce::WStringView path) {
    size_t start = path.empty() ? 0 : path.size() - 1;
    while (start > 0 && path[start - 1] != TEXT('\\')) --start;
    return path.substr(start);
}

// The low 32 bits of the file's length; 0 when it cannot be read.
DWORD file_length(HANDLE file) {
    const DWORD low = GetFileSize(file, nullptr);
    return low == INVALID_FILE_SIZE && GetLastError() != 0 ? 0 : low;
}

// Copies the file into the stream until a short read, a failed read or a
// failed write; a failed write shows only in the step's final result.
void copy_into(HANDLE file, IStream& stream) {
    BYTE chunk[kAttachChunk];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, kAttachChunk, &read, nullptr)) return;
        HRESULT written = S_OK;
        ULONG count = 0;
        if (read > 0) written = stream.Write(chunk, read, &count);
        if (FAILED(written) || read != kAttachChunk) return;
    }
}

}  // namespace

HRESULT MailSession::AddAttachment(IMessage& message, const WCHAR* path) {
    ce::UniqueHandle file = open_regular_file(path);
    if (!file.valid()) return record(kFileNotAttachable);

    ce::ComPtr<IAttach> attach;
    ULONG number = 0;
    HRESULT result = message.CreateAttach(nullptr, 0, &number, attach.put());
    if (result != S_OK) return record(result);

    const ce::WStringView name = file_name_of(path);
    SPropValue props[3] = {};
    props[0].ulPropTag = PR_ATTACH_METHOD;
    props[0].Value.l = ATTACH_BY_VALUE;
    props[1].ulPropTag = PR_ATTACH_DATA_BIN;
    props[1].Value.bin = SBinary{0, nullptr};
    props[2].ulPropTag = PR_ATTACH_FILENAME_W;
    // The path is zero-terminated, and so is its file name.
    props[2].Value.lpszW = const_cast<LPWSTR>(name.data());
    result = attach->SetProps(3, props, nullptr);
    if (result != S_OK) return record(result);

    ce::ComPtr<IStream> stream;
    result = attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                  stream.put_as<IUnknown>());
    if (result != S_OK) return record(result);

    const DWORD length = file_length(file.get());
    copy_into(file.get(), *stream.get());
    file.reset();
    stream->Commit(0);
    stream.reset();

    SPropValue size{};
    size.ulPropTag = PR_ATTACH_SIZE;
    size.Value.l = static_cast<LONG>(length + kAttachSizeExtra);
    result = attach->SetProps(1, &size, nullptr);
    attach.reset();
    return record(result);
}

}  // namespace quillon
