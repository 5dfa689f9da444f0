#include "mime_writer.h"

#include <cstring>

#include "gmime_content.h"
#include "utf8.h"

namespace mailstore {
namespace {

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};
using FormatOptions = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

FormatOptions format_options() {
    FormatOptions options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_UNIX);
    g_mime_format_options_set_param_encoding_method(options.get(),
                                                    GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return options;
}

void add_mailbox(GMimeMessage* message, GMimeAddressType type, const Mailbox& mailbox) {
    if (!is_safe_address(mailbox.address))
        throw MailError("unsafe address in a header: \"" + single_line(mailbox.address) + "\"");
    const std::string name = single_line(mailbox.name);
    const bool named = !name.empty() && name != mailbox.address;
    g_mime_message_add_mailbox(message, type, named ? name.c_str() : nullptr,
                               mailbox.address.c_str());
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
    return GMIME_ADDRESS_TYPE_TO;
}

// 7bit for ASCII text in lines SMTP carries as they are; otherwise what
// GMime finds shortest.
GMimeContentEncoding body_encoding(const std::string& text) {
    size_t line = 0;
    bool plain = true;
    for (const char c : text) {
        line = c == '\n' ? 0 : line + 1;
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u == 0 || line > 998) plain = false;
    }
    if (plain) return GMIME_CONTENT_ENCODING_7BIT;
    return g_mime_utils_best_encoding(reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size());
}

GPtr<GMimeObject> text_body(const std::string& body) {
    const std::string text = unix_newlines(to_valid_utf8(body));
    GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(part.get(), "utf-8");
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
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

GPtr<GMimeObject> attachment_part(const Attachment& attachment) {
    std::string type = "application", subtype = "octet-stream";
    if (const size_t slash = attachment.mime_type.find('/');
        slash != std::string::npos && slash > 0 && slash + 1 < attachment.mime_type.size()) {
        type = single_line(attachment.mime_type.substr(0, slash));
        subtype = single_line(attachment.mime_type.substr(slash + 1));
    }
    GPtr<GMimePart> part(g_mime_part_new_with_type(type.c_str(), subtype.c_str()));
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
    const std::string file_name = single_line(to_valid_utf8(attachment.file_name));
    if (!file_name.empty()) {
        g_mime_part_set_filename(part.get(), file_name.c_str());
        // One charset for every encoded name, whatever the name's letters.
        GMimeObject* object = GMIME_OBJECT(part.get());
        for (GMimeParamList* params :
             {g_mime_content_disposition_get_parameters(
                  g_mime_object_get_content_disposition(object)),
              g_mime_content_type_get_parameters(g_mime_object_get_content_type(object))}) {
            for (const char* name : {"filename", "name"})
                if (GMimeParam* param = g_mime_param_list_get_parameter(params, name))
                    g_mime_param_set_charset(param, "utf-8");
        }
    }
    GPtr<GMimeStream> stream =
        content_stream(attachment.content ? attachment.content : bytes_content({}));
    GPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return GPtr<GMimeObject>::share(GMIME_OBJECT(part.get()));
}

GPtr<GMimeMessage> build(const MailMessage& message) {
    GPtr<GMimeMessage> out(g_mime_message_new(TRUE));
    if (message.sender) add_mailbox(out.get(), GMIME_ADDRESS_TYPE_FROM, *message.sender);
    for (const Recipient& r : message.recipients)
        add_mailbox(out.get(), address_type(r.type), r.mailbox);
    g_mime_message_set_subject(out.get(), single_line(to_valid_utf8(message.subject)).c_str(),
                               "utf-8");

    const gint64 seconds = message.time ? message.time->time_since_epoch().count()
                                        : g_get_real_time() / G_USEC_PER_SEC;
    GDateTimePtr date(g_date_time_new_from_unix_utc(seconds));
    if (date) g_mime_message_set_date(out.get(), date.get());

    const std::string id = single_line(message.message_id);
    if (!id.empty()) {
        if (id.find_first_of(" <>") != std::string::npos) throw MailError("unsafe message id");
        g_mime_message_set_message_id(out.get(), id.c_str());
    }

    GPtr<GMimeObject> body = text_body(message.body);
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
    if (g_mime_object_write_to_stream(GMIME_OBJECT(built.get()), options.get(), out) < 0 ||
        g_mime_stream_flush(out) != 0)
        throw MailError("the message cannot be written");
}

}  // namespace

bool is_safe_address(std::string_view address) {
    if (address.empty() || address.front() == '@' || address.back() == '@') return false;
    int at_signs = 0;
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || std::strchr("<>(),;:\"[]\\", c)) return false;
        if (c == '@') ++at_signs;
    }
    return at_signs <= 1;
}

std::string message_to_string(const MailMessage& message) {
    ensure_gmime();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    write_to_stream(message, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

void write_message(const MailMessage& message, int fd) {
    ensure_gmime();
    // A pipe stream only writes: no seeking, no fsync, so it serves files and
    // pipes alike.
    GPtr<GMimeStream> stream(g_mime_stream_pipe_new(fd));
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(stream.get()), FALSE);
    write_to_stream(message, stream.get());
}

}  // namespace mailstore
