// A serial port: a terminal device behind a port handle.
#pragma once

#include <memory>
#include <mutex>

#include "ce/comm.h"
#include "ce/internal/io_object.h"
#include "ce/internal/share_lock.h"
#include "ce/internal/unique_fd.h"

namespace ce {

// Invariants (check() asserts 1 and 2 as far as the descriptors show them,
// where each public operation begins and ends; 3 would need the mutex to
// name its owner, which std::mutex cannot):
//  1. `fd_` is non-blocking: every wait is a poll that also watches
//     `closed_`, so a close (closing() writes `closed_`, which is never
//     reset) ends each pending read, write and event wait at once.
//  2. A mask change ends the event waits that are pending: they all poll
//     `mask_changed_`, which the first of them makes; SetCommMask writes it
//     and drops it, and the next wait makes a fresh one. A signalled
//     descriptor is never reused, so no wake is lost or taken by a later
//     wait.
//  3. `lock_` guards `dcb_`, `timeouts_`, `mask_`, `mask_changed_` and
//     `lines_seen_`, and makes each settings change one step on the device.
//     No wait holds it.
class Port final : public IoObject {
  public:
    // A port over an open terminal; nullptr with the last error set when the
    // device cannot be read or a descriptor cannot be made.
    static std::shared_ptr<Port> open(UniqueFd fd, ShareLock share, DWORD access);

    Port(UniqueFd fd, UniqueFd closed, ShareLock share, DWORD access, const DCB& dcb,
         bool has_lines, int lines);

    DWORD file_type() const override;
    bool read(void* buffer, DWORD size, DWORD& done) override;
    bool write(const void* buffer, DWORD size, DWORD& done) override;
    bool length(uint64_t& bytes) override;
    DWORD closing() override;

    bool get_state(DCB& dcb);
    bool set_state(const DCB& dcb);
    void get_timeouts(COMMTIMEOUTS& timeouts);
    void set_timeouts(const COMMTIMEOUTS& timeouts);
    bool escape(DWORD function);
    bool set_mask(DWORD mask);
    DWORD mask();
    bool wait_event(DWORD& events);

    // Asserts invariants 1 and 2; takes `lock_`, so it runs outside it.
    void check() const;

  private:
    bool input_waiting(short revents) const;
    DWORD line_events(DWORD mask);
    bool set_line(int line, bool on);

    const UniqueFd fd_;
    const UniqueFd closed_;  // eventfd, written once at the close
    ShareLock share_;
    const bool has_lines_;  // the device has modem-control lines

    mutable std::mutex lock_;
    DCB dcb_;
    COMMTIMEOUTS timeouts_{};
    DWORD mask_ = 0;
    std::shared_ptr<const UniqueFd> mask_changed_;  // eventfd of the pending event waits
    int lines_seen_;                                // modem lines as last reported
};

}  // namespace ce
