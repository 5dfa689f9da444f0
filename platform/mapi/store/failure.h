// How the store layer reports a failure: an exception that carries the
// result code the messaging interface returns for it and a detail for people.
// It never leaves the layer: the interface methods and `mailstore` catch it.
#pragma once

#include <exception>
#include <string>

#include "ce/mapicodes.h"

namespace ce::mapi::store {

class Failure : public std::exception {
  public:
    Failure(HRESULT code, std::string detail) : code_(code), detail_(std::move(detail)) {}
    HRESULT code() const { return code_; }
    const char* what() const noexcept override { return detail_.c_str(); }

  private:
    HRESULT code_;
    std::string detail_;
};

[[noreturn]] inline void fail(HRESULT code, std::string detail) {
    throw Failure(code, std::move(detail));
}

}  // namespace ce::mapi::store
