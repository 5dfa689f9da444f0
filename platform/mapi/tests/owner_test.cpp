// A message created in a store names the store's owner as its sender and
// its creation as its times, unless the caller says otherwise.
#include <chrono>

#include "mapi_test_support.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

// The low 16 bits of a tag are its type; 0x001F is PT_UNICODE, so both owner properties are set
// through lpszW.
constexpr ULONG kOwnerName = 0x81F0001F;
constexpr ULONG kOwnerAddress = 0x81F1001F;

// Joins the two halves of a FILETIME: high 0x01D00000 and low 0x12345678 give 0x01D0000012345678.
// The high half is widened first, because shifting a 32-bit value by 32 is undefined.
uint64_t ticks(const SPropValue& value) {
    return (uint64_t{value.Value.ft.dwHighDateTime} << 32) | value.Value.ft.dwLowDateTime;
}

// FILETIME ticks (100 ns) of the present.
uint64_t now_ticks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    const auto since_unix =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    // FILETIME counts from 1601 and the system clock from 1970, 11644473600 seconds later. The
    // Unix epoch itself thus becomes 116444736000000000 ticks.
    return static_cast<uint64_t>(since_unix.count() + int64_t{11644473600} * 10000000);
}

class NewMessage : public MapiTest {
  protected:
    // Writes the owner's name and address as properties of the store itself, not of a message.
    void set_owner(const char16_t* name, const char16_t* address) {
        SPropValue values[2] = {{kOwnerName, 0, {}}, {kOwnerAddress, 0, {}}};
        values[0].Value.lpszW = const_cast<LPWSTR>(name);
        values[1].Value.lpszW = const_cast<LPWSTR>(address);
        ASSERT_EQ(store_->SetProps(2, values, nullptr), S_OK);
    }
};

// The creation is bracketed by two clock readings, and both times of the message must lie between
// them, ends included.
TEST_F(NewMessage, GetsTheOwnerAndTheTimeOfItsCreation) {
    set_owner(u"Ann Example", u"ann@example.org");
    ComPtr<IMAPIFolder> outbox = folder(PR_IPM_OUTBOX_ENTRYID);
    const uint64_t before = now_ticks();
    ComPtr<IMessage> message;
    // Created directly, not through new_message, so that no SetProps call falls between the
    // readings.
    ASSERT_EQ(outbox->CreateMessage(nullptr, 0, message.put()), S_OK);
    const uint64_t after = now_ticks();

    EXPECT_EQ(text(prop(message.get(), PR_SENDER_NAME_W)), u"Ann Example");
    EXPECT_EQ(text(prop(message.get(), PR_SENDER_EMAIL_ADDRESS_W)), u"ann@example.org");
    for (ULONG tag : {PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_DELIVERY_TIME}) {
        const SPropValue time = prop(message.get(), tag);
        // A missing time would come back as an error entry whose ft means nothing, so the tag is
        // checked before the ticks are compared.
        ASSERT_EQ(time.ulPropTag, tag);
        EXPECT_GE(ticks(time), before) << std::hex << tag;
        EXPECT_LE(ticks(time), after) << std::hex << tag;
    }
    EXPECT_EQ(prop(message.get(), PR_MESSAGE_FLAGS).Value.l, static_cast<LONG>(MSGFLAG_UNSENT));
}

TEST_F(NewMessage, WhatTheCallerSetsWins) {
    set_owner(u"Ann Example", u"ann@example.org");
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_DRAFTS_ENTRYID).get(), u"draft");
    SPropValue values[3] = {{PR_SENDER_NAME_W, 0, {}},
                            {PR_SENDER_EMAIL_ADDRESS_W, 0, {}},
                            {PR_MESSAGE_DELIVERY_TIME, 0, {}}};
    values[0].Value.lpszW = const_cast<LPWSTR>(u"Bob");
    values[1].Value.lpszW = const_cast<LPWSTR>(u"bob@example.com");
    // FILETIME takes its low half first, so this is the 0x01D0000012345678 expected below.
    values[2].Value.ft = FILETIME{0x12345678, 0x01D00000};
    ASSERT_EQ(message->SetProps(3, values, nullptr), S_OK);
    const std::string entry = entry_id(message.get());
    // The entry identifier is taken while the message is open; the checks then run on an object
    // opened anew from the store, not on the one that was set.
    message.reset();

    ComPtr<IMessage> reopened = open_message(entry);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(text(prop(reopened.get(), PR_SENDER_NAME_W)), u"Bob");
    EXPECT_EQ(text(prop(reopened.get(), PR_SENDER_EMAIL_ADDRESS_W)), u"bob@example.com");
    EXPECT_EQ(ticks(prop(reopened.get(), PR_MESSAGE_DELIVERY_TIME)), 0x01D0000012345678u);
}

// No owner is set here, so the sender properties must be absent, not empty strings, while the
// submit time is still filled in.
TEST_F(NewMessage, AStoreWithoutOwnerGivesNoSenderButTheTimes) {
    ComPtr<IMessage> message;
    ASSERT_EQ(folder(PR_IPM_OUTBOX_ENTRYID)->CreateMessage(nullptr, 0, message.put()), S_OK);
    EXPECT_EQ(PROP_TYPE(prop(message.get(), PR_SENDER_NAME_W).ulPropTag), PT_ERROR);
    EXPECT_EQ(PROP_TYPE(prop(message.get(), PR_SENDER_EMAIL_ADDRESS_W).ulPropTag), PT_ERROR);
    // A missing property would carry PT_ERROR in its tag, so equality of the whole tag proves that
    // the time is there.
    EXPECT_EQ(prop(message.get(), PR_CLIENT_SUBMIT_TIME).ulPropTag, PR_CLIENT_SUBMIT_TIME);
}

}  // namespace
}  // namespace mapi_test
