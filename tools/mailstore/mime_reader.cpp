#include "mime_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "address_text.h"
#include "file_read.h"
#include "gmime_content.h"
#include "gmime_reader.h"
#include "header_repair.h"
#include "html_text.h"
#include "unique_fd.h"
#include "utf8.h"

namespace mailstore {
namespace {

// How much of a message file is looked at for damage before it is parsed.
constexpr size_t kRepairWindow = 64 * 1024;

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

// Whether a Content-Type value starts with "type/subtype" made of tokens
// (RFC 2045); GMime reads anything else as application/octet-stream, where
// the RFC says text/plain.
bool is_valid_content_type(std::string_view value) {
    auto token = [&](size_t at) {
        size_t end = at;
        while (end < value.size()) {
            const auto c = static_cast<unsigned char>(value[end]);
            if (c <= ' ' || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", c)) break;
            ++end;
        }
        return end;
    };
    size_t at = value.find_first_not_of(" \t");
    if (at == std::string_view::npos) return false;
    size_t end = token(at);
    if (end == at || end >= value.size() || value[end] != '/') return false;
    at = end + 1;
    end = token(at);
    if (end == at) return false;
    at = value.find_first_not_of(" \t", end);
    return at == std::string_view::npos || value[at] == ';';
}

// The type a part is read as: its own, or text/plain when its Content-Type
// cannot be read.
std::string effective_type(GMimeObject* object) {
    const char* value = g_mime_object_get_header(object, "Content-Type");
    if (value && !is_valid_content_type(value)) return "text/plain";
    return mime_type_of(object);
}

// The iconv name of a part's charset; none for UTF-8 and ASCII, whose
// bytes are read as UTF-8 with Windows-1252 for what is not UTF-8.
const char* text_charset(GMimeObject* object) {
    const char* label = g_mime_object_get_content_type_parameter(object, "charset");
    if (!label) return nullptr;
    const std::string name = lowered(label);
    for (const char* same : {"utf-8", "utf8", "us-ascii", "ascii", "unknown-8bit", "x-unknown"})
        if (name == same) return nullptr;
    return g_mime_charset_iconv_name(label);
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
        const std::string addr = unquoted_address(
            header_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))));
        if (addr.empty()) continue;
        out.push_back({type, {header_text(internet_address_get_name(address)), addr}});
    }
}

// The addresses of every `name` header. GMime drops a mailbox whose local
// part is not a dot-atom ("john..doe@", "tom.@"), which servers accept, so
// such headers are read again with those local parts quoted.
void add_header_mailboxes(GMimeObject* message, const char* name, InternetAddressList* parsed,
                          RecipientType type, std::vector<Recipient>& out) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(message);
    const auto each_value = [&](auto&& use) {
        for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
            if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) != 0) continue;
            const char* raw = g_mime_header_get_raw_value(header);
            use(std::string_view(raw ? raw : ""));
        }
    };
    bool any_odd = false;
    each_value([&](std::string_view value) { any_odd = any_odd || quote_odd_local_parts(value); });
    if (!any_odd) return add_mailboxes(parsed, type, out);
    each_value([&](std::string_view value) {
        const std::string text = quote_odd_local_parts(value).value_or(std::string(value));
        const GPtr<InternetAddressList> list(
            internet_address_list_parse(parser_options(), text.c_str()));
        add_mailboxes(list.get(), type, out);
    });
}

