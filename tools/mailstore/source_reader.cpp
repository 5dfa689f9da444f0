#include "source_reader.h"

#include <cassert>
#include <iterator>

#include "mail_source.h"

namespace mailstore {

Arrival prepare_message(MailMessage message, const std::string& origin,
                        const std::string& store_path) {
    Arrival arrival{origin, std::make_unique<PreparedMessage>(), {}, {}, {}};
    PreparedMessage& prepared = *arrival.prepared;
    try {
        for (auto it = message.attachments.begin(); it != message.attachments.end();) {
            try {
                prepared.attachment_data.emplace_back(*it->content, store_path);
                ++it;
            } catch (const MailError& e) {
                arrival.notes.push_back("attachment \"" + it->file_name +
                                        "\" left out: " + e.what());
                it = message.attachments.erase(it);
            }
        }
        if (message.raw)
            prepared.mime_text.emplace(*message.raw, store_path, PreparedValue::WithDigest);
    } catch (const MailError& e) {
        arrival.prepared.reset();
        arrival.failure = e.what();
        return arrival;
    }
    // The contents may view the source's stream: their bytes are prepared,
    // and they end with the message, on the thread that reads the source.
    message.raw.reset();
    for (Attachment& attachment : message.attachments) attachment.content.reset();
    arrival.repairs = std::move(message.repairs);
    prepared.mail = std::move(message);
    return arrival;
}

namespace {

// What an event holds while it waits: the memory of its values' bytes, and
// as much again for the texts made from them; a staged value's disk space
// and open file, counted as its size.
size_t held_bytes(const SourceEvent& event) {
    const auto* arrival = std::get_if<Arrival>(&event);
    if (!arrival || !arrival->prepared) return 0;
    size_t bytes = 0;
    const auto add = [&bytes](const PreparedValue& value) {
        bytes += value.bytes() ? 2 * value.size() : value.size();
    };
    if (arrival->prepared->mime_text) add(*arrival->prepared->mime_text);
    for (const PreparedValue& value : arrival->prepared->attachment_data) add(value);
    return bytes;
}

}  // namespace

// Runs on the reading thread: turns what the source gives into events.
class SourceReader::Sink : public MessageSink {
  public:
    explicit Sink(SourceReader& reader) : reader_(reader) {}

    void message(MailMessage message, const std::string& origin) override {
        reader_.push(prepare_message(std::move(message), origin, reader_.store_path_));
    }
    void skipped(const std::string& origin, const std::string& reason) override {
        reader_.push(Arrival{origin, nullptr, reason, {}, {}});
    }
    void folder(const std::vector<std::string>& path) override {
        reader_.push(SubfolderStart{path});
    }

  private:
    SourceReader& reader_;
};

SourceReader::SourceReader(std::string path, std::string store_path)
    : path_(std::move(path)), store_path_(std::move(store_path)), thread_([this] { run(); }) {}

SourceReader::~SourceReader() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SourceReader::run() {
    std::exception_ptr failure;
    try {
        Sink sink(*this);
        read_source(path_, sink);
    } catch (const Stopped&) {
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard guard(lock_);
        ended_ = true;
        failure_ = failure;
    }
    changed_.notify_all();
}

void SourceReader::push(SourceEvent event) {
    const size_t bytes = held_bytes(event);
    WrittenMessages spent;  // freed here, once the lock is let go
    bool wake = false;
    {
        std::unique_lock guard(lock_);
        // Keeps invariant 1; an event larger than the whole budget waits
        // until it is the only one.
        if (!has_room(bytes)) {
            reader_waiting_ = true;
            // A writer waiting for more gets what there is: none comes
            // before it takes these.
            if (writer_waiting_) changed_.notify_all();
            changed_.wait(guard, [&] { return stopping_ || has_room(bytes); });
            reader_waiting_ = false;
        }
        if (stopping_) throw Stopped{};
        assert(!ended_);
        queue_.push_back(std::move(event));
        queued_bytes_ += bytes;
        spent.swap(given_back_);
        wake = writer_waiting_ && (queue_.size() >= kWakeEvents || queued_bytes_ >= kWakeBytes);
    }
    if (wake) changed_.notify_all();
}

bool SourceReader::has_room(size_t bytes) const {
    return queue_.empty() || (queue_.size() < kQueued && queued_bytes_ + bytes <= kQueuedBytes);
}

std::optional<SourceEvent> SourceReader::next() {
    if (taken_.empty()) {
        bool wake = false;
        {
            std::unique_lock guard(lock_);
            if (queue_.empty() && !ended_) {
                writer_waiting_ = true;
                changed_.wait(guard, [this] { return !queue_.empty() || ended_; });
                writer_waiting_ = false;
            }
            if (queue_.empty()) {
                if (failure_) std::rethrow_exception(failure_);
                return std::nullopt;
            }
            taken_.swap(queue_);
            queued_bytes_ = 0;
            wake = reader_waiting_;
        }
        if (wake) changed_.notify_all();
    }
    std::optional<SourceEvent> event(std::move(taken_.front()));
    taken_.pop_front();
    return event;
}

void SourceReader::give_back(WrittenMessages messages) {
    std::lock_guard guard(lock_);
    given_back_.reserve(given_back_.size() + messages.size());
    std::move(messages.begin(), messages.end(), std::back_inserter(given_back_));
}

}  // namespace mailstore
