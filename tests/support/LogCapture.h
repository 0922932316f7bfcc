#pragma once

#include "platform/VLLogger.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace vltest {

// A fixture that captures what the loggers write while a test runs.
struct LogCapture : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> log = std::make_shared<VLMemoryAppender>();

    void SetUp() override { VLLogger::addAppender(log); }
    void TearDown() override { VLLogger::removeAppender(log); }

    // Whether a line with exactly this message was written, and how often.
    bool logged(const QString &message) const { return log->messages().contains(message); }
    int count(const QString &message) const { return int(log->messages().count(message)); }
};

} // namespace vltest
