/*
 * Counts the messages of an mbox by letting GMime build each one in turn from a file stream, with
 * no work on the result.
 */
#include "gmime_parse.h"

#include <fcntl.h>

#include <stdexcept>

#include "gmime_support.h"

namespace mailstore::bench {

size_t parse_mbox_with_gmime(const std::string& path) {
    ensure_gmime();
    GPtr<GMimeStream> stream(g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, nullptr));
    if (!stream) throw std::runtime_error("cannot open " + path);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);
    size_t count = 0;
    while (!g_mime_parser_eos(parser.get())) {
        GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
        // No message before the end of the stream stops the count, so the caller sees a lower
        // number.
        if (!message) break;
        ++count;
    }
    return count;
}

}  // namespace mailstore::bench
