#pragma once

// The interactive grid canvas with a resource cache and resource folder of
// the test's own, so that images are made through the document's store as
// they are in use.

#include "InteractionTestSupport.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLUserDefaults.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace canvastest {

struct ImageCanvasFixture : InteractionFixture
{
    QTemporaryDir cache;
    QTemporaryDir resources;
    VLResourceManager *manager = nullptr;

    void SetUp() override
    {
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
        InteractionFixture::SetUp();
        manager = VLResourceManager::resourceManagerForDocument(&document);
        manager->setResourceFolder(resources.path());
    }
    void TearDown() override
    {
        InteractionFixture::TearDown();
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
    }

    static QByteArray pngOf(int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    // An image of the document, made by its store from PNG bytes.
    std::shared_ptr<VLDResource> picture(int width, int height, QColor colour = QColor(30, 120, 200))
    {
        return manager->findOrCreateImageResourceFromInfo(
            {{VLResourceManager::ImageDataKey, pngOf(width, height, colour)}});
    }
};

} // namespace canvastest
