#pragma once

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace recordstest {

// A plain document, the log lines written meanwhile, and a resource cache
// and resource folder of the test's own.
struct DocumentFixture : vltest::LogCapture
{
    std::unique_ptr<VLPersistentDocument> document = std::make_unique<VLPersistentDocument>();
    QTemporaryDir cache;
    QTemporaryDir resources;

    void SetUp() override
    {
        LogCapture::SetUp();
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), QStringLiteral("GlobalResourcesPath"));
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("GlobalResourcesPath"));
        LogCapture::TearDown();
    }
};

// The same with the document's resource manager, which keeps its resources
// in the fixture's resource folder.
struct ResourceFixture : DocumentFixture
{
    VLResourceManager *manager = nullptr;

    void SetUp() override
    {
        DocumentFixture::SetUp();
        manager = VLResourceManager::resourceManagerForDocument(document.get());
        manager->setResourceFolder(resources.path());
    }
};

using ElementPtr = std::shared_ptr<VLXMLElement>;

// The element of an XML text; a failed expectation when it does not parse.
inline ElementPtr parse(const QString &xml)
{
    auto element = VLXMLElement::initWithXMLString(xml);
    EXPECT_TRUE(element) << qPrintable(xml);
    return element;
}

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
