// What unwinding the calling thread would run: the device's ExitThread ends a
// thread without destroying anything, this layer's unwinds it.
#pragma once

namespace ce {

// The frames of the calling thread, outside this library, that hold C++
// clean-ups (destructors, catch blocks) at the call they are making: work
// that only this layer's ExitThread does, and that is lost on the device.
int frames_with_cleanup();

}  // namespace ce
