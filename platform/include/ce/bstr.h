// An owned BSTR, freed with SysFreeString.
#pragma once

#include <utility>

#include "ce/oleauto.h"

namespace ce {

class UniqueBstr {
public:
    UniqueBstr() = default;
    explicit UniqueBstr(BSTR text) : text_(text) {}
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) {
            reset();
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    ~UniqueBstr() { reset(); }

    void reset(BSTR text = nullptr) { SysFreeString(std::exchange(text_, text)); }
    // Hands the text to a new owner (the host application, for a result).
    BSTR release() { return std::exchange(text_, nullptr); }
    BSTR get() const { return text_; }
    UINT length() const { return SysStringLen(text_); }
    explicit operator bool() const { return text_ != nullptr; }

private:
    BSTR text_ = nullptr;
};

}  // namespace ce
