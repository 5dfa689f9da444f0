// Feeds arbitrary bytes through the import of one message: GMime's parse,
// the description, every content read back, the store's property values, and
// the writer on what was read. Only MailError may end an input early.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mime_reader.h"
#include "mime_writer.h"
#include "stored_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mailstore;
    MailMessage message;
    try {
        message = read_message_bytes(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const MailError&) {
        return 0;
    }
    const StoredMessage stored = to_stored_message(message, std::chrono::sys_seconds{});
    for (const StoredAttachment& attachment : stored.attachments) {
        try {
            read_all(*attachment.data);
        } catch (const MailError&) {
        }
    }
    if (stored.mime_text) read_all(*stored.mime_text);
    try {
        read_message_bytes(message_to_string(message));
    } catch (const MailError&) {
    }
    return 0;
}
