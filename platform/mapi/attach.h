// IAttach: one attachment of a message, its data a stream property.
#pragma once

#include "prop_object.h"

namespace ce::mapi {

class Attach final : public PropObject<IAttach> {
  public:
    Attach(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key)
        : PropObject(std::move(file), key) {}
};

}  // namespace ce::mapi
