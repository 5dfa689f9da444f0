// Puts messages into a folder of a store file. Each message is first read
// whole (its attachments and MIME text into memory, or beside the store when
// large), and only then written, so a message that cannot be read leaves no
// trace; the writes go in transactions of up to kBatchSize messages, and a
// batch is written whole or not at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail_source.h"
#include "store_access.h"

namespace mailstore {

struct ImportSummary {
    size_t imported = 0;
    // What did not come in, or came in without a part: origin and reason.
    std::vector<std::pair<std::string, std::string>> skipped;
    std::vector<std::pair<std::string, std::string>> notes;
    // Messages that came in whole after damage was mended: origin and what.
    std::vector<std::pair<std::string, std::string>> repaired;
};

class MessageImporter : public MessageSink {
  public:
    static constexpr size_t kBatchSize = 500;

    // `on_message` is called after each message that was written.
    MessageImporter(std::shared_ptr<store::StoreFile> file, store::ObjectKey folder,
                    ImportSummary& summary, std::function<void()> on_message = {});

    // Imports every message of one source. A store failure ends the source
    // and loses its uncommitted batch; both are reported in the summary.
    void import_source(const std::string& path);

    // A source's subfolder: the messages that follow go to the folder of
    // that path under the importer's folder, made as needed.
    void folder(const std::vector<std::string>& path) override;
    void message(MailMessage message, const std::string& origin) override;
    void skipped(const std::string& origin, const std::string& reason) override;
    // Writes the open batch; import_source does this at the end of a source.
    void commit();

  private:
    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey root_;
    store::ObjectKey folder_;
    ImportSummary& summary_;
    std::function<void()> on_message_;
    std::unique_ptr<store::StoreFile::Transaction> transaction_;
    size_t pending_ = 0;
};

}  // namespace mailstore
