/*
 * Checks how messages answer when their properties are read, set and deleted. A test makes a
 * message through the fixture, which already sets its subject, then changes it and reads it back.
 * Outcomes come on two levels: the call's own result, and a result per property, given as PT_ERROR
 * entries on reading and as a problem array on setting. Arrays from direct calls are owned by
 * local buffers, while values read through prop belong to the fixture.
 */
#include "mapi_test_support.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

// An identifier that no test here sets, with type PT_LONG, so asking for it must give an error
// entry.
constexpr ULONG kMissing = 0x66660003;

// Leaves the value empty; the caller fills in the union member that fits the tag's type.
SPropValue value_of(ULONG tag) {
    return SPropValue{tag, 0, {}};
}

// Values of every kept type, set on a new message and read back in one
// GetProps: one value per tag, in order, the missing ones as error entries.
TEST_F(MapiTest, GetPropsGivesOneValuePerTagInOrderWithErrorEntries) {
    // The two characters outside ASCII take two and three bytes in UTF-8, so a lossy conversion on
    // the way to the store or back would show.
    ComPtr<IMessage> message =
        new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"Subject \u00e9\u20ac");
    // The length is explicit because the first byte is zero; handling this as a C string would
    // leave nothing of it.
    std::string blob("\x00\x01\xff", 3);
    SPropValue values[5] = {value_of(PR_MESSAGE_FLAGS), value_of(PR_HASATTACH),
                            value_of(PR_MESSAGE_DELIVERY_TIME), value_of(PR_CE_MIME_TEXT),
                            value_of(PR_SENDER_NAME_W)};
    values[0].Value.l = -7;
    values[1].Value.b = 1;
    values[2].Value.ft = FILETIME{0x89ABCDEF, 0x01C1FD7A};
    // binary() points into `blob` without copying, so the string must stay alive and unchanged
    // through SetProps.
    values[3].Value.bin = binary(blob);
    // An empty string is a value of its own: it must read back as text, not as a missing property.
    values[4].Value.lpszW = const_cast<LPWSTR>(u"");
    ASSERT_EQ(message->SetProps(5, values, nullptr), S_OK);

    SizedSPropTagArray<8> tags{
        8,
        {PR_SUBJECT_W, kMissing, PR_MESSAGE_FLAGS, PR_HASATTACH, PR_MESSAGE_DELIVERY_TIME,
         PR_CE_MIME_TEXT, CHANGE_PROP_TYPE(PR_SENDER_NAME_W, PT_UNSPECIFIED),
         CHANGE_PROP_TYPE(PR_SUBJECT_W, PT_LONG)}};
    ULONG count = 0;
    LPSPropValue got = nullptr;
    // Two of the eight tags cannot be met, kMissing and the subject asked for as a number. The
    // call still fills all eight entries and signals this with a warning.
    ASSERT_EQ(message->GetProps(tags.get(), MAPI_UNICODE, &count, &got), MAPI_W_ERRORS_RETURNED);
    ce::MapiBuffer<SPropValue> owned(got);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(got[0].ulPropTag, PR_SUBJECT_W);
    EXPECT_EQ(text(got[0]), u"Subject \u00e9\u20ac");
    // The entry keeps the identifier asked for and changes just the type: 0x66660003 comes back as
    // 0x6666000A.
    EXPECT_EQ(got[1].ulPropTag, CHANGE_PROP_TYPE(kMissing, PT_ERROR));
    EXPECT_EQ(got[1].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(got[2].Value.l, -7);
    EXPECT_EQ(got[3].Value.b, 1);
    EXPECT_EQ(got[4].Value.ft.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(got[4].Value.ft.dwHighDateTime, 0x01C1FD7Au);
    EXPECT_EQ(bytes(got[5]), blob);
    // PT_UNSPECIFIED asks for whatever type is stored, and the answer carries the real one.
    EXPECT_EQ(got[6].ulPropTag, PR_SENDER_NAME_W);
    EXPECT_EQ(text(got[6]), u"");
    // A property asked for with another type than it has is not found.
    EXPECT_EQ(got[7].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT_W, PT_ERROR));
    EXPECT_EQ(got[7].Value.err, MAPI_E_NOT_FOUND);

    // Without errors the call gives S_OK.
    SizedSPropTagArray<2> found{2, {PR_MESSAGE_FLAGS, PR_ENTRYID}};
    LPSPropValue plain = nullptr;
    EXPECT_EQ(message->GetProps(found.get(), MAPI_UNICODE, &count, &plain), S_OK);
    ce::MapiBuffer<SPropValue> owned_plain(plain);
    // An entry identifier is 32 bytes long.
    EXPECT_EQ(bytes(plain[1]).size(), 32u);
}

