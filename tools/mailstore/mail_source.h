// The places mail is imported from: a single message file (.eml), a Maildir
// and an mbox file. Each is read in its own order, one message at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mail_message.h"

namespace mailstore {

// Receives the messages of a source in order.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // `origin` names the message in reports: the file, and for an mbox the
    // message's number in it.
    virtual void message(MailMessage message, const std::string& origin) = 0;
    // The messages that follow belong to this subfolder of the source (path
    // components from its top; empty: the top).
    virtual void folder(const std::vector<std::string>& path) { (void)path; }
    // A message that could not be read at all, and why; the source goes on.
    virtual void skipped(const std::string& origin, const std::string& reason) = 0;
};

// Reads `path` as whatever it is: a folder with cur/ or new/ is a Maildir, a
// file that starts with "From " an mbox, an empty file not named ".eml" an
// mbox without messages, any other file one message.
// Throws MailError when the source itself cannot be read.
void read_source(const std::string& path, MessageSink& sink);

void read_message_source(const std::string& path, MessageSink& sink);
// The message in the file at `path`; none when it cannot be read, and the
// sink is told it was skipped.
std::optional<MailMessage> read_message_or_skip(const std::string& path, MessageSink& sink);
// Messages in the order of their file names, which start with the time of
// delivery; those in new/ are unread, those in cur/ read when their info
// flags (after ":2,") hold "S". Then each Maildir++ subfolder (".Sent",
// ".Lists.rust": a Maildir whose name is its path, "." between the parts),
// in name order, announced to the sink before its messages.
void read_maildir(const std::string& path, MessageSink& sink);
// Messages in file order. Lines escaped as ">From " (any number of ">") lose
// one ">", as mboxrd writers intend; a Status header holding "R" marks a
// message read.
void read_mbox(const std::string& path, MessageSink& sink);

}  // namespace mailstore
