/*
 * Checks what exceptions, errors, stack traces and untranslated strings report about themselves,
 * each through values built on the spot.
 */
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLStackTrace.h"

#include <gtest/gtest.h>

TEST(VLExceptionTest, CarriesNameReasonAndStack)
{
    try {
        VLException::raise(QStringLiteral("PolygonArgError"), QStringLiteral("bad polygon"));
        // Reached only if raise returns instead of throwing.
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("PolygonArgError"));
        EXPECT_EQ(e.reason(), QStringLiteral("bad polygon"));
        EXPECT_STREQ(e.what(), "PolygonArgError: bad polygon");
        EXPECT_FALSE(e.callStackSymbols().isEmpty());
    }
}

TEST(VLErrorTest, DescriptionFallsBackToDomainAndCode)
{
    const VLError none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(bool(none));

    const VLError loading(QStringLiteral("VLFileLoading"), 1, QStringLiteral("Not valid XML"));
    EXPECT_TRUE(bool(loading));
    EXPECT_EQ(loading.localizedDescription(), QStringLiteral("Not valid XML"));

    // Without a description the text is made from the domain and code. Only those two parts are
    // checked, so the wording around them may change.
    const VLError bare(QStringLiteral("File Error"), 24);
    EXPECT_TRUE(bare.localizedDescription().contains(QStringLiteral("File Error")));
    EXPECT_TRUE(bare.localizedDescription().contains(QStringLiteral("24")));
    EXPECT_FALSE(bare == loading);
}

TEST(VLStackTraceTest, NamesTheCaller)
{
    const QString trace = VLStackTrace::currentStackTrace();
    // GoogleTest builds the test's class name from the suite name, so this function's own frame
    // contains it.
    EXPECT_TRUE(trace.contains(QStringLiteral("VLStackTraceTest"))) << qPrintable(trace);
}

TEST(VLLocalizedStringTest, UntranslatedTextComesBackUnchanged)
{
    // Both a plain literal and a QString are accepted.
    EXPECT_EQ(VLLocalizedString("Subtopic"), QStringLiteral("Subtopic"));
    EXPECT_EQ(VLLocalizedString(QStringLiteral("Created using Vellumar")), QStringLiteral("Created using Vellumar"));
}
