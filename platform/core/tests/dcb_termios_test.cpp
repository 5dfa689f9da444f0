#include "ce/dcb_termios.h"

#include <gtest/gtest.h>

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
    dcb.fDummy2 = 0x1ABCD;
    dcb.XonLim = 77;
    dcb.EofChar = 4;
    termios t{};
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

}  // namespace
