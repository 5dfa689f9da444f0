// Reads a mail source on a thread of its own, so that parsing, decoding and
// staging the next messages go on while the store writes the last ones.
// What the source gives is handed over in its order: each message read whole
// (or why it could not be), and each subfolder as it starts. Only prepared
// values cross between the threads: a message's GMime objects, and contents
// that view the source's stream, stay on the reading thread and end there.
// Written messages come back (give_back) and end there too: memory freed by
// the thread that took it costs the allocator no lock.
//
// The writer takes every queued event at once, and each side wakes the
// other only when it waits: a wakeup is a system call, and the threads
// trade events by the thousand. A waiting writer is woken for kWakeEvents
// events or kWakeBytes bytes, at the source's end, and whenever the reading
// itself must wait for room.
//
// Invariants, under `lock_`:
//  1. `queue_` holds at most kQueued events, and `queued_bytes_` (the
//     held_bytes of its events) is at most kQueuedBytes unless it holds one
//     event only; the reading waits for room. The writer's `taken_` holds
//     at most as much again.
//  2. Once `ended_`, nothing more is queued; `failure_` is what ended the
//     reading early, if anything did.
//  3. Once `stopping_`, the reading ends at its next event without queueing
//     it.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "mail_message.h"
#include "message_writer.h"

namespace mailstore {

// A message read whole and ready to be written, or why it could not be read.
struct Arrival {
    std::string origin;
    std::unique_ptr<PreparedMessage> prepared;  // none when it could not be read
    std::string failure;                        // why, when there is none
    std::vector<std::string> notes;             // the parts left out, and why
    std::vector<std::string> repairs;           // what was mended to read it
};

// Reads every byte the message's values hold (into memory, or a staging file
// beside the store at `store_path`), so that writing it cannot fail for the
// message's sake. A part that cannot be read is left out with a note; a
// message whose MIME text cannot be read is not prepared at all.
Arrival prepare_message(MailMessage message, const std::string& origin,
                        const std::string& store_path);

// The messages that follow go to this subfolder of the source.
struct SubfolderStart {
    std::vector<std::string> path;
};

using SourceEvent = std::variant<Arrival, SubfolderStart>;

class SourceReader {
  public:
    // Enough messages ahead to keep both threads busy through a commit and
    // the copying of the journal into the store file; few enough bytes that
    // the values waiting stay small, in memory and in staging files (each an
    // open file).
    static constexpr size_t kQueued = 1024;
    static constexpr size_t kQueuedBytes = 16 << 20;
    // A waiting writer is woken once this many events, or bytes, wait.
    static constexpr size_t kWakeEvents = 16;
    static constexpr size_t kWakeBytes = 1 << 20;

    // Starts reading the source at `path` (see read_source).
    SourceReader(std::string path, std::string store_path);
    // Stops the reading, if it still runs, and waits for the thread.
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // The next event; none at the source's end. Throws, after every event
    // before it, what ended the reading early (MailError when the source
    // cannot be read, store::Failure when a value cannot be staged).
    std::optional<SourceEvent> next();
    // Messages written and done with, to be freed on the reading thread.
    void give_back(WrittenMessages messages);

  private:
    class Sink;
    struct Stopped {};

    void run();
    // Throws Stopped once the reader is stopping.
    void push(SourceEvent event);
    bool has_room(size_t bytes) const;

    const std::string path_;
    const std::string store_path_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<SourceEvent> queue_;
    size_t queued_bytes_ = 0;
    bool ended_ = false;
    bool stopping_ = false;
    bool reader_waiting_ = false;
    bool writer_waiting_ = false;
    std::exception_ptr failure_;
    WrittenMessages given_back_;
    // The writer's own: the events it took at once, still to hand out.
    std::deque<SourceEvent> taken_;
    // Last: started once everything it uses is made.
    std::thread thread_;
};

}  // namespace mailstore
