#pragma once

#include "document/VLPersistentDocument.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace recordstest {

// A plain document, the log lines written meanwhile, and a resource cache
// and resource folder of the test's own.
struct DocumentFixture : ::testing::Test
{
    std::unique_ptr<VLPersistentDocument> document = std::make_unique<VLPersistentDocument>();
    std::shared_ptr<VLMemoryAppender> log = std::make_shared<VLMemoryAppender>();
    QTemporaryDir cache;
    QTemporaryDir resources;

    void SetUp() override
    {
        VLLogger::addAppender(log);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), QStringLiteral("GlobalResourcesPath"));
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("GlobalResourcesPath"));
        VLLogger::removeAppender(log);
    }

    bool logged(const QString &message) const { return log->messages().contains(message); }
};

} // namespace recordstest

#include "foundation/VLKVONotification.h"
#include "platform/VLNotificationCenter.h"

#include <QObject>
#include <QStringList>

namespace recordstest {

// Records, in order, the change notices of keys of an object ("key") and the
// notifications of names ("!name").
struct EventLog
{
    QObject watcher;
    QStringList events;
    QList<VLObserverToken> tokens;

    void watchKey(VLObject *object, const QString &key)
    {
        object->addObserver(
            &watcher, key,
            [this](const QString &keyPath, VLObject *, const VLKeyValueChange &) { events.append(keyPath); }, 0);
    }
    void watchNotification(const QString &name)
    {
        tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [this](const VLNotification &n) { events.append(QLatin1Char('!') + n.name()); }));
    }
    ~EventLog()
    {
        VLKVONotificationCenter::defaultCenter()->removeObserver(&watcher);
        for (const auto &token : tokens)
            VLNotificationCenter::defaultCenter().removeObserver(token);
    }
};

// The name of the exception the call raises, or "" when it raises none.
template <class F>
QString raisedExceptionName(F &&call, QString *reason = nullptr)
{
    try {
        call();
    } catch (const VLException &exception) {
        if (reason)
            *reason = exception.reason();
        return exception.name();
    }
    return QString();
}

} // namespace recordstest
