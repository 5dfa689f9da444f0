#include "attachments.h"

#include <algorithm>
#include <vector>

#include "ce/files.h"
#include "ce/unique_handle.h"
#include "ce/wstring.h"
#include "row_set.h"
#include "safe_file_name.h"
#include "text.h"

namespace quillon {

namespace {

// Bytes moved per read of an attachment's data into its file.
constexpr ULONG kSaveChunk = 256;

// The file names one save has written. The device's file system ignores
// case, so "A.TXT" after "a.txt" counts as written too.
class WrittenNames {
  public:
    // The safe form of `name`, numbered past the names written already.
    ce::WString next(ce::WStringView name) const {
        const ce::WString safe = safe_file_name(name);
        ce::WString candidate = safe;
        for (int n = 2; written(candidate); ++n) candidate = numbered_file_name(safe, n);
        return candidate;
    }
    void add(ce::WString name) { names_.push_back(std::move(name)); }

  private:
    static WCHAR folded(WCHAR c) {
        return c >= TEXT('A') && c <= TEXT('Z') ? c - TEXT('A') + TEXT('a') : c;
    }
    static bool same(ce::WStringView a, ce::WStringView b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](WCHAR x, WCHAR y) { return folded(x) == folded(y); });
    }
    bool written(ce::WStringView name) const {
        return std::any_of(names_.begin(), names_.end(),
                           [&](const ce::WString& w) { return same(w, name); });
    }

    std::vector<ce::WString> names_;
};

// The walk's choice of rows: 0 takes every row, k the k-th row only; a
// negative index takes none.
class AttachmentWalk {
  public:
    AttachmentWalk(CurrentMessage& message, int32_t index, ce::WStringView folder)
        : message_(message), index_(index), folder_(folder) {}

    // Reads the table one row at a time; the result is that of the last table
    // call made.
    HRESULT walk(IMAPITable& table) {
        int64_t row_number = 0;
        return ce::for_each_row(table, [&](const SRow& row) {
            ++row_number;
            if (index_ != 0 && row_number != index_) return true;
            take(row);
            return index_ == 0;
        });
    }

    const ce::WString& names() const { return names_; }

  private:
    // An attachment without a file name counts as one named "": it adds no
    // text but keeps its place in the list.
    void take(const SRow& row) {
        const ce::WStringView name = text_column(row, 1, PR_ATTACH_FILENAME_W);
        if (!names_.empty()) names_ += TEXT(';');
        names_ += name;
        const SPropValue* number = column(row, 0, PR_ATTACH_NUM);
        if (folder_.empty() || !number) return;
        ce::WString file_name = written_.next(name);
        if (message_.SaveAttachment(number->Value.ul, folder_, file_name))
            written_.add(std::move(file_name));
    }

    CurrentMessage& message_;
    int32_t index_;
    ce::WStringView folder_;
    ce::WString names_;
    WrittenNames written_;
};

}  // namespace

// Works on the message that is open, whatever CurrentIndex says now; no
// loading on demand.
ce::UniqueBstr GetAttachment(Globals& g, int32_t index, ce::WStringView folder) {
    CurrentMessage& m = g.Message;
    if (!m.Message || !m.Session) return {};
    AttachmentWalk walk(m, index, folder);
    ce::ComPtr<IMAPITable> table;
    HRESULT result = m.Message->GetAttachmentTable(0, table.put());
    if (result == S_OK) {
        SizedSPropTagArray<5> columns{
            5,
            {PR_ATTACH_NUM, PR_ATTACH_FILENAME_W, PR_ATTACH_SIZE, PR_ATTACH_METHOD, PR_MSG_STATUS}};
        result = table->SetColumns(columns.get(), 0);
        if (result == S_OK) result = walk.walk(*table.get());
    }
    table.reset();
    m.Session->record(result);
    return new_text(walk.names());
}

// The file is written in the folder itself, under a name already made safe.
// Only a regular file is written: a name that leads to a device (a
// terminal; on the device, "CON"-like names) gets nothing. Creating never
// goes through a symbolic link (ce/files.h). Objects go in the reverse order
// of their opening: the file is closed first, then the stream, then the
// attachment.
bool CurrentMessage::SaveAttachment(ULONG number, ce::WStringView folder,
                                    ce::WStringView file_name) {
    // Without a folder the name alone would make a path from the root.
    if (folder.empty()) return false;
    ce::ComPtr<IAttach> attach;
    if (Message->OpenAttach(number, nullptr, 0, attach.put()) != S_OK || !attach) return false;
    ce::ComPtr<IStream> stream;
    if (attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, stream.put_as<IUnknown>()) !=
            S_OK ||
        !stream)
        return false;
    ce::WString path(folder);
    if (!path.ends_with(TEXT('\\'))) path += TEXT('\\');
    path += file_name;
    ce::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    BYTE chunk[kSaveChunk];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(chunk, kSaveChunk, &read))) break;
        read = std::min(read, kSaveChunk);
        DWORD written = 0;
        if (read > 0 && (!WriteFile(file.get(), chunk, read, &written, nullptr) || written != read))
            break;
        if (read != kSaveChunk) break;
    }
    return true;
}

}  // namespace quillon
