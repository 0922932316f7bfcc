/*
 * Checks the logging macros from the call to the stored line. The macros in this file write to the
 * logger named LoggerTest, whose level each test sets, and a memory appender collects what passes.
 */
#include "platform/VLLogger.h"

#include <gtest/gtest.h>

VL_LOGGER(LoggerTest)

namespace {

struct LoggerFixture : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    void SetUp() override { VLLogger::addAppender(memory); }
    void TearDown() override
    {
        VLLogger::removeAppender(memory);
        // Loggers are found by name and outlive a test, so the level is cleared for the next one.
        VLLogger::loggerNamed(QStringLiteral("LoggerTest")).clearLevel();
    }
};

} // namespace

TEST_F(LoggerFixture, LineLayoutAndLevels)
{
    VLLogger::loggerNamed(QStringLiteral("LoggerTest")).setLevel(VLLogLevel::Info);
    VLLogDebug(QStringLiteral("hidden"));
    // The %1 and %@ must come out as they went in, so the message is not treated as a format.
    VLLogInfo(QStringLiteral("shown %1 %@"));
    ASSERT_EQ(memory->lines().size(), 1);
    const QString line = memory->lines().first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("INFO - "))) << qPrintable(line);
    EXPECT_TRUE(line.contains(QStringLiteral("ms (LoggerTest.cpp:"))) << qPrintable(line);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" - shown %1 %@"))) << qPrintable(line);
}

TEST_F(LoggerFixture, DebugTextIsNotBuiltWhenDisabled)
{
    VLLogger::loggerNamed(QStringLiteral("LoggerTest")).setLevel(VLLogLevel::Warn);
    int built = 0;
    auto text = [&] {
        ++built;
        return QStringLiteral("expensive");
    };
    // The macro must check the level before it evaluates its argument.
    VLLogDebug(text());
    EXPECT_EQ(built, 0);
    VLLogError(text());
    EXPECT_EQ(built, 1);
}

TEST_F(LoggerFixture, AppenderThresholdAndLevelNames)
{
    // The logger lets everything through here, so only the appender's own threshold can stop the
    // warning.
    memory->setThreshold(VLLogLevel::Error);
    VLLogger::loggerNamed(QStringLiteral("LoggerTest")).setLevel(VLLogLevel::All);
    VLLogWarn(QStringLiteral("below threshold"));
    VLLogFatal(QStringLiteral("fatal"));
    EXPECT_EQ(memory->messages(), QStringList{QStringLiteral("fatal")});

    EXPECT_EQ(VLLogLevelFromString(QStringLiteral("warn"), VLLogLevel::Off), VLLogLevel::Warn);
    // A number is accepted as well as a name, and the second argument is returned for unknown
    // text.
    EXPECT_EQ(VLLogLevelFromString(QStringLiteral("40"), VLLogLevel::Off), VLLogLevel::Error);
    EXPECT_EQ(VLLogLevelFromString(QStringLiteral("bogus"), VLLogLevel::Error), VLLogLevel::Error);
}
