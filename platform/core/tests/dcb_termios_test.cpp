/*
 * Checks the conversion between a Windows DCB and a POSIX termios without opening a port: both
 * structures are filled in memory and passed through dcb_to_termios and termios_to_dcb. One test
 * goes out and back for framing, one starts from a termios to see which DCB fields survive, and
 * the last reads the DCB's raw flag word against the DCB_ bit constants.
 */
#include "ce/internal/dcb_termios.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Framing that a pseudo-terminal cannot show: character sizes and parities.
TEST(DcbTermios, FramingBothWays) {
    struct Case {
        BYTE size, parity;
        tcflag_t expected;  // of CSIZE | PARENB | PARODD | CMSPAR
    } cases[] = {
        {5, NOPARITY, CS5},
        {6, ODDPARITY, CS6 | PARENB | PARODD},
        {7, EVENPARITY, CS7 | PARENB},
        {8, MARKPARITY, CS8 | PARENB | PARODD | CMSPAR},
        {8, SPACEPARITY, CS8 | PARENB | CMSPAR},
    };
    // Limits the comparison to the framing bits, since c_cflag also carries others, such as the
    // encoded speed on Linux.
    constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bits, parity " + std::to_string(c.parity));
        termios t{};
        t.c_cflag = kFraming;  // everything on: the mapping must clear what it does not want
        DCB dcb{};
        dcb.BaudRate = 9600;
        dcb.ByteSize = c.size;
        dcb.Parity = c.parity;
        ASSERT_TRUE(ce::dcb_to_termios(dcb, t));
        EXPECT_EQ(t.c_cflag & kFraming, c.expected);
        // The way back starts from a zeroed DCB, so size, parity and speed can only come from the
        // termios.
        DCB back{};
        ce::termios_to_dcb(t, back);
        EXPECT_EQ(back.ByteSize, c.size);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.BaudRate, 9600u);
    }
}

TEST(DcbTermios, FieldsTermiosCannotHoldStayAsTheyWere) {
    DCB dcb{};
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.fNull = 1;
    // Uses bit 16 of the 17-bit field: 0x1ABCD would read back as 0xABCD if the upper part were
    // lost.
    dcb.fDummy2 = 0x1ABCD;
    dcb.XonLim = 77;
    dcb.EofChar = 4;
    termios t{};
    // CRTSCTS is a single termios flag but shows up in two DCB fields, CTS output flow and RTS
    // handshake.
    t.c_cflag = CS8 | CRTSCTS;
    cfsetospeed(&t, B2400);
    ce::termios_to_dcb(t, dcb);
    EXPECT_EQ(dcb.BaudRate, 2400u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
    EXPECT_EQ(dcb.fNull, 1u);
    EXPECT_EQ(dcb.fDummy2, 0x1ABCDu);
    EXPECT_EQ(dcb.XonLim, 77);
    EXPECT_EQ(dcb.EofChar, 4);
}

// The flag word's named bits are the bit fields: each field set alone in a
// DCB reads back as its name and nothing else.
TEST(DcbFlags, NamedBitsAreTheBitFields) {
    struct Case {
        const char* field;
        // A bit field has no address to store in a table, so each row sets its field through a
        // captureless lambda, which converts to this function pointer.
        void (*set)(DCB&);
        DWORD bits;
    } cases[] = {
        {"fBinary", [](DCB& d) { d.fBinary = 1; }, DCB_BINARY},
        {"fParity", [](DCB& d) { d.fParity = 1; }, DCB_PARITY},
        {"fOutxCtsFlow", [](DCB& d) { d.fOutxCtsFlow = 1; }, DCB_OUTX_CTS_FLOW},
        {"fOutxDsrFlow", [](DCB& d) { d.fOutxDsrFlow = 1; }, DCB_OUTX_DSR_FLOW},
        {"fDtrControl enable", [](DCB& d) { d.fDtrControl = DTR_CONTROL_ENABLE; },
         DCB_DTR_CONTROL(DTR_CONTROL_ENABLE)},
        {"fDtrControl all", [](DCB& d) { d.fDtrControl = 3; }, DCB_DTR_CONTROL_MASK},
        {"fDsrSensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, DCB_DSR_SENSITIVITY},
        {"fTXContinueOnXoff", [](DCB& d) { d.fTXContinueOnXoff = 1; }, DCB_TX_CONTINUE_ON_XOFF},
        {"fOutX", [](DCB& d) { d.fOutX = 1; }, DCB_OUTX},
        {"fInX", [](DCB& d) { d.fInX = 1; }, DCB_INX},
        {"fErrorChar", [](DCB& d) { d.fErrorChar = 1; }, DCB_ERROR_CHAR},
        {"fNull", [](DCB& d) { d.fNull = 1; }, DCB_NULL},
        {"fRtsControl handshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; },
         DCB_RTS_CONTROL(RTS_CONTROL_HANDSHAKE)},
        {"fRtsControl all", [](DCB& d) { d.fRtsControl = 3; }, DCB_RTS_CONTROL_MASK},
        {"fAbortOnError", [](DCB& d) { d.fAbortOnError = 1; }, DCB_ABORT_ON_ERROR},
        {"fDummy2", [](DCB& d) { d.fDummy2 = 0x1FFFF; }, DCB_RESERVED_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        DCB dcb{};
        c.set(dcb);
        DWORD word = 0;
        // The flag word has no member name of its own; it is found as the four bytes right after
        // BaudRate. Copying it out avoids reading the bit fields through a pointer of another
        // type. The DCB starts zeroed, so any extra bit in the word means a field lies in the
        // wrong place.
        std::memcpy(
            &word,
            reinterpret_cast<const char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof dcb.BaudRate,
            sizeof word);
        EXPECT_EQ(word, c.bits);
    }
}

}  // namespace
