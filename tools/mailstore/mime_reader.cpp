#include "mime_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "gmime_content.h"
#include "gmime_reader.h"
#include "html_text.h"
#include "utf8.h"

namespace mailstore {
namespace {

std::string lowered(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string mime_type_of(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type) return "application/octet-stream";
    return lowered(g_mime_content_type_get_media_type(type)) + "/" +
           lowered(g_mime_content_type_get_media_subtype(type));
}

std::string header_text(const char* text) {
    return single_line(to_valid_utf8(text ? text : ""));
}

void add_mailboxes(InternetAddressList* list, RecipientType type, std::vector<Recipient>& out) {
    if (!list) return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            add_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), type,
                          out);
            continue;
        }
        const std::string addr =
            header_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        if (addr.empty()) continue;
        out.push_back({type, {header_text(internet_address_get_name(address)), addr}});
    }
}

std::optional<Mailbox> first_mailbox(InternetAddressList* list) {
    std::vector<Recipient> all;
    add_mailboxes(list, RecipientType::To, all);
    if (all.empty()) return std::nullopt;
    return all.front().mailbox;
}

// The newest hop's date: each server puts its Received header on top and
// ends it with "; date".
std::optional<std::chrono::sys_seconds> received_time(GMimeObject* message) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(message);
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), "Received") != 0) continue;
        const char* value = g_mime_header_get_value(header);
        const char* semicolon = value ? std::strrchr(value, ';') : nullptr;
        if (!semicolon) continue;
        GDateTimePtr date(g_mime_utils_header_decode_date(semicolon + 1));
        if (date)
            return std::chrono::sys_seconds(std::chrono::seconds(g_date_time_to_unix(date.get())));
    }
    return std::nullopt;
}

// A file name that names one file: no folder parts, no control characters,
// never "." or "..", since those who save attachments put it under a folder
// of their choosing.
std::string safe_file_name(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out = single_line(name);
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out == "." || out == "..") return {};
    return out;
}

std::string fallback_file_name(size_t number, const std::string& mime_type) {
    static constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
        {"text/plain", ".txt"},      {"text/html", ".html"},    {"message/rfc822", ".eml"},
        {"image/png", ".png"},       {"image/jpeg", ".jpg"},    {"image/gif", ".gif"},
        {"application/pdf", ".pdf"}, {"text/calendar", ".ics"},
    };
    std::string_view extension = ".bin";
    for (const auto& [type, ext] : kExtensions)
        if (type == mime_type) extension = ext;
    return "attachment-" + std::to_string(number) + std::string(extension);
}

// Walks the MIME tree in order: text parts meant for reading make the body,
// every other leaf and every attached message becomes an attachment.
class PartWalker {
  public:
    explicit PartWalker(MailMessage& out) : out_(out) {}

    void walk(GMimeObject* object) {
        if (!object) return;
        if (GMIME_IS_MESSAGE_PART(object)) return attached_message(GMIME_MESSAGE_PART(object));
        if (GMIME_IS_MULTIPART(object)) return multipart(GMIME_MULTIPART(object));
        if (GMIME_IS_PART(object)) return leaf(GMIME_PART(object));
    }

  private:
    void multipart(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        const std::string type = mime_type_of(GMIME_OBJECT(multipart));
        if (type != "multipart/alternative") {
            for (int i = 0; i < count; ++i) walk(g_mime_multipart_get_part(multipart, i));
            return;
        }
        // The alternatives say the same thing: read the one that renders
        // best as plain text and leave the others.
        int chosen = -1;
        for (const char* wanted : {"text/plain", "text/html"}) {
            for (int i = 0; i < count && chosen < 0; ++i)
                if (mime_type_of(g_mime_multipart_get_part(multipart, i)) == wanted) chosen = i;
        }
        for (int i = 0; i < count && chosen < 0; ++i)
            if (GMIME_IS_MULTIPART(g_mime_multipart_get_part(multipart, i))) chosen = i;
        if (chosen < 0 && count > 0) chosen = 0;
        if (chosen >= 0) walk(g_mime_multipart_get_part(multipart, chosen));
    }

