/*
 * Presents mail content from several sources as Content objects, whose open() gives a new reader
 * from the first byte with the transfer encoding removed. The source is a range of a GMime stream,
 * a range of bytes in memory, or a GMime object written out on demand; part_content chooses
 * between the first two for a MIME part. content_stream goes the other way and registers a GObject
 * type through which GMime can read a Content. Failures are thrown as MailError toward C++
 * callers, and returned as -1 where GMime's C code is the caller.
 */
#include "gmime_content.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <optional>

#include "base64.h"

namespace mailstore {
namespace {

// Reads a GMime stream, which is dropped with the reader.
class StreamReader : public ContentReader {
  public:
    explicit StreamReader(GPtr<GMimeStream> stream) : stream_(std::move(stream)) {}
    size_t read(char* buffer, size_t size) override {
        // A bounded stream fails a read at its end rather than giving 0, so
        // the end is asked first. A filter stream may give nothing for input
        // that decodes to nothing (line breaks in base64), so only the end of
        // the stream ends the content.
        while (!g_mime_stream_eos(stream_.get())) {
            const ssize_t n = g_mime_stream_read(stream_.get(), buffer, size);
            if (n < 0) throw MailError("the content cannot be read");
            if (n > 0) return static_cast<size_t>(n);
        }
        return 0;
    }

  private:
    GPtr<GMimeStream> stream_;
};

// Content in an encoding not named here is handed out byte for byte, by StreamContent and
// HeldContent alike.
bool needs_decoding(GMimeContentEncoding encoding) {
    return encoding == GMIME_CONTENT_ENCODING_BASE64 ||
           encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
           encoding == GMIME_CONTENT_ENCODING_UUENCODE;
}

// Holds only the stream and the range. Each open() makes a substream of its own, so one reader's
// progress does not move another's start. An end_ of -1 is GMime's mark for no upper bound.
class StreamContent : public Content {
  public:
    StreamContent(GPtr<GMimeStream> stream, gint64 start, gint64 end, GMimeContentEncoding encoding)
        : stream_(std::move(stream)), start_(start), end_(end), encoding_(encoding) {}

    std::unique_ptr<ContentReader> open() const override {
        GPtr<GMimeStream> sub(g_mime_stream_substream(stream_.get(), start_, end_));
        // A stream made by content_stream gives no substreams, so wrapping one in a StreamContent
        // ends here.
        if (!sub) throw MailError("the content cannot be read");
        if (!needs_decoding(encoding_)) return std::make_unique<StreamReader>(std::move(sub));
        // The filter stream takes its own references to the substream and the decoder, so both may
        // leave scope here while the reader goes on using them.
        GPtr<GMimeStream> filtered(g_mime_stream_filter_new(sub.get()));
        GPtr<GMimeFilter> decoder(g_mime_filter_basic_new(encoding_, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
        return std::make_unique<StreamReader>(std::move(filtered));
    }

  private:
    GPtr<GMimeStream> stream_;
    gint64 start_;
    gint64 end_;
    GMimeContentEncoding encoding_;
};

// A reader of `bytes`, which it keeps.
std::unique_ptr<ContentReader> owning_reader(std::string bytes) {
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    // The view is taken before `owned` is moved away. It stays valid because moving the shared_ptr
    // does not move the string it points to.
    const std::string_view all = *owned;
    return view_reader(std::move(owned), all);
}

// Decodes the whole content at open() rather than piece by piece. view_ points into *bytes_, so
// the two must stay together; readers of undecoded content share the bytes instead of copying
// them.
class HeldContent : public Content {
  public:
    HeldContent(std::shared_ptr<const std::string> bytes, std::string_view view,
                GMimeContentEncoding encoding)
        : bytes_(std::move(bytes)), view_(view), encoding_(encoding) {}

    std::unique_ptr<ContentReader> open() const override {
        if (!needs_decoding(encoding_)) return view_reader(bytes_, view_);
        // The fast decoder refuses anything irregular, such as "TQ=" with its padding cut short.
        // Such text falls through to GMime's tolerant decoder below.
        if (encoding_ == GMIME_CONTENT_ENCODING_BASE64) {
            if (std::optional<std::string> plain = decode_plain_base64(view_))
                return owning_reader(std::move(*plain));
        }
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, encoding_);
        // outlen is an upper bound for the decoded size. The flush takes the whole input as the
        // last piece and returns how much it wrote, to which the string is then cut.
        std::string decoded(g_mime_encoding_outlen(&state, view_.size()), '\0');
        decoded.resize(g_mime_encoding_flush(&state, view_.data(), view_.size(), decoded.data()));
        return owning_reader(std::move(decoded));
    }

  private:
    std::shared_ptr<const std::string> bytes_;
    std::string_view view_;  // of *bytes_
    GMimeContentEncoding encoding_;
};

// Each open() writes the object out anew into a temporary file, so a large attached message need
// not be held in memory as text.
class ObjectContent : public Content {
  public:
    explicit ObjectContent(GPtr<GMimeObject> object) : object_(std::move(object)) {}

