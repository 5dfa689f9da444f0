// A pseudo-terminal pair: the layer opens the slave as a serial port, the
// test plays the far end on the master.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>

namespace ce::testing {

class PseudoTerminal {
  public:
    // A new pair whose line is raw (no echo, no translation); throws when
    // none can be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }  // "/dev/pts/N"
    std::u16string device_path() const;                            // "\dev\pts\N"

    // What the far end has received: waits until `count` bytes have come or
    // `timeout` has passed, then returns what came.
    std::string read(size_t count, std::chrono::milliseconds timeout);
    // What has come so far, without waiting.
    std::string read_available();
    // Sends bytes from the far end.
    void write(const std::string& bytes);

    // The line's settings, as the slave sees them.
    termios settings() const;
    void set_settings(const termios& settings);

  private:
    int master_ = -1;
    std::string slave_path_;
};

}  // namespace ce::testing
