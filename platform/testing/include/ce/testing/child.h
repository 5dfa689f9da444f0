// A program running beside a test, driven line by line through its standard
// input and output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ce::testing {

class Child {
  public:
    // Starts the program; throws when it cannot be started.
    explicit Child(const std::vector<std::string>& argv);
    // Ends its input and waits for it.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(const std::string& line);
    // The next line it prints, without the newline; throws when none comes
    // within `timeout` or the program has ended.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Ends its input and waits; the exit code, or -1 when it did not exit
    // normally.
    int wait();

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace ce::testing
