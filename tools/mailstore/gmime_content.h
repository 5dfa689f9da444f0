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
// Where a parsed message's bytes lie: in the file that `fd` reads, up to
// `end`; and when `held` is set, in memory too, from `held_offset` of the
// file to `end`.
struct MessageSpan {
    int fd = -1;
    gint64 end = -1;
    std::shared_ptr<const std::string> held;
    gint64 held_offset = 0;
};

// `length` bytes of `bytes` from `at`, decoded from `encoding` (base64,
// quoted-printable or none) when opened.
std::shared_ptr<const Content> held_content(std::shared_ptr<const std::string> bytes, size_t at,
                                            size_t length, GMimeContentEncoding encoding);

// The decoded content of a leaf part. A part of a message in `span` reads no
// further than the message's end (an mbox's last part runs on over the blank
// line before the next message), and from memory when the message is held:
// no file read, and the parser's place in the file is left alone.
std::shared_ptr<const Content> part_content(GMimePart* part, const MessageSpan& span = {});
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
