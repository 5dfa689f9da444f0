// Compiled as the mail library's own sources are, with one private header of
// the platform; the build of this file must fail for want of that header.
#include PRIVATE_HEADER
