/*
 * Exercises what can be done to messages in a MAPI store: copying, moving, deleting and submitting
 * them, opening them by entry identifier, and adding recipients and attachments. The fixture fills
 * the inbox with three messages and keeps their identifiers, through which the tests open the
 * messages again when they need them. Results are read back from folder, recipient and attachment
 * tables, so a check covers what the store holds and not just the code an action returned. Refused
 * calls are checked too, for their exact result codes. The last two tests turn to how recipient
 * rows are stored and read, one of them after changing the database file through its own SQLite
 * connection.
 */
#include "mapi_test_support.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

class Actions : public MapiTest {
  protected:
    // The base goes first because the lines after it use its helpers. Messages are made in the
    // order "one", "two", "three", so ids_[0] is "one" and ids_[2] is "three"; the tests count on
    // these positions. Each message pointer is released at the end of its pass and only the
    // identifier stays.
    void SetUp() override {
        MapiTest::SetUp();
        inbox_ = folder(PR_CE_IPM_INBOX_ENTRYID);
        for (const char16_t* subject : {u"one", u"two", u"three"}) {
            ComPtr<IMessage> message = new_message(inbox_.get(), subject);
            ids_.push_back(entry_id(message.get()));
        }
    }
    // Releases the inbox before the base tears down. As a member it would otherwise live until the
    // fixture object is destroyed, which happens after TearDown has finished.
    void TearDown() override {
        inbox_.reset();
        MapiTest::TearDown();
    }

    // An entry list of some of the messages, with extra entries.
    struct List {
        explicit List(std::vector<std::string> e) : entries(std::move(e)) {}
        std::vector<std::string> entries;
        std::vector<SBinary> binaries;
        ENTRYLIST list{};
        // Rebuilds the list from entries at each call; without the clear, a second call would
        // append the same messages again. The result points into this object's vector and member,
        // so it holds only while the List lives and until the next call.
        ENTRYLIST* get() {
            binaries.clear();
            for (std::string& entry : entries) binaries.push_back(binary(entry));
            list = ENTRYLIST{static_cast<ULONG>(binaries.size()), binaries.data()};
            return &list;
        }
    };

    ComPtr<IMAPIFolder> inbox_;
    // Raw identifier bytes, which can include zeros, so they are passed on with size() and not as
    // C strings.
    std::vector<std::string> ids_;
};

TEST_F(Actions, MoveTakesSeveralMessagesAndKeepsTheirIdentifiers) {
    ComPtr<IMAPIFolder> deleted = folder(PR_IPM_WASTEBASKET_ENTRYID);
    // Names "three" before "one", the reverse of their creation, so that the order found in the
    // target folder shows whether the list's order was followed.
    List list({ids_[2], ids_[0]});
    ASSERT_EQ(inbox_->CopyMessages(list.get(), nullptr, deleted.get(), 0, nullptr, MESSAGE_MOVE),
              S_OK);
    EXPECT_EQ(subjects(inbox_.get()), std::vector<std::u16string>{u"two"});
    // Moved messages come last in their new folder, in the list's order.
    EXPECT_EQ(subjects(deleted.get()), (std::vector<std::u16string>{u"three", u"one"}));
    // Opens the message by the identifier taken before the move, which shows that moving does not
    // give it a new one.
    ComPtr<IMessage> moved = open_message(ids_[0]);
    ASSERT_TRUE(moved);
    EXPECT_EQ(text(prop(moved.get(), PR_SUBJECT_W)), u"one");
}

