/*
 * Builds a tree of GMime objects from a MailMessage and serializes it to memory or to a file
 * descriptor. Both entry points call ensure_gmime first and then share write_to_stream, which has
 * build make the whole tree before the first byte goes out. Names, subjects and file names are
 * flattened to one line on their way into headers, while an address or message id that could break
 * its header throws MailError. The GPtr holders release the GMime objects when such a throw leaves
 * a function half way.
 */
#include "mime_writer.h"

#include <algorithm>
#include <cstring>

#include "gmime_content.h"
#include "utf8.h"

namespace mailstore {
namespace {

// Format options are no GObject and have a free function of their own, so they get their own
// deleter instead of GPtr.
struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};
using FormatOptions = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

FormatOptions format_options() {
    FormatOptions options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_UNIX);
    // This is the default for encoded parameters; attachment_part overrides it for the content
    // type's "name".
    g_mime_format_options_set_param_encoding_method(options.get(),
                                                    GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return options;
}

void add_mailbox(GMimeMessage* message, GMimeAddressType type, const Mailbox& mailbox) {
    // Flattening a name leaves the recipient the same, but changing an address could send the mail
    // elsewhere, so a bad address is refused, not mended.
    if (!is_safe_address(mailbox.address))
        throw MailError("unsafe address in a header: \"" + single_line(mailbox.address) + "\"");
    const std::string name = single_line(mailbox.name);
    // A name that only repeats the address adds nothing; null makes GMime write the bare address.
    const bool named = !name.empty() && name != mailbox.address;
    g_mime_message_add_mailbox(message, type, named ? name.c_str() : nullptr,
                               header_address(mailbox.address).c_str());
}

GMimeAddressType address_type(RecipientType type) {
    switch (type) {
        case RecipientType::To:
            return GMIME_ADDRESS_TYPE_TO;
        case RecipientType::Cc:
            return GMIME_ADDRESS_TYPE_CC;
        case RecipientType::Bcc:
            return GMIME_ADDRESS_TYPE_BCC;
    }
    // Reached only by a value outside the enumerators, which is then listed under To.
    return GMIME_ADDRESS_TYPE_TO;
}

// 7bit for ASCII text in lines SMTP carries as they are; otherwise what
// GMime finds shortest.
GMimeContentEncoding body_encoding(const std::string& text) {
    size_t line = 0;
    bool plain = true;
    for (const char c : text) {
        // Counts the bytes since the last line break: a line of 998 bytes still passes, the 999th
        // byte rules out 7bit.
        line = c == '\n' ? 0 : line + 1;
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u == 0 || line > 998) plain = false;
    }
    if (plain) return GMIME_CONTENT_ENCODING_7BIT;
    return g_mime_utils_best_encoding(reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size());
}

GPtr<GMimeObject> text_body(const std::string& body) {
    // The text must be UTF-8 because the part declares that charset, and it needs plain LF breaks
    // because body_encoding measures lines by '\n' alone.
    const std::string text = unix_newlines(to_valid_utf8(body));
    GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(part.get(), "utf-8");
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    // DEFAULT says that the stream holds unencoded bytes; the encoding set on the part below is
    // applied when the message is written.
    GPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part.get()), content.get());
    // Lines of 7bit and quoted-printable text always end in a line break, so
    // a body that does not is sent in base64, which keeps its last byte.
    const bool ends_line = text.empty() || text.ends_with('\n');
    g_mime_part_set_content_encoding(
        GMIME_PART(part.get()), ends_line ? body_encoding(text) : GMIME_CONTENT_ENCODING_BASE64);
    return GPtr<GMimeObject>::share(GMIME_OBJECT(part.get()));
}

// An RFC 2045 token: what a type, subtype or Content-ID may be made of here.
bool is_token(std::string_view text, const char* also_refused) {
    // An empty text is no token, so "/png" and "image/" are refused as types, and an attachment
    // without a Content-ID gets no such header.
    if (text.empty()) return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F || std::strchr(also_refused, c)) return false;
    }
    return true;
}

constexpr const char* kTypeSpecials = "()<>@,;:\\\"/[]?=";
// Unlike the type's list, this one lets '@', '/', '?' and '=' through, which occur in ordinary
// Content-IDs.
constexpr const char* kIdSpecials = "()<>,;:\\\"[]";

GPtr<GMimeObject> attachment_part(const Attachment& attachment) {
    // The fallback stays unless both halves around the first slash are tokens. "image/png" is
    // taken over; "image", "a/b/c" (whose second half is "b/c") and "text/html; charset=x" all
    // become application/octet-stream.
    std::string type = "application", subtype = "octet-stream";
    const std::string_view mime_type = attachment.mime_type;
    if (const size_t slash = mime_type.find('/');
        slash != std::string_view::npos && is_token(mime_type.substr(0, slash), kTypeSpecials) &&
        is_token(mime_type.substr(slash + 1), kTypeSpecials)) {
        type = mime_type.substr(0, slash);
        subtype = mime_type.substr(slash + 1);
    }
    GPtr<GMimePart> part(g_mime_part_new_with_type(type.c_str(), subtype.c_str()));
    GMimeObject* object = GMIME_OBJECT(part.get());
    g_mime_object_set_disposition(object, "attachment");
    // A Content-ID that is not one token could end its header: it is left out.
    if (is_token(attachment.content_id, kIdSpecials))
        g_mime_object_set_content_id(object, attachment.content_id.c_str());
    const std::string file_name = single_line(to_valid_utf8(attachment.file_name));
    if (!file_name.empty()) {
        // GMime stores the name twice, as "filename" in the disposition and as "name" in the
        // content type, which is why the loop below visits both parameter lists.
        g_mime_part_set_filename(part.get(), file_name.c_str());
        // One charset for every encoded name, whatever the name's letters;
        // the type's "name" in encoded words, which older readers know.
        for (GMimeParamList* params :
             {g_mime_content_disposition_get_parameters(
                  g_mime_object_get_content_disposition(object)),
              g_mime_content_type_get_parameters(g_mime_object_get_content_type(object))}) {
            for (const char* name : {"filename", "name"})
                if (GMimeParam* param = g_mime_param_list_get_parameter(params, name)) {
                    g_mime_param_set_charset(param, "utf-8");
                    // "filename" keeps the default method and so follows the RFC 2231 setting of
                    // format_options.
                    if (std::strcmp(name, "name") == 0)
                        g_mime_param_set_encoding_method(param,
                                                         GMIME_PARAM_ENCODING_METHOD_RFC2047);
                }
        }
    }
    // An attachment without content is still written, as an empty part.
    GPtr<GMimeStream> stream =
        content_stream(attachment.content ? attachment.content : bytes_content({}));
    GPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    // Base64 whatever the type: the newline format of the output then cannot touch the
    // attachment's own line breaks.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return GPtr<GMimeObject>::share(object);
}

