// Puts messages into a folder of a store file. Each message is first read
// whole (its attachments and MIME text into memory, or beside the store when
// large), and only then written, so a message that cannot be read leaves no
// trace; the writes go in transactions of up to kBatchSize messages or
// kBatchTime, and a batch is written whole or not at all. Between two
// batches the store is left alone for kYieldTime, so that another process
// waiting to write (a composer) gets its turn during a long import. A message
// the folder already holds byte for byte is left out, so that a run started
// anew after an interruption adds only what is missing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "known_messages.h"
#include "mail_message.h"
#include "message_writer.h"
#include "source_reader.h"
#include "store_access.h"

namespace mailstore {

struct ImportSummary {
    size_t imported = 0;
    // Messages left out because the folder already holds them, byte for byte.
    size_t already_there = 0;
    // What did not come in, or came in without a part: origin and reason.
    std::vector<std::pair<std::string, std::string>> skipped;
    std::vector<std::pair<std::string, std::string>> notes;
    // Messages that came in whole after damage was mended: origin and what.
    std::vector<std::pair<std::string, std::string>> repaired;
};

class MessageImporter {
  public:
    static constexpr size_t kBatchSize = 500;
    static constexpr std::chrono::milliseconds kBatchTime{100};
    static constexpr std::chrono::milliseconds kYieldTime{3};

    // `on_message` is called for each message once its batch is committed.
    MessageImporter(std::shared_ptr<store::StoreFile> file, store::ObjectKey folder,
                    ImportSummary& summary, std::function<void()> on_message = {});

    // Imports every message of one source, read on a thread of its own (see
    // SourceReader). A store failure ends the source and loses its
    // uncommitted batch; both are reported in the summary.
    void import_source(const std::string& path);

    // One message read elsewhere, imported on the calling thread.
    void message(MailMessage message, const std::string& origin);
    // Writes the open batch; import_source does this at the end of a source.
    void commit();

  private:
    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey root_;
    store::ObjectKey folder_;
    ImportSummary& summary_;
    std::function<void()> on_message_;
    KnownMessages known_;
    MessageWriter writer_;
    std::unique_ptr<store::StoreFile::Transaction> transaction_;
    std::chrono::steady_clock::time_point batch_start_;
    std::chrono::steady_clock::time_point last_commit_;
    size_t pending_ = 0;

    // A source's subfolder: the messages that follow go to the folder of
    // that path under the importer's folder, made as needed.
    void folder(const std::vector<std::string>& path);
    void skipped(const std::string& origin, const std::string& reason);
    void begin_batch();
    // Writes a message read whole, unless the folder holds it already.
    void receive(Arrival arrival);
};

}  // namespace mailstore
