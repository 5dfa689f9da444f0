// `mailstore load`: a store file made of exactly what a fixture describes.
#pragma once

#include <stdexcept>
#include <string>

namespace mailstore {

// A fixture that cannot be loaded, with the place and the reason.
class FixtureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Creates the store file `path` from the fixture text, whole or not at all.
// Throws FixtureError for bad input and store::Failure for the store file.
void load_fixture(const std::string& text, const std::string& path);

}  // namespace mailstore