TEST_F(Actions, CopyLeavesTheOriginalAndCopiesEverything) {
    {
        // The inner scope releases the message, attachment and stream before the copy starts.
        // Nothing in it calls SaveChanges, and the copy is still expected to carry both the
        // attachment and the recipient.
        ComPtr<IMessage> message = open_message(ids_[1]);
        ComPtr<IAttach> attach;
        // Starts at 99 so that the 0 expected for a first attachment can only have been written by
        // the call.
        ULONG number = 99;
        ASSERT_EQ(message->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
        EXPECT_EQ(number, 0u);
        ComPtr<IStream> data;
        ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0,
                                       MAPI_CREATE | MAPI_MODIFY, data.put_as<IUnknown>()),
                  S_OK);
        // 70000 bytes is more than 65536, so the length does not fit in 16 bits. The size read
        // from the copy at the end must be the same number.
        std::string payload(70000, 'p');
        ASSERT_EQ(data->Write(payload.data(), static_cast<ULONG>(payload.size()), nullptr), S_OK);
        SPropValue values[3] = {
            {PR_RECIPIENT_TYPE, 0, {}}, {PR_EMAIL_ADDRESS_W, 0, {}}, {PR_ADDRTYPE_W, 0, {}}};
        values[0].Value.l = MAPI_TO;
        values[1].Value.lpszW = const_cast<LPWSTR>(u"b@example.org");
        values[2].Value.lpszW = const_cast<LPWSTR>(u"SMTP");
        ADRLIST adrlist{1, {{0, 3, values}}};
        ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, &adrlist), S_OK);
    }
    ComPtr<IMAPIFolder> sent = folder(PR_IPM_SENTMAIL_ENTRYID);
    List list({ids_[1]});
    ASSERT_EQ(inbox_->CopyMessages(list.get(), &IID_IMAPIFolder, sent.get(), 0, nullptr, 0), S_OK);
    EXPECT_EQ(subjects(inbox_.get()).size(), 3u);
    ComPtr<IMAPITable> contents;
    ASSERT_EQ(sent->GetContentsTable(0, contents.put()), S_OK);
    auto rows =
        walk(contents.get(), {PR_ENTRYID, PR_SUBJECT_W, PR_MESSAGE_FLAGS, PR_HASATTACH}, buffers_);
    ASSERT_EQ(rows.size(), 1u);
    // Unlike a move, a copy gets an identifier of its own.
    EXPECT_NE(bytes(rows[0][0]), ids_[1]);
    EXPECT_EQ(text(rows[0][1]), u"two");
    // Compares the whole flag word, so a further flag on the copy would fail the test as well as a
    // missing one. The attachment shows both here and in the separate PR_HASATTACH column.
    EXPECT_EQ(rows[0][2].Value.l, static_cast<LONG>(MSGFLAG_UNSENT | MSGFLAG_HASATTACH));
    EXPECT_EQ(rows[0][3].Value.b, 1);

    ComPtr<IMessage> copy = open_message(bytes(rows[0][0]));
    ComPtr<IMAPITable> recipients;
    ASSERT_EQ(copy->GetRecipientTable(0, recipients.put()), S_OK);
    auto people = walk(recipients.get(), {PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE}, buffers_);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(text(people[0][0]), u"b@example.org");
    ComPtr<IAttach> attach;
    ASSERT_EQ(copy->OpenAttach(0, nullptr, 0, attach.put()), S_OK);
    EXPECT_EQ(prop(attach.get(), PR_ATTACH_DATA_BIN).Value.bin.cb, 70000u);
}