std::optional<Mailbox> first_mailbox(GMimeObject* message, const char* name,
                                     InternetAddressList* parsed) {
    std::vector<Recipient> all;
    add_header_mailboxes(message, name, parsed, RecipientType::To, all);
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
    std::string out = single_line(std::string(name));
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
    // `source` is the stream GMime parsed, up to `source_end` (-1: its end);
    // `span`, where the message's bytes lie.
    PartWalker(MailMessage& out, GMimeStream* source, gint64 source_end, const MessageSpan& span)
        : out_(out), source_(source), source_end_(source_end), span_(span) {}

    void walk(GMimeObject* object) {
        if (!object) return;
        if (GMIME_IS_MESSAGE_PART(object)) return attached_message(GMIME_MESSAGE_PART(object));
        if (GMIME_IS_MULTIPART(object)) return multipart(GMIME_MULTIPART(object));
        if (GMIME_IS_PART(object)) return leaf(GMIME_PART(object));
    }

  private:
    void multipart(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        GMimeObject* object = GMIME_OBJECT(multipart);
        // Without a boundary the whole content is the preface: it is the
        // text (RFC 2045, section 5.2).
        const char* preface = g_mime_multipart_get_prologue(multipart);
        if (count == 0 && preface && !beside_body_)
            return add_text(decode_text(preface, text_charset(object)), "text/plain");

        boundaries_.emplace_back(g_mime_multipart_get_boundary(multipart));
        if (mime_type_of(object) != "multipart/alternative") {
            for (int i = 0; i < count; ++i) walk(g_mime_multipart_get_part(multipart, i));
        } else {
            // The alternatives say the same thing: the one that renders
            // best as plain text is read, and of the others only what is
            // not that text (inline pictures, attached files) is kept.
            const int chosen = beside_body_ ? -1 : chosen_alternative(multipart);
            for (int i = 0; i < count; ++i) {
                const bool beside = beside_body_;
                beside_body_ = i != chosen;
                walk(g_mime_multipart_get_part(multipart, i));
                beside_body_ = beside;
            }
        }
        boundaries_.pop_back();
    }

    static int chosen_alternative(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        for (const char* wanted : {"text/plain", "text/html"}) {
            for (int i = 0; i < count; ++i)
                if (effective_type(g_mime_multipart_get_part(multipart, i)) == wanted) return i;
        }
        for (int i = 0; i < count; ++i)
            if (GMIME_IS_MULTIPART(g_mime_multipart_get_part(multipart, i))) return i;
        return 0;
    }

    void leaf(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        const std::string type = effective_type(object);
        const char* disposition = g_mime_object_get_disposition(object);
        const bool marked_attachment =
            disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
        const char* file_name = g_mime_part_get_filename(part);
        const bool readable = type == "text/plain" || type == "text/html";
        if (readable && !marked_attachment && !file_name) {
            if (beside_body_) return;  // another form of the body text
            return add_text(decode_text(read_all(*part_content(part, span_)), text_charset(object)),
                            type);
        }

        Attachment attachment;
        attachment.mime_type = type;
        attachment.file_name = safe_file_name(to_valid_utf8(file_name ? file_name : ""));
        attachment.content = part_content(part, span_);
        attachment.content_id = header_text(g_mime_object_get_content_id(object));
        add(std::move(attachment));
    }

    void add_text(const std::string& decoded, const std::string& type) {
        std::string text = unix_newlines(decoded);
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
        GMimeObject* object = GMIME_OBJECT(part);
        const char* file_name = g_mime_object_get_content_disposition_parameter(object, "filename");
        if (!file_name) file_name = g_mime_object_get_content_type_parameter(object, "name");
        if (file_name) {
            attachment.file_name = safe_file_name(to_valid_utf8(file_name));
        } else if (message && g_mime_message_get_subject(message)) {
            const std::string subject =
                safe_file_name(header_text(g_mime_message_get_subject(message)));
            if (!subject.empty()) attachment.file_name = subject + ".eml";
        }
        attachment.content = embedded_bytes(object);
        if (!attachment.content)
            attachment.content =
                message ? object_content(GMIME_OBJECT(message)) : bytes_content({});
        add(std::move(attachment));
    }

    // The bytes of an attached message exactly as they came: from the blank
    // line after its part's headers to the line break before the next
    // boundary (or the end). None when the parser gave no offsets.
    std::shared_ptr<const Content> embedded_bytes(GMimeObject* part) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(part);
        const int count = g_mime_header_list_get_count(headers);
        if (!source_ || count == 0) return nullptr;
        const gint64 last =
            g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, count - 1));
        if (last < 0) return nullptr;
        gint64 start = -1;
        for (std::string_view blank : {"\n\n", "\n\r\n"}) {
            const gint64 at = find_in_stream(source_, last, source_end_, blank);
            if (at >= 0 && (start < 0 || at + static_cast<gint64>(blank.size()) < start))
                start = at + static_cast<gint64>(blank.size());
        }
        if (start < 0) return nullptr;
        gint64 end = source_end_;
        if (!boundaries_.empty()) {
            const gint64 delimiter =
                find_in_stream(source_, start - 1, source_end_, "\n--" + boundaries_.back());
            if (delimiter >= 0) {
                end = std::max(start, delimiter);
                if (end > start &&
                    read_all(*stream_content(GPtr<GMimeStream>::share(source_), end - 1, end,
                                             GMIME_CONTENT_ENCODING_DEFAULT)) == "\r")
                    --end;
            }
        }
        const char* encoding = g_mime_object_get_header(part, "Content-Transfer-Encoding");
        return stream_content(GPtr<GMimeStream>::share(source_), start, end,
                              encoding ? g_mime_content_encoding_from_string(encoding)
                                       : GMIME_CONTENT_ENCODING_DEFAULT);
    }

    void add(Attachment attachment) {
        if (attachment.file_name.empty())
            attachment.file_name =
                fallback_file_name(out_.attachments.size() + 1, attachment.mime_type);
        out_.attachments.push_back(std::move(attachment));
    }

    MailMessage& out_;
    GMimeStream* source_;
    gint64 source_end_;
    const MessageSpan& span_;
    std::vector<std::string> boundaries_;  // of the multiparts around the part walked
    bool beside_body_ = false;             // inside an alternative that is not read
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

