// Contents backed by GMime streams, and the other way round: a GMime stream
// that reads a Content, so that GMime can encode bytes it never holds whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gmime_support.h"
#include "mail_message.h"

namespace mailstore {

// A stream over the file at `path`, for reading; throws MailError with the
// reason when the file cannot be opened.
GPtr<GMimeStream> open_file_stream(const std::string& path);

// The bytes of `stream` from `start` to `end` (-1: to its end), decoded from
// `encoding` (GMIME_CONTENT_ENCODING_DEFAULT: taken as they are). Each open()
// reads through a substream of its own, so readers do not disturb `stream`.
std::shared_ptr<const Content> stream_content(GPtr<GMimeStream> stream, gint64 start, gint64 end,
                                              GMimeContentEncoding encoding);
// Bytes of a file that are held in memory: those from `offset` of the file
// that `fd` reads, and they are the whole of what is read (a message's
// bytes, without what follows it).
struct HeldBytes {
    std::shared_ptr<const std::string> bytes;
    int fd = -1;
    gint64 offset = 0;
};

// `length` bytes of `held` from `start` (an offset in the file), decoded
// from `encoding` (base64, quoted-printable or none) when opened.
std::shared_ptr<const Content> held_content(HeldBytes held, gint64 start, size_t length,
                                            GMimeContentEncoding encoding);

// The decoded content of a leaf part. When its bytes start within `held`,
// it is read from there, up to held's end at most: no file read, and the
// parser's place in the file is left alone.
std::shared_ptr<const Content> part_content(GMimePart* part, const HeldBytes& held = {});
// An object written out as it would appear in a message (an attached
// message). open() writes it to a temporary file and reads that back.
std::shared_ptr<const Content> object_content(GMimeObject* object);

// The offset of the first `needle` in `stream` at or after `from` and
// ending by `end` (-1: the stream's end), or -1.
gint64 find_in_stream(GMimeStream* stream, gint64 from, gint64 end, std::string_view needle);

// A readable GMime stream over `content`; it can be reset to the start, and
// reports -1 from a read when the content cannot be read.
GPtr<GMimeStream> content_stream(std::shared_ptr<const Content> content);

}  // namespace mailstore
