#include "property_text.h"

#include <algorithm>

#include "ce/com_ptr.h"
#include "ce/nls.h"
#include "mail_session.h"
#include "piece_text.h"

namespace quillon {

namespace {

// Bytes asked of the stream per read: the length of a text is never asked
// for, it ends with the first short read.
constexpr ULONG kReadSize = 256;

// Reads the property `tag` through a stream into `buffer`, kReadSize bytes at
// a time, handing each read's bytes to `chunk`, which says whether they were
// taken. Reading goes on while a read fills the buffer; a short read, an
// empty one, a failed one or one not taken ends it, and what was read before
// stays read, so a text never misses a piece in its middle. The result is
// that of opening the stream.
template <class Chunk>
HRESULT read_stream(IMessage& message, ULONG tag, void* buffer, Chunk&& chunk) {
    ce::ComPtr<IStream> stream;
    const HRESULT opened = message.OpenProperty(tag, &IID_IStream, 0, 0, stream.put_as<IUnknown>());
    if (opened != S_OK) return opened;
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer, kReadSize, &read))) break;
        read = std::min(read, kReadSize);
        if (read > 0 && !chunk(read)) break;
        if (read != kReadSize) break;
    }
    return S_OK;
}

// Appends the characters up to the first NUL; false when `append` could not
// take them. The first NUL ends the text for good: nothing that follows it,
// in this read or a later one, is appended.
template <class Char, class Append>
bool up_to_nul(const Char* chars, size_t count, bool& ended, Append&& append) {
    if (ended) return true;
    const Char* end = std::find(chars, chars + count, Char{0});
    ended = end != chars + count;
    return append(chars, static_cast<size_t>(end - chars));
}

}  // namespace

ce::UniqueBstr body_text(MailSession& session, IMessage& message) {
    PieceText text;
    WCHAR chars[kReadSize / sizeof(WCHAR)];
    bool ended = false;
    const HRESULT opened = read_stream(message, PR_BODY_W, chars, [&](ULONG read) {
        return up_to_nul(chars, read / sizeof(WCHAR), ended, [&](const WCHAR* from, size_t count) {
            text.append(from, count);
            return true;
        });
    });
    session.record(opened);
    return text.to_bstr();
}

ce::UniqueBstr mime_text(MailSession& session, IMessage& message) {
    PieceText text;
    char bytes[kReadSize];
    // Windows-1252 gives one UTF-16 unit per byte.
    WCHAR wide[kReadSize];
    bool ended = false;
    const HRESULT opened = read_stream(message, PR_CE_MIME_TEXT, bytes, [&](ULONG read) {
        return up_to_nul(bytes, read, ended, [&](const char* from, size_t count) {
            if (count == 0) return true;
            const int converted = MultiByteToWideChar(CP_ACP, 0, from, static_cast<int>(count),
                                                      wide, static_cast<int>(kReadSize));
            if (converted <= 0) return false;
            text.append(wide, static_cast<size_t>(converted));
            return true;
        });
    });
    session.record(opened);
    return text.to_bstr();
}

}  // namespace quillon
