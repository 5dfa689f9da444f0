// The GMime side of reading messages, for the sources that parse with GMime
// themselves (mbox).
#pragma once

#include <memory>

#include "gmime_content.h"
#include "gmime_support.h"
#include "mail_message.h"

namespace mailstore {

// The parser options every read uses: lenient with addresses and encoded
// words, and 8-bit header text taken as UTF-8, else Windows-1252.
GMimeParserOptions* parser_options();

// Describes a message that GMime has parsed from `source` (up to
// `source_end`, -1: its end); `raw` holds the bytes it came from, and
// `span` says where they lie.
MailMessage describe_message(GMimeMessage* message, std::shared_ptr<const Content> raw,
                             GMimeStream* source, gint64 source_end, const MessageSpan& span = {});

// Parses `stream` from its current position to its end as one message.
MailMessage read_message(GPtr<GMimeStream> stream);

}  // namespace mailstore
