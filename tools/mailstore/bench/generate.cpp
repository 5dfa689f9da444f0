/*
 * Builds the benchmark's mail from a fixed seed, so that timings of different runs compare the
 * same input. `write_mbox` owns the one generator and passes it by reference through `message`
 * down to the text helpers. Every draw moves the shared state on, so adding, removing or
 * reordering a draw changes all the text that follows. The message number, not the generator,
 * chooses the kind of message, its sender, its date and its identifier.
 */
#include "generate.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace mailstore::bench {
namespace {

// A small linear congruential generator: the same mail on every run.
class Random {
  public:
    // The state wraps modulo 2^32 by unsigned arithmetic. The low eight bits are dropped because
    // in such a generator they repeat after very few steps, which leaves results from 0 to 2^24 -
    // 1.
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // `n` must not be zero, since it is the divisor.
    size_t below(size_t n) { return next() % n; }

  private:
    uint32_t state_ = 12345;
};

const char* const kWords[] = {"meeting", "report", "lunch",  "project", "budget", "draft",
                              "review",  "status", "update", "invoice", "travel", "plan"};

std::string sentence(Random& random, size_t words) {
    std::string out;
    for (size_t i = 0; i < words; ++i) {
        if (i) out += ' ';
        out += kWords[random.below(std::size(kWords))];
    }
    return out + ".";
}

std::string paragraph(Random& random, size_t lines) {
    std::string out;
    for (size_t i = 0; i < lines; ++i) out += sentence(random, 8 + random.below(6)) + "\n";
    return out;
}

// Ends after MIME-Version with no blank line: the caller adds its Content-Type and then the empty
// line that closes the header.
std::string headers(Random& random, size_t n, const std::string& subject) {
    char date[64];
    // Day, hour and minute all come from `n` and stay in range: message 100 gets day 1 + 16 = 17
    // and time 04:40.
    std::snprintf(date, sizeof date, "Date: Mon, %02zu Jan 2024 %02zu:%02zu:00 +0100\n", 1 + n % 28,
                  n % 24, n % 60);
    return "From: Sender " + std::to_string(n % 97) + " <sender" + std::to_string(n % 97) +
           "@example.org>\nTo: Ann <ann@example.org>, bob" + std::to_string(random.below(50)) +
           "@example.com\nCc: team@example.net\nSubject: " + subject + "\n" + date +
           "Message-ID: <" + std::to_string(n) + "@bench.example>\nMIME-Version: 1.0\n";
}

std::string base64_block(Random& random, size_t bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters stand for three bytes, so 4096 bytes give 1365 * 4 = 5460 characters. That
    // is a whole number of groups, so no "=" padding is needed.
    for (size_t i = 0; i < bytes / 3 * 4; ++i) {
        out += kAlphabet[random.below(64)];
        if (i % 76 == 75) out += '\n';
    }
    return out + "\n";
}

std::string message(Random& random, size_t n) {
    // Out of every twenty messages four are quoted-printable, three carry an attachment, one is
    // HTML and twelve are plain text.
    switch (n % 20) {
        case 0:
        case 1:
        case 2:
        case 3:
            return headers(random, n, "=?iso-8859-1?Q?Gr=FC=DFe_" + std::to_string(n) + "?=") +
                   "Content-Type: text/plain; charset=iso-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\nGr=FC=DFe,\n" +
                   paragraph(random, 12) + "\n";
        case 4:
        case 5:
        case 6:
            return headers(random, n, "Report " + std::to_string(n)) +
                   "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                   "Content-Type: text/plain; charset=utf-8\n\n" +
                   paragraph(random, 6) +
                   "--b\nContent-Type: application/octet-stream\n"
                   "Content-Disposition: attachment; filename=\"data.bin\"\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                   base64_block(random, 4096) + "--b--\n";
        case 7:
            return headers(random, n, "Newsletter " + std::to_string(n)) +
                   "Content-Type: text/html; charset=utf-8\n\n<html><body><h1>News</h1><p>" +
                   paragraph(random, 8) + "</p><ul><li>one &amp; two</li></ul></body></html>\n";
        default:
            return headers(random, n, sentence(random, 5)) +
                   "Content-Type: text/plain; charset=us-ascii\n\n" + paragraph(random, 15);
    }
}

}  // namespace

void write_mbox(const std::string& path, size_t count) {
    std::ofstream out(path, std::ios::binary);
    Random random;
    // No body line can begin with "From ", so nothing needs escaping for the mbox. The newline
    // after each message leaves an empty line before the next separator.
    for (size_t n = 0; n < count; ++n)
        out << "From sender@example.org Mon Jan  1 00:00:00 2024\n" << message(random, n) << "\n";
    // Stream errors stick, so one test after the loop also catches a failed open.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace mailstore::bench