    std::unique_ptr<ContentReader> open() const override {
        FILE* file = std::tmpfile();
        if (!file) throw MailError("no temporary file for an attached message");
        GPtr<GMimeStream> stream(g_mime_stream_file_new(file));  // owns the file
        // The order matters: everything is written and flushed, and then the stream goes back to
        // its start, because the reader begins wherever the stream stands.
        if (g_mime_object_write_to_stream(object_.get(), nullptr, stream.get()) < 0 ||
            g_mime_stream_flush(stream.get()) != 0 || g_mime_stream_reset(stream.get()) != 0)
            throw MailError("an attached message cannot be written out");
        return std::make_unique<StreamReader>(std::move(stream));
    }

  private:
    GPtr<GMimeObject> object_;
};

// The GMime stream over a Content. Its C++ state lives behind one pointer
// that the instance owns from construction to finalisation.
struct ContentStreamState {
    std::shared_ptr<const Content> content;
    std::unique_ptr<ContentReader> reader;  // none until the first read
    gint64 position = 0;
    bool at_end = false;
};

// GObject allocates this as raw memory and runs no C++ constructor, hence the plain pointer to the
// state. `parent` must come first, since the same address is used as a GMimeStream.
struct ContentStream {
    GMimeStream parent;
    ContentStreamState* state;
};

struct ContentStreamClass {
    GMimeStreamClass parent_class;
};

// Set by content_stream_class_init before any instance exists; the finaliser needs it to call the
// parent's.
gpointer content_stream_parent_class = nullptr;

ContentStreamState& state_of(GMimeStream* stream) {
    return *reinterpret_cast<ContentStream*>(stream)->state;
}

// Exceptions must not pass through GMime's C frames, so they become -1. A failure does not set
// at_end, and if open() itself failed, the next read tries it again. The end is known only once a
// read has given 0, and it then holds until a reset.
ssize_t content_stream_read(GMimeStream* stream, char* buffer, size_t size) {
    ContentStreamState& state = state_of(stream);
    if (state.at_end) return 0;
    try {
        if (!state.reader) state.reader = state.content->open();
        const size_t n = state.reader->read(buffer, size);
        if (n == 0) state.at_end = true;
        state.position += static_cast<gint64>(n);
        return static_cast<ssize_t>(n);
    } catch (const std::exception&) {
        return -1;
    }
}

ssize_t content_stream_write(GMimeStream*, const char*, size_t) {
    return -1;
}
int content_stream_flush(GMimeStream*) {
    return 0;
}
// The state is kept on close and goes only with the last reference, in content_stream_finalize.
int content_stream_close(GMimeStream*) {
    return 0;
}
gboolean content_stream_eos(GMimeStream* stream) {
    return state_of(stream).at_end;
}

// Rewinds by dropping the reader; the next read opens the content again and so repeats any
// decoding or writing out.
int content_stream_reset(GMimeStream* stream) {
    ContentStreamState& state = state_of(stream);
    state.reader.reset();
    state.position = 0;
    state.at_end = false;
    return 0;
}

// Only the moves that reset or stay put are possible on a content.
gint64 content_stream_seek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    ContentStreamState& state = state_of(stream);
    if (whence == GMIME_STREAM_SEEK_SET && offset == 0) return content_stream_reset(stream);
    if (whence == GMIME_STREAM_SEEK_CUR && offset == 0) return state.position;
    // An absolute offset other than 0 fails even when it is the present position, since readers
    // only go forward.
    return -1;
}

gint64 content_stream_tell(GMimeStream* stream) {
    return state_of(stream).position;
}
// The decoded length is not known without reading the content, and -1 says so.
gint64 content_stream_length(GMimeStream*) {
    return -1;
}
GMimeStream* content_stream_substream(GMimeStream*, gint64, gint64) {
    return nullptr;
}

// Deletes the C++ state first, then lets the parent class finish; without that second call the
// parent's own cleanup would be skipped.
void content_stream_finalize(GObject* object) {
    delete reinterpret_cast<ContentStream*>(object)->state;
    G_OBJECT_CLASS(content_stream_parent_class)->finalize(object);
}

// GObject runs this once, when the class is first needed. It fills the function table through
// which the g_mime_stream calls reach this type.
void content_stream_class_init(gpointer klass, gpointer) {
    content_stream_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = content_stream_finalize;
    auto* stream_class = static_cast<GMimeStreamClass*>(klass);
    stream_class->read = content_stream_read;
    stream_class->write = content_stream_write;
    stream_class->flush = content_stream_flush;
    stream_class->close = content_stream_close;
    stream_class->eos = content_stream_eos;
    stream_class->reset = content_stream_reset;
    stream_class->seek = content_stream_seek;
    stream_class->tell = content_stream_tell;
    stream_class->length = content_stream_length;
    stream_class->substream = content_stream_substream;
}

// The state starts without a content; content_stream must set one before anything reads.
void content_stream_init(GTypeInstance* instance, gpointer) {
    reinterpret_cast<ContentStream*>(instance)->state = new ContentStreamState;
}

GType content_stream_type() {
    // A type name can be registered only once in a process; the static local ensures that, even
    // when threads arrive together.
    static const GType type = g_type_register_static_simple(
        GMIME_TYPE_STREAM, "MailstoreContentStream", sizeof(ContentStreamClass),
        content_stream_class_init, sizeof(ContentStream), content_stream_init, GTypeFlags{});
    return type;
}

}  // namespace

GPtr<GMimeStream> open_file_stream(const std::string& path) {
    ensure_gmime();
    GError* error = nullptr;
    GPtr<GMimeStream> stream(g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, &error));
    // Takes over the error before the test below, so that it is freed after its message has been
    // copied into the exception.
    const std::unique_ptr<GError, decltype(&g_error_free)> reason(error, g_error_free);
    if (!stream) throw MailError(reason ? reason->message : "cannot be opened");
    return stream;
}