MailMessage describe_message(GMimeMessage* message, std::shared_ptr<const Content> raw,
                             GMimeStream* source, gint64 source_end, const MessageSpan& span) {
    GMimeObject* object = GMIME_OBJECT(message);
    MailMessage out;
    out.raw = std::move(raw);
    out.subject = header_text(g_mime_message_get_subject(message));
    out.sender = first_mailbox(object, "From", g_mime_message_get_from(message));
    if (!out.sender)
        out.sender = first_mailbox(object, "Sender", g_mime_message_get_sender(message));
    add_header_mailboxes(object, "To", g_mime_message_get_to(message), RecipientType::To,
                         out.recipients);
    add_header_mailboxes(object, "Cc", g_mime_message_get_cc(message), RecipientType::Cc,
                         out.recipients);
    add_header_mailboxes(object, "Bcc", g_mime_message_get_bcc(message), RecipientType::Bcc,
                         out.recipients);

    if (GDateTime* date = g_mime_message_get_date(message)) {
        out.time = std::chrono::sys_seconds(std::chrono::seconds(g_date_time_to_unix(date)));
        out.time_source = TimeSource::Date;
    } else if ((out.time = received_time(object))) {
        out.time_source = TimeSource::Received;
    }

    const char* status = g_mime_object_get_header(object, "Status");
    out.read = status && std::strchr(status, 'R');
    out.message_id = header_text(g_mime_message_get_message_id(message));
    PartWalker(out, source, source_end, span).walk(g_mime_message_get_mime_part(message));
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
    return describe_message(
        message.get(),
        stream_content(stream, start, stream.get()->bound_end, GMIME_CONTENT_ENCODING_DEFAULT),
        stream.get(), stream.get()->bound_end);
}

MailMessage read_message_bytes(std::string bytes) {
    ensure_gmime();
    std::optional<RepairedMessage> repaired = repair_message(bytes);
    if (!repaired) {
        GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
        return read_message(std::move(stream));
    }
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(repaired->bytes.data(), repaired->bytes.size()));
    MailMessage message = read_message(std::move(stream));
    message.raw = bytes_content(std::move(bytes));
    message.repairs = std::move(repaired->repairs);
    return message;
}

namespace {

// The whole of a regular file of at most `limit` bytes, read in one call
// (a file stream reads, and seeks, block by block); nothing when the file
// is larger, or cannot be read so (the stream then says why).
std::optional<std::string> small_file(const std::string& path, size_t limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > limit)
        return std::nullopt;
    const auto size = static_cast<size_t>(info.st_size);
    std::optional<std::string> bytes = read_at(fd.get(), 0, size);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

}  // namespace

MailMessage read_message_file(const std::string& path) {
    // Most mail fits in the repair window: it is read whole and parsed from
    // memory, mended first where its start shows damage.
    if (std::optional<std::string> bytes = small_file(path, kRepairWindow))
        return read_message_bytes(std::move(*bytes));
    GPtr<GMimeStream> stream = open_file_stream(path);
    // A file is parsed as it lies on disk unless its start shows damage to
    // mend; then it is read whole.
    // The window is not cleared first: only what the read filled is looked at.
    const auto start = std::make_unique_for_overwrite<char[]>(kRepairWindow);
    const ssize_t n = g_mime_stream_read(stream.get(), start.get(), kRepairWindow);
    if (n < 0 || g_mime_stream_reset(stream.get()) != 0) throw MailError("the file cannot be read");
    if (!needs_repair({start.get(), static_cast<size_t>(n)}))
        return read_message(std::move(stream));
    return read_message_bytes(
        read_all(*stream_content(stream, 0, -1, GMIME_CONTENT_ENCODING_DEFAULT)));
}

}  // namespace mailstore