// One call mixes four cases: a computed property, a type that is not kept, a good value and a
// PT_ERROR entry. The first two are reported, the third is set, and the last is passed over
// without a report.
TEST_F(MapiTest, SetPropsReportsWhatItCannotSetAndSetsTheRest) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"old");
    std::string entry = entry_id(message.get());
    SPropValue values[4] = {value_of(PR_ENTRYID), value_of(PROP_TAG(PT_DOUBLE, 0x6601)),
                            value_of(PR_SUBJECT_W),
                            value_of(CHANGE_PROP_TYPE(PR_BODY_W, PT_ERROR))};
    // As long as a real entry identifier, so the refusal cannot be put down to its length.
    std::string other(32, 'x');
    values[0].Value.bin = binary(other);
    values[1].Value.dbl = 1.5;
    values[2].Value.lpszW = const_cast<LPWSTR>(u"new");
    LPSPropProblemArray problems = nullptr;
    ASSERT_EQ(message->SetProps(4, values, &problems), S_OK);
    ce::MapiBuffer<SPropProblemArray> owned(problems);
    ASSERT_NE(problems, nullptr);
    // The array lists the failures alone; ulIndex leads back to the position in `values`.
    ASSERT_EQ(problems->cProblem, 2u);
    EXPECT_EQ(problems->aProblem[0].ulIndex, 0u);
    EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
    EXPECT_EQ(problems->aProblem[1].ulIndex, 1u);
    EXPECT_EQ(problems->aProblem[1].scode, MAPI_E_INVALID_TYPE);
    EXPECT_EQ(text(prop(message.get(), PR_SUBJECT_W)), u"new");
    // The refused value must leave the identifier as it was.
    EXPECT_EQ(entry_id(message.get()), entry);
    // The PT_ERROR entry for the body stored nothing, even though no problem was reported for it.
    EXPECT_EQ(prop(message.get(), PR_BODY_W).Value.err, MAPI_E_NOT_FOUND);

    SizedSPropTagArray<1> doomed{1, {PR_SUBJECT_W}};
    EXPECT_EQ(message->DeleteProps(doomed.get(), nullptr), S_OK);
    EXPECT_EQ(prop(message.get(), PR_SUBJECT_W).Value.err, MAPI_E_NOT_FOUND);
}

// The message is released at the end of the inner block with no SaveChanges, and just its
// identifier is carried out. Finding the subject after reopening shows that SetProps alone stored
// it.
TEST_F(MapiTest, WhatIsSetIsKeptWithoutSaveChanges) {
    std::string entry;
    {
        ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_DRAFTS_ENTRYID).get(), u"draft");
        entry = entry_id(message.get());
    }
    ComPtr<IMessage> reopened = open_message(entry);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(text(prop(reopened.get(), PR_SUBJECT_W)), u"draft");
    EXPECT_EQ(prop(reopened.get(), PR_MESSAGE_FLAGS).Value.l, static_cast<LONG>(MSGFLAG_UNSENT));
    // With nothing left to save, the call must still succeed.
    EXPECT_EQ(reopened->SaveChanges(0), S_OK);
}

// Bad arguments fail the whole call. A bad value inside a well-formed array does not: SetProps
// gives S_OK and reports that value as a problem.
TEST_F(MapiTest, PropertyCallsRefuseBadArguments) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"x");
    SizedSPropTagArray<1> tags{1, {PR_SUBJECT_W}};
    // An array of no tags is refused, unlike a null array, which asks for all properties.
    SizedSPropTagArray<1> empty{0, {0}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    EXPECT_EQ(message->GetProps(tags.get(), MAPI_UNICODE, nullptr, &values),
              MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(message->GetProps(tags.get(), MAPI_UNICODE, &count, nullptr),
              MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(message->GetProps(tags.get(), 0x2, &count, &values), MAPI_E_UNKNOWN_FLAGS);
    EXPECT_EQ(message->GetProps(empty.get(), MAPI_UNICODE, &count, &values),
              MAPI_E_INVALID_PARAMETER);
    // None of the refused calls may have stored a pointer here.
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(message->SetProps(1, nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
    // A text property whose text pointer was not filled in.
    SPropValue no_text = value_of(PR_SUBJECT_W);
    LPSPropProblemArray problems = nullptr;
    ASSERT_EQ(message->SetProps(1, &no_text, &problems), S_OK);
    ce::MapiBuffer<SPropProblemArray> owned(problems);
    ASSERT_NE(problems, nullptr);
    EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_INVALID_PARAMETER);
    // The type is one that is kept, but the identifier is 0, which names no property.
    SPropValue no_identifier{PROP_TAG(PT_LONG, 0), 0, {}};
    LPSPropProblemArray more = nullptr;
    ASSERT_EQ(message->SetProps(1, &no_identifier, &more), S_OK);
    ce::MapiBuffer<SPropProblemArray> owned_more(more);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->aProblem[0].scode, MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(message->DeleteProps(nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
}

// Null in place of the tags asks for all that the message has. The result has a fixed order: entry
// identifier and object type first, then the others by rising identifier. No sender appears
// because this store was given no owner.
TEST_F(MapiTest, GetPropsWithoutTagsGivesEveryProperty) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"all");
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(message->GetProps(nullptr, MAPI_UNICODE, &count, &values), S_OK);
    ce::MapiBuffer<SPropValue> owned(values);
    std::vector<ULONG> tags;
    for (ULONG i = 0; i < count; ++i) tags.push_back(values[i].ulPropTag);
    // The times come with the message's creation.
    EXPECT_EQ(tags,
              (std::vector<ULONG>{PR_ENTRYID, PR_OBJECT_TYPE, PR_SUBJECT_W, PR_CLIENT_SUBMIT_TIME,
                                  PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS}));
}

}  // namespace
}  // namespace mapi_test
