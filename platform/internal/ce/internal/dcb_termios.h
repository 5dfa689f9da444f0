// The DCB as the device's termios settings.
#pragma once

#include <termios.h>

#include "ce/comm.h"

namespace ce {

// Writes what `dcb` says into `settings` (the device's current settings),
// touching nothing else: rate, character size, parity and stop bits, input
// parity checking, hardware handshake, XON/XOFF with their characters, raw
// mode for fBinary; the receiver is always on and the modem-control lines
// are never required. False, with `settings` unchanged, for a value the
// device cannot take.
bool dcb_to_termios(const DCB& dcb, termios& settings);

// Reads back into `dcb` the fields that termios holds; the others stay as
// they are.
void termios_to_dcb(const termios& settings, DCB& dcb);

}  // namespace ce