TEST_F(Actions, DeleteRemovesForGoodAndSkipsForeignEntries) {
    ComPtr<IMessage> elsewhere = new_message(folder(PR_CE_IPM_DRAFTS_ENTRYID).get(), u"draft");
    // Two entries are in the inbox, one belongs to a message in another folder and one is no
    // identifier at all. The first two are deleted, the others are passed over, and the result is
    // a warning instead of an error because part of the work was done.
    List list({ids_[0], ids_[2], entry_id(elsewhere.get()), "not an identifier"});
    EXPECT_EQ(inbox_->DeleteMessages(list.get(), 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
    EXPECT_EQ(subjects(inbox_.get()), std::vector<std::u16string>{u"two"});
    EXPECT_FALSE(open_message(ids_[0]));
    // Calls OpenEntry directly to check the exact code for a deleted message, where open_message
    // above only shows that nothing came back.
    ComPtr<IUnknown> object;
    EXPECT_EQ(session_->OpenEntry(static_cast<ULONG>(ids_[2].size()),
                                  reinterpret_cast<LPENTRYID>(ids_[2].data()), nullptr,
                                  MAPI_BEST_ACCESS, nullptr, object.put()),
              MAPI_E_NOT_FOUND);
    EXPECT_TRUE(open_message(entry_id(elsewhere.get())));
    // A message deleted while open refuses changes.
    ComPtr<IMessage> open = open_message(ids_[1]);
    List last({ids_[1]});
    // The deletion succeeds in full although a pointer to the message is still held; the holder
    // learns of it from the result of its next change.
    ASSERT_EQ(inbox_->DeleteMessages(last.get(), 0, nullptr, 0), S_OK);
    SPropValue value{PR_SUBJECT_W, 0, {}};
    value.Value.lpszW = const_cast<LPWSTR>(u"x");
    EXPECT_EQ(open->SetProps(1, &value, nullptr), MAPI_E_OBJECT_DELETED);
    EXPECT_EQ(open->SubmitMessage(0), MAPI_E_OBJECT_DELETED);
}

TEST_F(Actions, SubmitMarksTheMessageAndMovesItToTheOutbox) {
    ComPtr<IMAPIFolder> drafts = folder(PR_CE_IPM_DRAFTS_ENTRYID);
    ComPtr<IMessage> message = new_message(drafts.get(), u"outgoing");
    // Sets the flags before submitting, so that the check at the end can tell what submitting adds
    // from what was already there.
    SPropValue flags{PR_MESSAGE_FLAGS, 0, {}};
    flags.Value.l = MSGFLAG_UNSENT | MSGFLAG_FROMME;
    ASSERT_EQ(message->SetProps(1, &flags, nullptr), S_OK);
    ASSERT_EQ(message->SubmitMessage(0), S_OK);
    EXPECT_TRUE(subjects(drafts.get()).empty());
    EXPECT_EQ(subjects(folder(PR_IPM_OUTBOX_ENTRYID).get()),
              std::vector<std::u16string>{u"outgoing"});
    // Reads through the pointer obtained while the message was in the drafts folder, so that
    // pointer has to stay usable after the move. Submitting adds MSGFLAG_SUBMIT and leaves the two
    // earlier flags, MSGFLAG_UNSENT included.
    EXPECT_EQ(prop(message.get(), PR_MESSAGE_FLAGS).Value.l,
              static_cast<LONG>(MSGFLAG_UNSENT | MSGFLAG_FROMME | MSGFLAG_SUBMIT));
}

// Each altered identifier starts as a copy of a good one of 32 bytes and differs in one part, so a
// failure can be traced to that part.
TEST_F(Actions, BadEntryIdentifiersFailCleanly) {
    std::string good = ids_[0];
    std::string flipped_kind = good;
    flipped_kind[21] = 9;
    std::string other_store = good;
    // XOR with a nonzero value changes the byte whatever it was, whereas assigning a fixed value
    // might happen to leave it the same.
    other_store[4] ^= 0x55;
    std::string no_row = good;
    // Replaces the last 8 of the 32 bytes. The explicit length keeps the final zero byte; built as
    // a C string, the replacement would have 7 bytes and the identifier would shrink to 31,
    // testing its length instead.
    no_row.replace(24, 8, std::string("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x00", 8));
    struct Case {
        const char* what;
        ULONG size;
        const char* bytes;
        HRESULT expected;
    };
    // Malformed identifiers give MAPI_E_INVALID_ENTRYID, while well-formed ones that lead to
    // nothing give MAPI_E_NOT_FOUND. A null pointer with a size is a bad argument instead. The
    // "too short" case passes the first 31 bytes of the good identifier, so only its length is
    // wrong. The rows point into the strings above, which must stay unchanged while the loop runs.
    const Case cases[] = {
        {"null with a size", 32, nullptr, MAPI_E_INVALID_PARAMETER},
        {"empty", 0, "", MAPI_E_INVALID_ENTRYID},
        {"too short", 31, good.data(), MAPI_E_INVALID_ENTRYID},
        {"garbage", 11, "hello world", MAPI_E_INVALID_ENTRYID},
        {"unknown kind", 32, flipped_kind.data(), MAPI_E_INVALID_ENTRYID},
        {"store of another file", 32, other_store.data(), MAPI_E_NOT_FOUND},
        {"no such row", 32, no_row.data(), MAPI_E_NOT_FOUND},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> object;
        // Starts at 77 so that the 0 checked below shows that a failing call resets the type.
        ULONG type = 77;
        auto* entry = reinterpret_cast<LPENTRYID>(const_cast<char*>(c.bytes));
        EXPECT_EQ(
            session_->OpenEntry(c.size, entry, nullptr, MAPI_BEST_ACCESS, &type, object.put()),
            c.expected)
            << c.what;
        EXPECT_FALSE(object) << c.what;
        EXPECT_EQ(type, 0u) << c.what;
        // Puts the same identifiers to the store, which must agree with the session. The empty one
        // is left out, since MAPI lets an empty identifier given to a store stand for its root
        // folder.
        if (c.size) {
            EXPECT_EQ(store_->OpenEntry(c.size, entry, nullptr, MAPI_MODIFY, nullptr, object.put()),
                      c.expected)
                << c.what;
        }
    }
    ComPtr<IUnknown> object;
    // The next three calls use the same good identifier, so only the flag or the requested
    // interface can cause the first two to fail. The last one asks for the interface that fits a
    // message and succeeds.
    EXPECT_EQ(session_->OpenEntry(32, reinterpret_cast<LPENTRYID>(good.data()), nullptr, 0x8000,
                                  nullptr, object.put()),
              MAPI_E_UNKNOWN_FLAGS);
    EXPECT_EQ(session_->OpenEntry(32, reinterpret_cast<LPENTRYID>(good.data()), &IID_IMAPIFolder, 0,
                                  nullptr, object.put()),
              MAPI_E_INTERFACE_NOT_SUPPORTED);
    EXPECT_EQ(session_->OpenEntry(32, reinterpret_cast<LPENTRYID>(good.data()), &IID_IMessage, 0,
                                  nullptr, object.put()),
              S_OK);
}

TEST_F(Actions, FolderActionsRefuseBadArguments) {
    ComPtr<IMAPIFolder> sent = folder(PR_IPM_SENTMAIL_ENTRYID);
    List list({ids_[0]});
    EXPECT_EQ(inbox_->CopyMessages(nullptr, nullptr, sent.get(), 0, nullptr, 0),
              MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(inbox_->CopyMessages(list.get(), nullptr, nullptr, 0, nullptr, 0),
              MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(inbox_->CopyMessages(list.get(), nullptr, sent.get(), 0, nullptr, 0x10),
              MAPI_E_UNKNOWN_FLAGS);
    EXPECT_EQ(inbox_->DeleteMessages(nullptr, 0, nullptr, 0), MAPI_E_INVALID_PARAMETER);
    // Claims two entries but has no array, so it must be refused before an entry is read.
    ENTRYLIST broken{2, nullptr};
    EXPECT_EQ(inbox_->DeleteMessages(&broken, 0, nullptr, 0), MAPI_E_INVALID_PARAMETER);
    // None of the refused calls may have had a partial effect: the inbox keeps its three messages
    // and the target folder stays empty.
    EXPECT_EQ(subjects(inbox_.get()).size(), 3u);
    EXPECT_TRUE(subjects(sent.get()).empty());
}

TEST_F(Actions, RecipientsAndAttachmentsListInOrder) {
    ComPtr<IMessage> message = open_message(ids_[0]);
    SPropValue first[2] = {{PR_RECIPIENT_TYPE, 0, {}}, {PR_EMAIL_ADDRESS_W, 0, {}}};
    first[0].Value.l = MAPI_TO;
    first[1].Value.lpszW = const_cast<LPWSTR>(u"to@example.org");
    SPropValue second[2] = {{PR_RECIPIENT_TYPE, 0, {}}, {PR_EMAIL_ADDRESS_W, 0, {}}};
    second[0].Value.l = MAPI_BCC;
    second[1].Value.lpszW = const_cast<LPWSTR>(u"bcc@example.org");
    ADRLIST one{1, {{0, 2, first}}};
    // A list of no entries is valid: adding it succeeds and changes nothing.
    ADRLIST empty{0, {{0, 0, nullptr}}};
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, &one), S_OK);
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, &empty), S_OK);
    // Reuses the same list for the second recipient. Only the pointer changes, as both arrays hold
    // two values and the entry's count stays right.
    one.aEntries[0].rgPropVals = second;
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, &one), S_OK);
    EXPECT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, &one), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(message->ModifyRecipients(MODRECIP_ADD, nullptr), MAPI_E_INVALID_PARAMETER);

    ComPtr<IMAPITable> recipients;
    ASSERT_EQ(message->GetRecipientTable(0, recipients.put()), S_OK);
    auto rows =
        walk(recipients.get(),
             {PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W}, buffers_);
    // Two rows show that the empty list, the unsupported removal and the null list added or
    // removed nothing.
    ASSERT_EQ(rows.size(), 2u);
    // No display name was given, so its column holds an error value in place of text. The row
    // keeps all the requested columns, and the later ones stay at their positions.
    EXPECT_EQ(rows[0][0].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(text(rows[0][1]), u"to@example.org");
    EXPECT_EQ(rows[1][2].Value.l, static_cast<LONG>(MAPI_BCC));

    for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"}) {
        ComPtr<IAttach> attach;
        ASSERT_EQ(message->CreateAttach(nullptr, 0, nullptr, attach.put()), S_OK);
        SPropValue file{PR_ATTACH_FILENAME_W, 0, {}};
        file.Value.lpszW = const_cast<LPWSTR>(name);
        ASSERT_EQ(attach->SetProps(1, &file, nullptr), S_OK);
    }
    ComPtr<IMAPITable> attachments;
    ASSERT_EQ(message->GetAttachmentTable(0, attachments.put()), S_OK);
    ULONG count = 0;
    ASSERT_EQ(attachments->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 3u);
    auto files =
        walk(attachments.get(), {PR_ATTACH_NUM, PR_ATTACH_FILENAME_W, PR_ATTACH_SIZE}, buffers_);
    ASSERT_EQ(files.size(), 3u);
    // Attachments are numbered from 0 in the order they were created. Their size was never set, so
    // that column holds an error value.
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(files[i][0].Value.l, static_cast<LONG>(i));
        EXPECT_EQ(files[i][2].Value.err, MAPI_E_NOT_FOUND);
    }
    EXPECT_EQ(text(files[2][1]), u"c.txt");
    ComPtr<IAttach> missing;
    // With three attachments the numbers run from 0 to 2, so 3 is the first one not in use.
    EXPECT_EQ(message->OpenAttach(3, nullptr, 0, missing.put()), MAPI_E_NOT_FOUND);
    EXPECT_EQ(prop(message.get(), PR_HASATTACH).Value.b, 1);
}

