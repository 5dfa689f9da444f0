// File names that come with mail, made safe to write under.
#pragma once

#include "ce/wstring.h"

namespace quillon {

// The longest file name a folder takes, in bytes of UTF-8 (Linux's limit for
// one component); a name within it also stays within the device's 255
// UTF-16 characters.
constexpr size_t kMaxFileNameBytes = 255;

// The plain file name under which an attachment called `name` is saved, so
// that the file lands in the folder the host application named and nowhere
// else. The name comes from outside: only its last component counts ("\",
// "/" and the ":" of a drive or device prefix all end a component), control
// characters become "_", an unpaired surrogate becomes U+FFFD, and a name
// left empty or made of dots alone (".", "..") becomes "attachment". A name
// longer than kMaxFileNameBytes is shortened before its extension.
ce::WString safe_file_name(ce::WStringView name);

// The `n`-th (n >= 2) name for files of one safe name: "-n" before its
// extension ("a.txt" gives "a-2.txt"), shortened to fit as well.
ce::WString numbered_file_name(ce::WStringView safe_name, int n);

}  // namespace quillon
