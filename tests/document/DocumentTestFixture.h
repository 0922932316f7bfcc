#pragma once

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDTopic.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A scratch folder for files, a resource cache of the test's own and
// scripted alerts, all undone after each test.
struct DocumentTestFixture : ::testing::Test
{
    QTemporaryDir work;
    QTemporaryDir cacheBase;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();

    void SetUp() override
    {
        VLAlertPresenter::setSharedPresenter(alerts);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cacheBase.path(),
                                                               VLResourceManager::GlobalResourcesPathKey);
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        VLAlertPresenter::setSharedPresenter(nullptr);
    }
    QString path(const QString &name) const { return QDir(work.path()).filePath(name); }

    // Attaches half a megabyte that does not compress to the topic, so that
    // a package holding it is large enough for a write to fail half-way.
    static void attachIncompressibleFile(VLPersistentDocument *document, VLDTopic *topic, quint32 seed)
    {
        QByteArray noise(512 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(seed);
        generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        auto file = document->resourceManager()->resourceWithData(noise, QStringLiteral("noise.bin"),
                                                                  VLResourceManager::AttachmentResourceKind);
        ASSERT_TRUE(file);
        auto attachment = VLDAttachment::initWithDocument(document);
        attachment->setResource(file);
        topic->addAttachment(attachment);
    }
};