// A recipient's properties damaged in the file (by another program, or a
// hostile file) make its table's read fail; nothing is read past them.
TEST_F(Actions, DamagedRecipientPropertiesAreRefused) {
    ComPtr<IMessage> message = open_message(ids_[0]);
    SPropValue address{PR_EMAIL_ADDRESS_W, 0, {}};
    address.Value.lpszW = const_cast<LPWSTR>(u"to@example.org");
    ADRLIST one{1, {{0, 1, &address}}};
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, &one), S_OK);

    // A separate connection changes the file while the message is still open. The update has no
    // WHERE clause, as the one recipient added above is the only row it needs to reach.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &other), SQLITE_OK);
    // The text's count says 64 KB, where 30 bytes follow.
    EXPECT_EQ(sqlite3_exec(other, "UPDATE recipients SET props = x'1f000330ffff0000' || props",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);

    ComPtr<IMAPITable> recipients;
    // Getting the table still succeeds; the damage is reported once rows are read, and the caller
    // is then left with no row set to free.
    ASSERT_EQ(message->GetRecipientTable(0, recipients.put()), S_OK);
    LPSRowSet rows = nullptr;
    EXPECT_EQ(recipients->QueryRows(1, 0, &rows), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(rows, nullptr);
}

// A message's recipients are read as one range of properties when their ids
// are a run, and one by one when another message's recipients came between.
TEST_F(Actions, RecipientsListWhetherTheirIdsAreOneRunOrNot) {
    // An address per recipient; empty: a recipient with no properties.
    using Recipients = std::vector<std::u16string>;
    // Adds one recipient per address in a single call. An ASSERT that fails in here leaves only
    // the lambda, and the test goes on after it.
    auto add = [&](const std::string& id, const Recipients& addresses) {
        // Sized once before the loop, because the list's entries keep pointers to the elements and
        // growing the vector would move them.
        std::vector<SPropValue> values(addresses.size());
        // An ADRLIST holds as many entries as its count says.
        std::vector<char> room(CbNewADRLIST(static_cast<ULONG>(addresses.size())));
        auto* list = reinterpret_cast<ADRLIST*>(room.data());
        list->cEntries = static_cast<ULONG>(addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i) {
            values[i] = SPropValue{PR_EMAIL_ADDRESS_W, 0, {}};
            values[i].Value.lpszW = const_cast<LPWSTR>(addresses[i].c_str());
            // An empty address gives an entry with a count of 0 and a null array, which is how a
            // recipient without properties is made.
            const ULONG count = addresses[i].empty() ? 0 : 1;
            list->aEntries[i] = ADRENTRY{0, count, count ? &values[i] : nullptr};
        }
        ASSERT_EQ(open_message(id)->ModifyRecipients(MODRECIP_ADD, list), S_OK);
    };
    // The order of these calls sets up the cases. If ids count up from 1 as recipients are added,
    // message 0 gets 1, 3, 4 and 5, message 1 gets 2, and message 2 gets 6, 7 and 8. Regrouping
    // the calls by message would turn message 0's ids into a run and lose the interleaved case.
    add(ids_[0], {u"a1@example.org"});
    add(ids_[1], {u"b1@example.org"});
    add(ids_[0], {u"a2@example.org", u"", u"a3@example.org"});
    add(ids_[2], {u"c1@example.org", u"", u"c2@example.org"});

    const struct {
        size_t message;
        Recipients listed;
    } cases[] = {
        {0, {u"a1@example.org", u"a2@example.org", u"", u"a3@example.org"}},  // ids interleaved
        {1, {u"b1@example.org"}},
        {2, {u"c1@example.org", u"", u"c2@example.org"}},  // a run, one without properties
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ComPtr<IMAPITable> table;
        // The message pointer is a temporary released at the end of this statement, so the table
        // has to work without the caller holding the message.
        ASSERT_EQ(open_message(ids_[c.message])->GetRecipientTable(0, table.put()), S_OK);
        Recipients listed;
        // A recipient without properties must still yield a row. Its address column is an error
        // value, recorded as an empty string to match the expected lists.
        for (const auto& row : walk(table.get(), {PR_EMAIL_ADDRESS_W}, buffers_))
            listed.push_back(PROP_TYPE(row[0].ulPropTag) == PT_ERROR ? u"" : text(row[0]));
        EXPECT_EQ(listed, c.listed);
    }
}

}  // namespace
}  // namespace mapi_test