std::shared_ptr<const Content> stream_content(GPtr<GMimeStream> stream, gint64 start, gint64 end,
                                              GMimeContentEncoding encoding) {
    return std::make_shared<StreamContent>(std::move(stream), start, end, encoding);
}

std::shared_ptr<const Content> held_content(std::shared_ptr<const std::string> bytes, size_t at,
                                            size_t length, GMimeContentEncoding encoding) {
    // `at` is compared first because the subtraction is unsigned and would wrap for an offset past
    // the end.
    assert(bytes && at <= bytes->size() && length <= bytes->size() - at);
    const std::string_view view = std::string_view(*bytes).substr(at, length);
    return std::make_shared<HeldContent>(std::move(bytes), view, encoding);
}

// The bounds GMime keeps for a part are offsets in its stream. They may be compared with the span
// only when that stream reads the same descriptor, and only then is the range cut to the message
// or served from memory. A part without content gives empty content.
std::shared_ptr<const Content> part_content(GMimePart* part, const MessageSpan& span) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (!stream) return bytes_content({});
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    const gint64 start = stream->bound_start;
    gint64 end = stream->bound_end;
    if (GMIME_IS_STREAM_FS(stream) && GMIME_STREAM_FS(stream)->fd == span.fd && span.end >= 0 &&
        start >= 0 && start <= span.end) {
        // A negative end means the part is open-ended and would run on into what follows the
        // message. With held_offset 1000, a start of 1200 and span.end 1500, an open end becomes
        // 1500 and the held bytes are taken from 200 for a length of 300.
        if (end < 0 || end > span.end) end = span.end;
        // Uuencoded text is left to GMime's filter, which finds its "begin" line.
        if (span.held && start >= span.held_offset && encoding != GMIME_CONTENT_ENCODING_UUENCODE)
            return held_content(span.held, static_cast<size_t>(start - span.held_offset),
                                static_cast<size_t>(end - start), encoding);
    }
    return stream_content(GPtr<GMimeStream>::share(stream), start, end, encoding);
}

// The object is kept, not copied out: its text is made at open(), so changes made to it before
// then will show.
std::shared_ptr<const Content> object_content(GMimeObject* object) {
    return std::make_shared<ObjectContent>(GPtr<GMimeObject>::share(object));
}

gint64 find_in_stream(GMimeStream* stream, gint64 from, gint64 end, std::string_view needle) {
    // The default encoding leaves the bytes undecoded, so that positions in the window are also
    // offsets in the stream.
    auto reader =
        stream_content(GPtr<GMimeStream>::share(stream), from, end, GMIME_CONTENT_ENCODING_DEFAULT)
            ->open();
    std::string window;  // the unsearched rest of the last piece and the new one
    gint64 window_start = from;
    char buffer[16384];
    while (size_t n = reader->read(buffer, sizeof buffer)) {
        window.append(buffer, n);
        if (const size_t hit = window.find(needle); hit != std::string::npos)
            return window_start + static_cast<gint64>(hit);
        // Keeps one byte less than the needle, enough to find a match split between two pieces
        // without finding one twice. With a needle of 4 and from 100, a first piece of 16384 bytes
        // leaves 3, and window_start becomes 16481.
        const size_t keep = std::min(window.size(), needle.size() - 1);
        window_start += static_cast<gint64>(window.size() - keep);
        window.erase(0, window.size() - keep);
    }
    return -1;
}

GPtr<GMimeStream> content_stream(std::shared_ptr<const Content> content) {
    ensure_gmime();
    auto* stream = static_cast<GMimeStream*>(g_object_new(content_stream_type(), nullptr));
    // Bounds of 0 and -1 leave the stream open-ended; its end shows only when the content's reader
    // gives nothing more.
    g_mime_stream_construct(stream, 0, -1);
    state_of(stream).content = std::move(content);
    return GPtr<GMimeStream>(stream);
}

}  // namespace mailstore
