/*
 * Gives the shape tests a live map document with a root view model, helpers to reach its shape and
 * parts, and a counter for change events. The fixture builds from the document up to the view
 * model and takes it all down in reverse, because the shape maker is set for the whole class of
 * view models and not for one test. Child view models and image resources are made on request and
 * handed to the test, which prepares its child view models for removal before it ends.
 */
#pragma once

#include "model/MapDocumentFixture.h"

#include "foundation/VLKVONotification.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLMTopicShapeRectangle.h"
#include "shapes/VLMTopicShapeRoundedRectangle.h"
#include "shapes/VLVPartsArrays.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "styles/VLDTheme.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPainterPath>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
// GoogleTest finds these overloads by the namespace of the argument's type, so they stay outside
// shapetest, beside the Qt classes.
inline void PrintTo(const QSizeF &size, std::ostream *os)
{
    *os << "(" << size.width() << " x " << size.height() << ")";
}
inline void PrintTo(const QPointF &point, std::ostream *os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QRectF &rect, std::ostream *os)
{
    *os << "(" << rect.x() << ", " << rect.y() << " " << rect.width() << " x " << rect.height() << ")";
}

namespace shapetest {

// An image resource of that size, registered with the document's store.
inline std::shared_ptr<VLDResource> registeredImage(VLPersistentDocument &document, int width, int height)
{
    // Counts through the whole test program, so two images of the same size still differ in hash
    // and URL. The first call with width 40 hashes "1x40" and is named picture1.png; the pixels
    // don't enter the hash.
    static int serial = 0;
    auto resource = VLDResource::initWithDocument(&document);
    const QByteArray seed = QByteArray::number(++serial) + "x" + QByteArray::number(width);
    resource->setContentHash(QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex()));
    resource->setUrl(QStringLiteral("Images/picture%1.png").arg(serial));
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    resource->setImage(image);
    VLResourceManager::resourceManagerForDocument(&document)->registerResource(resource,
                                                                               VLResourceManager::ImageResourceKind);
    return resource;
}

// A document with its map, view models for the nodes asked for, and the
// shape catalogue installed.  The map's theme holds no styles, so that
// topics show the class defaults (a topic's default shape is "Line").
struct ShapeFixture : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLMTopicNodeViewModel> rootViewModel;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        map->setTheme(VLDTheme::initWithDocument(&document));
        // Drops what the set-up itself recorded, so a test finds only its own actions to undo.
        undo.removeAllActions();
        // Installed before the first view model is made, so that the maker is there when a shape
        // is wanted.
        VLMTopicShapeModelBase::installShapeModelMaker();
        rootViewModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
    }
    void TearDown() override
    {
        rootViewModel->prepareForRemoval();
        rootViewModel.reset();
        // The maker is static and would otherwise stay in force for later tests that don't use
        // this fixture.
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    VLMTopicShapeModelBase *shape() const
    {
        // An unchecked cast: it holds as long as the installed maker builds shapes on this base
        // class. The view model keeps ownership.
        return static_cast<VLMTopicShapeModelBase *>(rootViewModel->topicShapeModel().get());
    }
    std::shared_ptr<VLDTopic> topic() const { return central->topic(); }
    std::shared_ptr<VLDTopicMapView> view() const { return central->view(); }
    template <class T = VLVPartsPlaceholder>
    T *part(int type) const
    {
        // Gives null both when the shape has no such part and when the part is of another class,
        // so callers assert the result first.
        return dynamic_cast<T *>(shape()->partModelForPartType(type).get());
    }
    // A child topic of the central topic with its own view model.
    std::shared_ptr<VLMTopicNodeViewModel> childViewModel(int type = VLDTopicNode::TopicType,
                                                          const QString &title = QStringLiteral("Child"))
    {
        const auto child = central->createChildOfType(type, title);
        // The child gets a bare pointer to the root view model and must not be used after TearDown
        // has reset it.
        const auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(child, rootViewModel.get());
        return viewModel;
    }
};

// Counts the events of one name an object raises.
class EventCounter : public QObject
{
public:
    EventCounter(VLObject *object, const QString &name) : m_object(object), m_name(name)
    {
        object->addObserver(this, name, &EventCounter::raised);
    }
    // Without this the centre would go on calling a counter that no longer exists.
    ~EventCounter() override { VLKVONotificationCenter::defaultCenter()->removeObserver(this); }
    void raised(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
    {
        // A change may also be announced before it happens; skipping that notice counts each
        // change once.
        if (!change.isPrior)
            ++count;
    }
    int count = 0;

private:
    VLObject *m_object;
    QString m_name;
};

} // namespace shapetest
