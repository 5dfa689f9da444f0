#include <algorithm>
#include <cassert>
#include <optional>

#include "file_read.h"
#include "gmime_content.h"
#include "gmime_reader.h"
#include "header_repair.h"
#include "mail_source.h"
#include "mime_reader.h"

namespace mailstore {
namespace {

// Messages up to this size are read into memory whole.
constexpr gint64 kKeptMessageSize = 256 * 1024;

// Finds a line of the form ">From ", ">>From " ... in bytes fed piece by
// piece. Such lines are escaped "From " lines of the message's own text.
class EscapedFromScanner {
  public:
    void feed(std::string_view bytes) {
        for (size_t i = 0; i < bytes.size();) {
            // The rest of a line that cannot be one is passed over at once.
            if (state_ == kInLine) {
                const size_t end = bytes.find('\n', i);
                if (end == std::string_view::npos) return;
                i = end;
            }
            step(bytes[i++]);
        }
    }
    bool found() const { return found_; }

  private:
    void step(char c) {
        static constexpr std::string_view kFrom = "From ";
        if (c == '\n') {
            state_ = kLineStart;
        } else if (state_ == kLineStart) {
            state_ = c == '>' ? kQuotes : kInLine;
        } else if (state_ == kQuotes) {
            if (c == 'F')
                state_ = 1;
            else if (c != '>')
                state_ = kInLine;
        } else if (state_ >= 1 && state_ < static_cast<int>(kFrom.size())) {
            state_ = c == kFrom[static_cast<size_t>(state_)] ? state_ + 1 : kInLine;
            if (state_ == static_cast<int>(kFrom.size())) found_ = true;
        }
    }

    // 1..4: that many characters of "From " matched after the quotes.
    static constexpr int kLineStart = -1;
    static constexpr int kQuotes = -2;
    static constexpr int kInLine = -3;
    int state_ = kLineStart;
    bool found_ = false;
};

// Removes one ">" from every line that is ">" characters and "From ".
std::string unescape_from_lines(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t line = 0;
    while (line < bytes.size()) {
        size_t end = bytes.find('\n', line);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view text = bytes.substr(line, end - line);
        const size_t quotes = text.find_first_not_of('>');
        if (quotes != std::string_view::npos && quotes > 0 &&
            text.substr(quotes).starts_with("From "))
            out.append(text.substr(1));
        else
            out.append(text);
        line = end;
    }
    return out;
}

// The bytes from `start` to `end` of the mailbox, whose file `stream`
// reads, read at their offset in the file: one call, no stream objects
// made, and the stream stays where the parser has it. Fewer when the file
// was cut short meanwhile.
std::string read_range(GMimeStream* stream, gint64 start, gint64 end) {
    assert(GMIME_IS_STREAM_FS(stream));
    std::optional<std::string> bytes =
        read_at(GMIME_STREAM_FS(stream)->fd, static_cast<uint64_t>(start),
                static_cast<size_t>(end - start));
    if (!bytes) throw MailError("the mailbox cannot be read");
    return std::move(*bytes);
}

// How many of the last bytes of `bytes`, which run up to the next "From "
// line, are the blank line that separates messages and belongs to none.
gint64 separator_size(std::string_view bytes) {
    if (bytes.ends_with("\r\n\r\n")) return 2;
    if (bytes.ends_with("\n\n")) return 1;
    return 0;
}

// The end of the message's own bytes, which run from `start` to `end`.
gint64 message_end(GMimeStream* stream, gint64 start, gint64 end) {
    return end - separator_size(read_range(stream, std::max(start, end - 4), end));
}

bool has_escaped_from(GMimeStream* stream, gint64 start, gint64 end) {
    EscapedFromScanner scanner;
    auto reader =
        stream_content(GPtr<GMimeStream>::share(stream), start, end, GMIME_CONTENT_ENCODING_DEFAULT)
            ->open();
    char buffer[16384];
    while (size_t n = reader->read(buffer, sizeof buffer)) {
        scanner.feed({buffer, n});
        if (scanner.found()) return true;
    }
    return false;
}

// A message whose bytes, from `start` to `end` of the mailbox, are in
// memory: its parts are read from there too.
MailMessage described_from_memory(GMimeMessage* message, GMimeStream* stream, std::string bytes,
                                  gint64 start, gint64 end) {
    assert(GMIME_IS_STREAM_FS(stream));
    const MessageSpan span{GMIME_STREAM_FS(stream)->fd, end,
                           std::make_shared<const std::string>(std::move(bytes)), start};
    return describe_message(
        message, held_content(span.held, 0, span.held->size(), GMIME_CONTENT_ENCODING_DEFAULT),
        stream, end, span);
}

// The offset of the next line that starts with "From " at or after
// `position`, or -1. This is how the reading finds its feet again after a
// message that GMime could not read at all.
gint64 next_from_line(GMimeStream* stream, gint64 position) {
    const gint64 hit = find_in_stream(stream, std::max<gint64>(0, position - 1), -1, "\nFrom ");
    return hit < 0 ? -1 : hit + 1;
}

}  // namespace

void read_mbox(const std::string& path, MessageSink& sink) {
    GPtr<GMimeStream> stream;
    try {
        stream = open_file_stream(path);
    } catch (const MailError& e) {
        throw MailError(path + ": " + e.what());
    }
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);

    for (size_t number = 1; !g_mime_parser_eos(parser.get()); ++number) {
        const std::string origin = path + ", message " + std::to_string(number);
        GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), parser_options()));
        if (!message) {
            sink.skipped(origin, "no message could be read");
            const gint64 next = next_from_line(stream.get(), g_mime_parser_tell(parser.get()));
            if (next < 0 || g_mime_stream_seek(stream.get(), next, GMIME_STREAM_SEEK_SET) != next)
                return;
            parser = GPtr<GMimeParser>(g_mime_parser_new_with_stream(stream.get()));
            g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);
            continue;
        }
        MailMessage described;
        try {
            const gint64 start = g_mime_parser_get_headers_begin(parser.get());
            const gint64 stop = g_mime_parser_tell(parser.get());
            // Escaped lines are rare: only then is the message parsed again
            // from its unescaped bytes, so the common case parses once. A
            // small message's bytes are read once and kept; a large one's
            // are scanned, and read again when they are needed.
            if (stop - start <= kKeptMessageSize) {
                std::string bytes = read_range(stream.get(), start, stop);
                const gint64 end = stop - separator_size(bytes);
                bytes.resize(static_cast<size_t>(end - start));
                EscapedFromScanner scanner;
                scanner.feed(bytes);
                if (scanner.found())
                    described = read_message_bytes(unescape_from_lines(bytes));
                else if (needs_repair(bytes))
                    described = read_message_bytes(std::move(bytes));
                else
                    described = described_from_memory(message.get(), stream.get(), std::move(bytes),
                                                      start, end);
            } else {
                const gint64 end = message_end(stream.get(), start, stop);
                if (has_escaped_from(stream.get(), start, end))
                    described = read_message_bytes(
                        unescape_from_lines(read_range(stream.get(), start, end)));
                else
                    described = describe_message(
                        message.get(),
                        stream_content(stream, start, end, GMIME_CONTENT_ENCODING_DEFAULT),
                        stream.get(), end,
                        MessageSpan{GMIME_STREAM_FS(stream.get())->fd, end, {}, 0});
            }
        } catch (const MailError& e) {
            sink.skipped(origin, e.what());
            continue;
        }
        sink.message(std::move(described), origin);
    }
}

}  // namespace mailstore