    void leaf(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        const std::string type = mime_type_of(object);
        const char* disposition = g_mime_object_get_disposition(object);
        const bool marked_attachment =
            disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
        const char* file_name = g_mime_part_get_filename(part);
        const bool readable =
            GMIME_IS_TEXT_PART(part) && (type == "text/plain" || type == "text/html");
        if (readable && !marked_attachment && !file_name)
            return body_text(GMIME_TEXT_PART(part), type);

        Attachment attachment;
        attachment.mime_type = type;
        attachment.file_name = safe_file_name(to_valid_utf8(file_name ? file_name : ""));
        attachment.content = part_content(part);
        add(std::move(attachment));
    }

    void body_text(GMimeTextPart* part, const std::string& type) {
        GString8 decoded(g_mime_text_part_get_text(part));
        std::string text = unix_newlines(to_valid_utf8(decoded ? decoded.get() : ""));
        if (type == "text/html") text = html_to_text(text);
        if (text.empty()) return;
        // Several readable parts (text around an inline picture) are read
        // one after the other, a blank line apart.
        if (!out_.body.empty()) {
            while (!out_.body.empty() && out_.body.back() == '\n') out_.body.pop_back();
            out_.body += "\n\n";
        }
        out_.body += text;
    }

    void attached_message(GMimeMessagePart* part) {
        GMimeMessage* message = g_mime_message_part_get_message(part);
        Attachment attachment;
        attachment.mime_type = "message/rfc822";
        const char* file_name =
            g_mime_object_get_content_disposition_parameter(GMIME_OBJECT(part), "filename");
        if (file_name) {
            attachment.file_name = safe_file_name(to_valid_utf8(file_name));
        } else if (message && g_mime_message_get_subject(message)) {
            const std::string subject =
                safe_file_name(header_text(g_mime_message_get_subject(message)));
            if (!subject.empty()) attachment.file_name = subject + ".eml";
        }
        attachment.content = message ? object_content(GMIME_OBJECT(message)) : bytes_content({});
        add(std::move(attachment));
    }

    void add(Attachment attachment) {
        if (attachment.file_name.empty())
            attachment.file_name =
                fallback_file_name(out_.attachments.size() + 1, attachment.mime_type);
        out_.attachments.push_back(std::move(attachment));
    }

    MailMessage& out_;
};

}  // namespace

GMimeParserOptions* parser_options() {
    ensure_gmime();
    static GMimeParserOptions* const options = [] {
        GMimeParserOptions* o = g_mime_parser_options_new();
        const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        return o;
    }();
    return options;
}

MailMessage describe_message(GMimeMessage* message, std::shared_ptr<const Content> raw) {
    GMimeObject* object = GMIME_OBJECT(message);
    MailMessage out;
    out.raw = std::move(raw);
    out.subject = header_text(g_mime_message_get_subject(message));
    out.sender = first_mailbox(g_mime_message_get_from(message));
    if (!out.sender) out.sender = first_mailbox(g_mime_message_get_sender(message));
    add_mailboxes(g_mime_message_get_to(message), RecipientType::To, out.recipients);
    add_mailboxes(g_mime_message_get_cc(message), RecipientType::Cc, out.recipients);
    add_mailboxes(g_mime_message_get_bcc(message), RecipientType::Bcc, out.recipients);

    if (GDateTime* date = g_mime_message_get_date(message)) {
        out.time = std::chrono::sys_seconds(std::chrono::seconds(g_date_time_to_unix(date)));
        out.time_source = TimeSource::Date;
    } else if ((out.time = received_time(object))) {
        out.time_source = TimeSource::Received;
    }

    const char* status = g_mime_object_get_header(object, "Status");
    out.read = status && std::strchr(status, 'R');
    out.message_id = header_text(g_mime_message_get_message_id(message));
    PartWalker(out).walk(g_mime_message_get_mime_part(message));
    return out;
}

MailMessage read_message(GPtr<GMimeStream> stream) {
    ensure_gmime();
    const gint64 start = g_mime_stream_tell(stream.get());
    if (g_mime_stream_length(stream.get()) == 0) throw MailError("empty message");
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), parser_options()));
    if (!message) throw MailError("no message could be read");
    return describe_message(message.get(), stream_content(stream, start, stream.get()->bound_end,
                                                          GMIME_CONTENT_ENCODING_DEFAULT));
}

MailMessage read_message_bytes(std::string bytes) {
    ensure_gmime();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    return read_message(std::move(stream));
}

MailMessage read_message_file(const std::string& path) {
    return read_message(open_file_stream(path));
}

}  // namespace mailstore
