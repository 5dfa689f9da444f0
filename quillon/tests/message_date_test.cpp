// "Date": the delivery time in the user's time zone, as the user's locale
// writes a short date and a time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/testing/scoped_env.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

// In a POSIX zone string the offset counts hours west of UTC, so EST5 is UTC-5 and CET-1 is UTC+1.
// Summer time adds an hour, here from the second Sunday in March to the first in November.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(MessageDate, ReadsInTheUsersLocaleAndTimeZone) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* delivered;  // UTC
        std::u16string date;
    };
    // The second and fourth rows cross midnight, so the date must shift with the time: 03:00 UTC
    // less 5 hours is 22:00 on the day before, and 23:30 UTC plus 1 hour is 00:30 in the new year.
    // The May rows fall in summer time, 4 hours behind and 2 ahead. The last row has seconds other
    // than 0.
    const Case cases[] = {
        {"en_US.UTF-8", kUsEastern, "2002-05-17T09:30:00Z", u"05/17/2002 05:30:00 AM"},
        {"en_US.UTF-8", kUsEastern, "2003-01-01T03:00:00Z", u"12/31/2002 10:00:00 PM"},
        {"de_DE.UTF-8", kCentralEurope, "2002-05-17T09:30:00Z", u"17.05.2002 11:30:00"},
        {"de_DE.UTF-8", kCentralEurope, "2002-12-31T23:30:00Z", u"01.01.2003 00:30:00"},
        {"en_US.UTF-8", "UTC0", "2002-05-17T09:30:05Z", u"05/17/2002 09:30:05 AM"},
    };
    Json inbox = Json::array();
    for (const Case& c : cases) inbox.push_back(mail_message({{tags::kDeliveryTime, c.delivered}}));
    // Comes after the five dated messages, so it is found at position 6.
    inbox.push_back(mail_message({{tags::kSubject, "no delivery time"}}));
    ce::testing::TempDir dir;
    const std::string store = build_store(dir, mail_fixture(inbox));

    ce::testing::ScopedEnv locales("LOCPATH", CE_TEST_LOCALES);
    LoggedOn on(store);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.locale) + ", " + c.zone + ", " + c.delivered);
        ce::testing::ScopedEnv locale("LC_ALL", c.locale);
        ce::testing::ScopedEnv zone("TZ", c.zone);
        // Positions count from 1, so the message of cases[i] is at i + 1.
        ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(i + 1)), 1);
        EXPECT_EQ(on.q.GetFieldValue(u"Date").text, c.date);
    }
    ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(std::size(cases) + 1)), 1);
    // A missing delivery time still gives a text, but an empty one.
    const Text missing = on.q.GetFieldValue(u"Date");
    EXPECT_TRUE(missing.given);
    EXPECT_EQ(missing.text, u"");
}

// The time zone and the locale are read when the field is, not when the
// message was loaded.
TEST(MessageDate, FollowsAChangeOfZoneWithoutANewLoad) {
    ce::testing::TempDir dir;
    const std::string store = build_store(
        dir,
        mail_fixture(Json::array({mail_message({{tags::kDeliveryTime, "2002-05-17T09:30:00Z"}})})));
    ce::testing::ScopedEnv locales("LOCPATH", CE_TEST_LOCALES);
    ce::testing::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    LoggedOn on(store);
    {
        ce::testing::ScopedEnv zone("TZ", kCentralEurope);
        EXPECT_EQ(on.q.GetFieldValue(u"Date").text, u"17.05.2002 11:30:00");
    }
    ce::testing::ScopedEnv zone("TZ", kUsEastern);
    // No message was chosen again since the first reading. Only the hour changes, from UTC+2 to
    // UTC-4, while the German date form stays because LC_ALL is still set.
    EXPECT_EQ(on.q.GetFieldValue(u"Date").text, u"17.05.2002 05:30:00");
}

}  // namespace
}  // namespace quillon_test
