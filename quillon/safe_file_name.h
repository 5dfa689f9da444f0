// File names that come with mail, made safe to write under.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The plain file name under which an attachment called `name` is saved, so
// that the file lands in the folder the host application named and nowhere
// else. The name comes from outside: only its last component counts ("\",
// "/" and the ":" of a drive or device prefix all end a component), control
// characters become "_", and a name left empty or made of dots alone (".",
// "..") becomes "attachment".
std::u16string safe_file_name(std::u16string_view name);

}  // namespace quillon