// The subject as encoded words of UTF-8 in base64, each under 76
// characters and never splitting a character, one to a folded line.
std::string encoded_words(const std::string& text) {
    // 45 bytes make 60 base64 characters; with the 10 of "=?utf-8?b?" and the 2 of "?=" a word is
    // 72 long.
    constexpr size_t kBytesPerWord = 45;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        // The cut moves back while it would fall on a continuation byte: if a two-byte character
        // fills bytes 44 and 45, the word ends at 44 and the next starts with that character. The
        // text must be valid UTF-8, where this takes at most three steps and the loop is sure to
        // advance.
        size_t end = std::min(text.size(), at + kBytesPerWord);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        GString8 base64(
            g_base64_encode(reinterpret_cast<const guchar*>(text.data() + at), end - at));
        // Each further word starts a folded line with a space; readers drop the white space
        // between adjacent encoded words, so the pieces join without a gap.
        out += (out.empty() ? " " : "\n ");
        out += "=?utf-8?b?" + std::string(base64.get()) + "?=";
        at = end;
    }
    return out + "\n";
}

void set_subject(GMimeMessage* message, const std::string& subject) {
    const std::string text = single_line(to_valid_utf8(subject));
    // Set even when the raw value replaces it below, since that needs an existing header to work
    // on.
    g_mime_message_set_subject(message, text.c_str(), "utf-8");
    // Readers decode what looks like an encoded word, so such a subject is
    // written as encoded words of its own, which read back as it is.
    if (text.find("=?") == std::string::npos) return;
    GMimeHeader* header = g_mime_header_list_get_header(
        g_mime_object_get_header_list(GMIME_OBJECT(message)), "Subject");
    if (header) g_mime_header_set_raw_value(header, encoded_words(text).c_str());
}

GPtr<GMimeMessage> build(const MailMessage& message) {
    GPtr<GMimeMessage> out(g_mime_message_new(TRUE));
    if (message.sender) add_mailbox(out.get(), GMIME_ADDRESS_TYPE_FROM, *message.sender);
    for (const Recipient& r : message.recipients)
        add_mailbox(out.get(), address_type(r.type), r.mailbox);
    set_subject(out.get(), message.subject);

    // GLib's clock counts microseconds, so the current time is divided down to the whole seconds
    // the Date takes.
    const gint64 seconds = message.time ? message.time->time_since_epoch().count()
                                        : g_get_real_time() / G_USEC_PER_SEC;
    GDateTimePtr date(g_date_time_new_from_unix_utc(seconds));
    // GLib gives null for a time outside the years it can represent; no date is set then, and the
    // message is still written.
    if (date) g_mime_message_set_date(out.get(), date.get());

    const std::string id = single_line(message.message_id);
    if (!id.empty()) {
        // The id is expected without its angle brackets, which GMime adds; one that already has
        // them is refused.
        if (id.find_first_of(" <>") != std::string::npos) throw MailError("unsafe message id");
        g_mime_message_set_message_id(out.get(), id.c_str());
    }

    GPtr<GMimeObject> body = text_body(message.body);
    // Without attachments the text is the message's only part; otherwise it comes first in a
    // multipart/mixed, followed by the attachments in their order.
    if (message.attachments.empty()) {
        g_mime_message_set_mime_part(out.get(), body.get());
        return out;
    }
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), body.get());
    for (const Attachment& attachment : message.attachments)
        g_mime_multipart_add(mixed.get(), attachment_part(attachment).get());
    g_mime_message_set_mime_part(out.get(), GMIME_OBJECT(mixed.get()));
    return out;
}

void write_to_stream(const MailMessage& message, GMimeStream* out) {
    GPtr<GMimeMessage> built = build(message);
    FormatOptions options = format_options();
    // The flush is checked too, because a write error may show only once buffered bytes go out.
    if (g_mime_object_write_to_stream(GMIME_OBJECT(built.get()), options.get(), out) < 0 ||
        g_mime_stream_flush(out) != 0)
        throw MailError("the message cannot be written");
}

}  // namespace

std::string message_to_string(const MailMessage& message) {
    ensure_gmime();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    write_to_stream(message, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    // The byte array belongs to the stream, so it is copied before the stream is released.
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

void write_message(const MailMessage& message, int fd) {
    ensure_gmime();
    // A pipe stream only writes: no seeking, no fsync, so it serves files and
    // pipes alike.
    GPtr<GMimeStream> stream(g_mime_stream_pipe_new(fd));
    // The descriptor stays the caller's to close; by default the stream would close it when
    // released.
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(stream.get()), FALSE);
    write_to_stream(message, stream.get());
}

}  // namespace mailstore
