/*
 * Translates serial port settings between a Windows DCB and a POSIX termios, in both directions.
 * Both use the same rate table and the same masks for cooked processing. dcb_to_termios checks the
 * DCB first and then changes a copy of the given settings, so flags it does not handle survive.
 * termios_to_dcb fills in only the fields that termios can express and leaves the others as the
 * caller had them.
 */
#include "ce/internal/dcb_termios.h"

#include <cstdint>

namespace ce {
namespace {

struct Rate {
    DWORD bits_per_second;
    speed_t speed;
};

// Only rates listed here can be set; each needs a speed_t constant, as a speed_t need not equal
// the number of bits per second.
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// What fBinary turns off: line editing, echo, signals, and every
// translation of input and output.
constexpr tcflag_t kCookedInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL;
constexpr tcflag_t kCookedOutput = OPOST;
constexpr tcflag_t kCookedLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

bool find_speed(DWORD rate, speed_t& speed) {
    for (const Rate& r : kRates)
        if (r.bits_per_second == rate) {
            speed = r.speed;
            return true;
        }
    return false;
}

// Returns 0 for a speed without an entry, which termios_to_dcb then reports as BaudRate.
DWORD find_rate(speed_t speed) {
    for (const Rate& r : kRates)
        if (r.speed == speed) return r.bits_per_second;
    return 0;
}

void set_bits(tcflag_t& flags, tcflag_t bits, bool on) {
    flags = on ? (flags | bits) : (flags & ~bits);
}

}  // namespace

// Returns false for settings it cannot express, and settings is then unchanged.
bool dcb_to_termios(const DCB& dcb, termios& settings) {
    speed_t speed;
    if (!find_speed(dcb.BaudRate, speed)) return false;
    // This range also keeps the index into kSizes below within its four entries.
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return false;
    if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return false;
    // With software flow control on, equal characters would make stop and start indistinguishable.
    if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar) return false;

    // All changes go into a copy, which is stored only at the end, so a failure midway leaves no
    // half-made settings.
    termios t = settings;
    if (cfsetispeed(&t, speed) < 0 || cfsetospeed(&t, speed) < 0) return false;

    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The old size bits are cleared before the new ones go in, since CSIZE is a field and not a
    // single flag. ByteSize 8 takes index 3, CS8.
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[dcb.ByteSize - 5];
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (dcb.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            // CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it
            // always 0 (space).
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // termios has one flag for more than one stop bit, so ONE5STOPBITS is set like TWOSTOPBITS and
    // reads back as the latter.
    set_bits(t.c_cflag, CSTOPB, dcb.StopBits != ONESTOPBIT);
    // CRTSCTS switches both directions together, so asking for either CTS or RTS handshaking turns
    // on both.
    set_bits(t.c_cflag, CRTSCTS, dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE);
    // CREAD enables the receiver; CLOCAL ignores the modem's carrier line, so the port works
    // without it.
    t.c_cflag |= CREAD | CLOCAL;

    set_bits(t.c_iflag, INPCK, dcb.fParity);
    set_bits(t.c_iflag, IXON, dcb.fOutX);
    set_bits(t.c_iflag, IXOFF, dcb.fInX);
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);

    // Without fBinary the cooked flags stay as they were; they are not turned on.
    if (dcb.fBinary) {
        t.c_iflag &= ~kCookedInput;
        t.c_oflag &= ~kCookedOutput;
        t.c_lflag &= ~kCookedLocal;
        // A blocking read waits for at least one byte, with no timer.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }
    settings = t;
    return true;
}

void termios_to_dcb(const termios& settings, DCB& dcb) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = find_rate(cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        // CSIZE covers just the four sizes, so what remains is CS8.
        default:
            dcb.ByteSize = 8;
            break;
    }
    const tcflag_t c = settings.c_cflag;
    if (!(c & PARENB))
        dcb.Parity = NOPARITY;
    else if (c & CMSPAR)
        dcb.Parity = (c & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (c & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (c & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;

    const bool handshake = (c & CRTSCTS) != 0;
    dcb.fOutxCtsFlow = handshake;
    // Without handshaking only a stale handshake value is replaced. Any other fRtsControl is kept,
    // since termios does not record it, so the caller has to pass a filled-in dcb.
    if (handshake)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;

    dcb.fParity = (settings.c_iflag & INPCK) != 0;
    dcb.fOutX = (settings.c_iflag & IXON) != 0;
    dcb.fInX = (settings.c_iflag & IXOFF) != 0;
    dcb.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    // Binary holds only if every cooked flag is off; a single one left on, such as ECHO, makes it
    // false.
    dcb.fBinary = !(settings.c_iflag & kCookedInput) && !(settings.c_oflag & kCookedOutput) &&
                  !(settings.c_lflag & kCookedLocal);
}

}  // namespace ce
