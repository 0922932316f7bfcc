/*
 * Builds the shape model of a topic and keeps its geometry and its parts in step with the topic,
 * the node and the view it observes. A change reaches a handler, which refreshes the affected
 * parts and calls notifyModelChanged; that drops the geometry, and the next reader on the model's
 * own thread computes it again through calculateGeometry, with the outline drawn by the subclass.
 * Geometry is shared between threads under one recursive lock, and other threads read what was
 * last computed. Observation starts at the node and follows it to whichever view, topic and layout
 * style it has at the time.
 */
#include "shapes/VLMTopicShapeModelBase.h"

#include "foundation/VLKVOKeyForwarder.h"

#include "foundation/VLKVONotification.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDAttachment.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationRelay.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicConnectorModel.h"
#include "shapes/VLMTopicShapeArrowLeft.h"
#include "shapes/VLMTopicShapeArrowRight.h"
#include "shapes/VLMTopicShapeBoundary.h"
#include "shapes/VLMTopicShapeChamferedRectangle.h"
#include "shapes/VLMTopicShapeCloud.h"
#include "shapes/VLMTopicShapeCustom.h"
#include "shapes/VLMTopicShapeFlexiline.h"
#include "shapes/VLMTopicShapeLine.h"
#include "shapes/VLMTopicShapeOval.h"
#include "shapes/VLMTopicShapeParallelogramLeft.h"
#include "shapes/VLMTopicShapeParallelogramRight.h"
#include "shapes/VLMTopicShapeRectangle.h"
#include "shapes/VLMTopicShapeRoundedRectangle.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVRichTextModel.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDSubStyleMade.h"

#include <QFontMetricsF>
#include <QScopeGuard>
#include <QThread>

#include <atomic>

#include <cmath>

VL_LOGGER(VLMTopicShapeModelBase)

const QString VLPartRenderInvalid = QStringLiteral("VLPartRenderInvalid");
const QString VLPartBeingRemoved = QStringLiteral("VLPartBeingRemoved");
const QString VLTopicShapeChanging = QStringLiteral("VLTopicShapeChanging");
// Posted by setUpdateImmediately with the node's map as the object, as is its decrementing
// counterpart below; each call posts exactly one of the two.
const QString VLIncrementImmediateUpdateCount = QStringLiteral("VLIncrementImmediateUpdateCount");
const QString VLDecrementImmediateUpdateCount = QStringLiteral("VLDecrementImmediateUpdateCount");

const QString VLMTopicShapeModelBase::NotesIdentifier = QStringLiteral("A_NOTES_IDENTIFIER");
const QString VLMTopicShapeModelBase::HyperlinksIdentifier = QStringLiteral("B_HYPERLINKS_IDENTIFIER");
const QString VLMTopicShapeModelBase::AttachmentsIdentifier = QStringLiteral("C_ATTACHMENTS_IDENTIFIER");
const QString VLMTopicShapeModelBase::ScreenwriterIdentifier = QStringLiteral("D_SCREENWRITER_SCRIPT_IDENTIFIER");

namespace {

// For keys whose value is itself observed. The initial delivery starts watching the object already
// there, and the prior one lets the model leave the old object before the new one takes its place.
constexpr quint64 kShapeInitialPrior = VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior;

// The widest of the task panel's labels in the bold user font of 10 points,
// plus 2; the same for every topic, so measured once.
double shapeModelTaskPrefixWidth()
{
    // The labels are measured in their localized form, so the longest translation decides the
    // width. Initialization of a function's static runs once even when several threads arrive
    // together.
    static const double width = [] {
        QFont font = VLTextStorage::userFont();
        font.setPointSizeF(10.0);
        font.setBold(true);
        const QFontMetricsF metrics(font);
        double widest = 0;
        for (const char *label : {"D:", "S:", "E:", "R:"})
            widest = qMax(widest, metrics.horizontalAdvance(VLLocalizedString(label)));
        return widest + 2.0;
    }();
    return width;
}

} // namespace

// Leaves the model without a controller or parts. The rest of the setup is in initWithController,
// because it calls virtual methods that reach a subclass only once the object is fully
// constructed.
VLMTopicShapeModelBase::VLMTopicShapeModelBase(bool contentAlignedToBottom)
    : m_isContentAlignedToBottom(contentAlignedToBottom)
{
}

// Ends observation first, so that no handler runs while the parts are being taken down. The parts
// are shared pointers and may outlive the model, so each one has to stop observing here.
VLMTopicShapeModelBase::~VLMTopicShapeModelBase()
{
    stopObserving();
    if (const auto text = std::dynamic_pointer_cast<VLVRichTextModel>(m_partsDictionary.value(VLVPartType::Text))) {
        // The text part points back at its shape model. Clearing that pointer keeps a text part
        // still held elsewhere from reaching a destroyed model.
        text->setShapeModel(nullptr);
        text->stopObserving();
        // Taken out of the dictionary so that the loop below does not stop it a second time.
        m_partsDictionary.remove(VLVPartType::Text);
    }
    for (const PartPtr &part : std::as_const(m_partsDictionary))
        part->stopObserving();
    invalidateModel();
}

// Second half of construction, called once the object is complete: calculateGeometry ends in the
// subclass's generateTopicPath, which from a base constructor would be the version that raises.
void VLMTopicShapeModelBase::initWithController(VLMTopicNodeViewModel *controller)
{
    m_taskPrefixWidth = shapeModelTaskPrefixWidth();
    m_controller = controller;
    // Made before the parts, so that the title's size is heard through it
    // (see observePartSize).
    m_keys = VLKVOKeyForwarder::forObserver(this);
    // Creating the parts and the initial deliveries set off by startObserving both report changes.
    // While suspended these are noted instead of announced, so listeners do not hear from a
    // half-built model.
    suspendChangeEvent();
    checkAndCreateParts();
    calculateGeometry();
    startObserving();
    resumeChangeEvent();
}

// Null until initWithController has set the controller, and whenever the controller has no node;
// the methods below that need the node test for this.
VLDTopicNode *VLMTopicShapeModelBase::topicNode() const
{
    return m_controller ? m_controller->topicNode() : nullptr;
}

std::shared_ptr<VLDTopic> VLMTopicShapeModelBase::topic() const
{
    VLDTopicNode *node = topicNode();
    return node ? node->topic() : nullptr;
}

// The unchecked cast relies on the Text slot holding nothing but a VLVRichTextModel. An empty slot
// gives a null pointer, which callers have to test.
VLVRichTextModel *VLMTopicShapeModelBase::textPart() const
{
    return static_cast<VLVRichTextModel *>(m_partsDictionary.value(VLVPartType::Text).get());
}

// The model may compute on the thread its QObject belongs to. The same answer decides in
// polygons() and hitTestPolygons() whether the caller gets the stored polygons or copies, so
// moving the object to another thread moves both rights with it.
bool VLMTopicShapeModelBase::mayCompute() const
{
    return QThread::currentThread() == thread();
}

// --- Subclass contract ---------------------------------------------------------------------------

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeModelBase::generateTopicPath()
{
    // An override is expected to set the outline path and the shape rectangle and to return the
    // polygons used for hit testing. It may read mainContentRect(), which calculateGeometry fills
    // before calling it.
    VLException::raise(QStringLiteral("InvalidTopicShapeModel"),
                       QStringLiteral("This method must be overridden in subclasses."));
}

QPointF VLMTopicShapeModelBase::connectionPointForLayoutAtLocation(int)
{
    VLException::raise(QStringLiteral("InvalidTopicShapeModel"),
                       QStringLiteral("This method must be overridden in subclasses."));
}

// By default a connector meets the shape where layout measures it, so a subclass overrides this
// only when the two differ, as the line does for ids 1 and 3. Ids 0 to 4 are passed on; any other
// is logged and gives the origin.
QPointF VLMTopicShapeModelBase::connectionPointForConnectionAtLocation(int connectionId)
{
    // Ids come from saved documents too: one the shapes do not know must not
    // throw on the layout thread.
    if (connectionId < 0 || connectionId > 4) {
        VLLogWarn(QStringLiteral("Don't understand connection point location %1").arg(connectionId));
        return QPointF();
    }
    return connectionPointForLayoutAtLocation(connectionId);
}

// The anchor is a fraction of the shape's size. For a child it comes from the parent view's
// settings for that child, for a node without a parent from its own view's settings; if a link in
// that chain is missing, the result is (0, 0).
QPointF VLMTopicShapeModelBase::anchorPoint()
{
    VLDTopicNode *node = topicNode();
    if (!node)
        return QPointF();
    const auto parent = node->parent();
    const auto view = parent ? parent->view() : node->view();
    if (!view)
        return QPointF();
    const auto settings = parent ? view->effectiveAxisLayoutSettingsForChild(node) : view->axisLayoutSettings();
    return settings ? settings->anchorPoint() : QPointF();
}

// Scales the anchor fraction to the hit-test rectangle. With the anchor (0.5, 1) and a rectangle
// at (0, 0) of 100 by 40 the result is (50, 40). The rectangle is read as it stands, without
// asking for a new calculation.
QPointF VLMTopicShapeModelBase::anchorPointVector()
{
    // Fetched before the lock is taken, so the views and their settings are not queried while
    // other threads wait for the geometry.
    const QPointF anchor = anchorPoint();
    std::lock_guard guard(m_lock);
    return QPointF(anchor.x() * m_hitTestRect.width() + m_hitTestRect.x(),
                   anchor.y() * m_hitTestRect.height() + m_hitTestRect.y());
}

void VLMTopicShapeModelBase::setShapeRect(const QRectF &rect)
{
    std::lock_guard guard(m_lock);
    m_shapeRect = rect;
    renewGeometryStamp();
}

// Storing a path, even an empty one, is what makes the geometry count as current, since
// isGeometryCurrent tests just for its presence.
void VLMTopicShapeModelBase::setTopicBezierPath(const QPainterPath &path)
{
    std::lock_guard guard(m_lock);
    m_topicBezierPath = path;
    renewGeometryStamp();
}

// Makes the model for a shape type and initializes it before handing it out. The type numbers are
// the ones the styles carry, so an existing case must keep its number. An unknown type gives null,
// without a model having been initialized.
std::shared_ptr<VLMTopicShapeModelBase> VLMTopicShapeModelBase::shapeModelForType(VLMTopicNodeViewModel &viewModel,
                                                                                  int shapeType)
{
    std::shared_ptr<VLMTopicShapeModelBase> shape;
    VLDTopicNode *node = viewModel.topicNode();
    // A boundary node gets the boundary shape whatever type was asked for; shapeType is not looked
    // at.
    if (node && node->isBoundary()) {
        shape = std::make_shared<VLMTopicShapeBoundary>();
    } else {
        switch (shapeType) {
        case 1:
            shape = std::make_shared<VLMTopicShapeRectangle>();
            break;
        case 2:
            shape = std::make_shared<VLMTopicShapeLine>();
            break;
        case 3:
            shape = std::make_shared<VLMTopicShapeFlexiline>();
            break;
        case 4:
            shape = std::make_shared<VLMTopicShapeOval>();
            break;
        case 5:
            shape = std::make_shared<VLMTopicShapeCloud>();
            break;
        case 6:
            shape = std::make_shared<VLMTopicShapeParallelogramLeft>();
            break;
        case 7:
            shape = std::make_shared<VLMTopicShapeParallelogramRight>();
            break;
        case 8:
            shape = std::make_shared<VLMTopicShapeRoundedRectangle>();
            break;
        case 9:
            shape = std::make_shared<VLMTopicShapeChamferedRectangle>();
            break;
        case 10:
            shape = std::make_shared<VLMTopicShapeArrowLeft>();
            break;
        case 11:
            shape = std::make_shared<VLMTopicShapeArrowRight>();
            break;
        case 12:
            shape = std::make_shared<VLMTopicShapeCustom>();
            break;
        default:
            return nullptr;
        }
    }
    // Done after make_shared has finished, when virtual calls reach the chosen subclass. The model
    // keeps the address of viewModel, so the view model has to outlive its use here.
    shape->initWithController(&viewModel);
    return shape;
}

void VLMTopicShapeModelBase::installShapeModelMaker()
{
    // The layout makes the connectors between topics through the same layer.
    VLMTopicConnectorModel::installConnectorMaker();
    // The callback captures nothing, so it remains valid for as long as the view model class keeps
    // it.
    VLMTopicNodeViewModel::setShapeModelMaker(
        [](VLMTopicNodeViewModel &viewModel, int shapeType) -> VLMTopicNodeViewModel::ShapeModelPtr {
            return shapeModelForType(viewModel, shapeType);
        });
}

// Ids run clockwise from the top: 0 top, 1 right, 2 bottom, 3 left, and 4 is the centre. For a
// rectangle at (10, 20) of 100 by 40, id 0 gives (60, 20) and id 1 gives (110, 40). A rectangle
// with an infinite or NaN value gives the origin, so such values do not spread into the layout.
QPointF VLMTopicShapeModelBase::rectMidpointForConnection(const QRectF &r, int connectionId)
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return QPointF();
    switch (connectionId) {
    case 0:
        return QPointF(r.center().x(), r.top());
    case 1:
        return QPointF(r.right(), r.center().y());
    case 2:
        return QPointF(r.center().x(), r.bottom());
    case 3:
        return QPointF(r.left(), r.center().y());
    case 4:
        return r.center();
    default:
        // Ids come from saved documents too: logged, never thrown on the
        // layout thread.
        VLLogWarn(QStringLiteral("Don't understand connection point location %1").arg(connectionId));
        return QPointF();
    }
}

// Anchor indices start at the left, unlike connection ids, which start at the top: 0 left, 1 top,
// 2 right, 3 bottom, 4 centre. The two numberings must not be mixed. QPointF compares
// approximately, so tiny rounding differences still match; any other anchor gives -1, which
// anchorVectorForIndex turns into the origin.
int VLMTopicShapeModelBase::anchorPointIndex(QPointF anchor)
{
    if (anchor == QPointF(0, 0.5))
        return 0;
    if (anchor == QPointF(0.5, 0))
        return 1;
    if (anchor == QPointF(1, 0.5))
        return 2;
    if (anchor == QPointF(0.5, 1))
        return 3;
    if (anchor == QPointF(0.5, 0.5))
        return 4;
    VLLogWarn(QStringLiteral("Don't know how to process anchor point %1, %2")
                  .arg(anchor.x(), 0, 'f', 6)
                  .arg(anchor.y(), 0, 'f', 6));
    return -1;
}

// Splits one corner amount into two lengths. The first takes up to half the smaller side, the
// second takes what is left, up to half the width. For 100 by 40, an amount of 30 gives 20 and 10,
// while 80 gives 20 and 50, the last 10 being dropped.
void VLMTopicShapeModelBase::splitCornerAmount(double amount, double width, double height, double *c1, double *c2)
{
    const double halfSmaller = qMin(width / 2, height / 2);
    const double rest = qMax(0.0, amount - halfSmaller);
    *c1 = qMin(amount - rest, height / 2);
    *c2 = qMin(rest, width / 2);
}

// The same split carried out in single precision throughout, so its results can differ in the last
// digits from those of the double version; the argument types decide which one is called.
void VLMTopicShapeModelBase::splitCornerAmount(float amount, float width, float height, float *c1, float *c2)
{
    const float halfSmaller = std::min(width / 2, height / 2);
    const float rest = std::max(0.0f, amount - halfSmaller);
    *c1 = std::min(amount - rest, height / 2);
    *c2 = std::min(rest, width / 2);
}

// Any NaN or infinity fails the test, as does an empty or negative size. Subclasses ask this
// before they draw and fall back to emptyOutlineForRect.
bool VLMTopicShapeModelBase::isDrawableRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
           && std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

// Gives an undrawable shape a current geometry: an empty path, a shape rectangle of no size and no
// polygons. The position is kept where it is finite, each coordinate on its own, so a rectangle at
// (NaN, 12) ends up at (0, 12).
QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeModelBase::emptyOutlineForRect(const QRectF &rect)
{
    const QPointF origin(std::isfinite(rect.x()) ? rect.x() : 0.0, std::isfinite(rect.y()) ? rect.y() : 0.0);
    setShapeRect(QRectF(origin, QSizeF(0, 0)));
    setTopicBezierPath(QPainterPath());
    return {};
}

// For outlines made of straight edges: the same points serve as the drawn path and as the polygon
// for hit testing, so the two cannot drift apart. The shape rectangle is taken as given and not
// derived from the points.
QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeModelBase::polygonOutline(const std::vector<QPointF> &points,
                                                                                 const QRectF &shapeRect)
{
    QPainterPath path;
    // Reads the first point unconditionally, so the list must not be empty.
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    setTopicBezierPath(path);
    setShapeRect(shapeRect);
    return {VLPolygon::polygonWithPoints(points)};
}

// Picks the point that belongs to an index from anchorPointIndex. The caller supplies the five
// points, so a shape with slanted or curved sides can pass places on its real outline.
QPointF VLMTopicShapeModelBase::anchorVectorForIndex(int anchor, QPointF left, QPointF top, QPointF right,
                                                     QPointF bottom, QPointF centre)
{
    switch (anchor) {
    case 0:
        return left;
    case 1:
        return top;
    case 2:
        return right;
    case 3:
        return bottom;
    case 4:
        return centre;
    default:
        return QPointF();
    }
}

QVariant VLMTopicShapeModelBase::shapeStyleValue(const QString &key) const
{
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    return view ? view->getStylePropertyForKeyPath(QStringLiteral("shapeStyle.") + key) : QVariant();
}

// Looks up the record without creating one. Null means there is no node or no view, or that the
// view has not made its shape style record yet.
std::shared_ptr<VLObject> VLMTopicShapeModelBase::observedShapeStyleRecord()
{
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    return view ? view->existingSubStyleForKey(QStringLiteral("shapeStyle")) : nullptr;
}

// Stores a geometry that was worked out elsewhere, in one step under the lock, so a reader on
// another thread sees either the old set or the new one. Having a path marks it as current, and
// readers then use it without running calculateGeometry until the model is invalidated.
void VLMTopicShapeModelBase::storeComputedGeometry(const QPainterPath &path, const QList<PolygonPtr> &hitTestPolygons,
                                                   const QRectF &shapeRect, const QRectF &mainContentRect,
                                                   const QRectF &visualRect)
{
    std::lock_guard guard(m_lock);
    renewGeometryStamp();
    m_topicBezierPath = path;
    setHitTestPolygons(hitTestPolygons);
    // The same list serves both purposes here; polygons of outside parts are not added, unlike in
    // calculateGeometry.
    m_polygons = hitTestPolygons;
    m_shapeRect = shapeRect;
    m_mainContentRect = mainContentRect;
    m_visualRect = visualRect;
}

// --- Geometry ---------------------------------------------------------------------------------------

bool VLMTopicShapeModelBase::isGeometryCurrent() const
{
    std::lock_guard guard(m_lock);
    return m_topicBezierPath.has_value();
}

// Drops just the path, which is the sign of a current geometry. Rectangles and polygons keep their
// last values, and those are what another thread goes on reading until the model's own thread has
// computed again.
void VLMTopicShapeModelBase::invalidateModel()
{
    std::lock_guard guard(m_lock);
    m_topicBezierPath.reset();
    renewGeometryStamp();
}

// Called with m_lock held, which protects m_geometryStamp. The counter is shared by all models, so
// a stamp is not repeated between two of them, and a cache keyed by it cannot confuse one shape
// with another. Relaxed order is enough because the number need only be unique.
void VLMTopicShapeModelBase::renewGeometryStamp()
{
    static std::atomic<quint64> lastStamp{0};
    m_geometryStamp = lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The geometry is brought up to date before the stamp is read, since computing renews it. A caller
// that finds the stamp it saw earlier knows that no outline, rectangle or polygon was set in
// between; setTopicPosition does not change it.
quint64 VLMTopicShapeModelBase::geometryStamp()
{
    const auto guard = lockedGeometry();
    return m_geometryStamp;
}

// Computes everything that depends on the parts: arranges them, measures the content, lets the
// subclass draw around it and then collects the polygons. Nothing happens while the geometry is
// current, so a change has to go through invalidateModel to have an effect.
void VLMTopicShapeModelBase::calculateGeometry()
{
    // Off the model's thread the geometry last computed stands: parts and
    // text are never laid out from two threads.
    if (!mayCompute() || isGeometryCurrent())
        return;
    std::lock_guard guard(m_lock);
    // The subclass reads the rectangles while it draws its outline: they are
    // the ones being computed.
    if (m_calculatingGeometry)
        return;
    m_calculatingGeometry = true;
    // Runs on every way out, including an exception from generateTopicPath; otherwise the flag
    // would stay set and block later calculations. It is declared after the lock guard and
    // therefore runs while the lock is still held.
    const auto done = qScopeGuard([this] {
        m_calculatingGeometry = false;
        renewGeometryStamp();
    });
    arrangeParts();
    // Has to be set before generateTopicPath, whose override reads it through mainContentRect().
    // That nested read finds no current path, comes back here, is turned away by the flag and
    // returns this value.
    m_mainContentRect = getMainRect();
    // The override usually stores the path, so the geometry already counts as current at this
    // point. Other threads still cannot see the unfinished rest, because the lock is held until
    // the end.
    const QList<PolygonPtr> shapePolygons = generateTopicPath();
    setHitTestPolygons(shapePolygons);
    // Called after the outline's bounds are known and before the frames of the outside parts are
    // read, so a frame it moves is counted at its new place.
    setExpanderPosition();
    m_polygons = shapePolygons + getOutsidePartsPolygons();
    // Covers the outline and the outside parts together, while the hit-test rectangle covers the
    // outline alone.
    m_visualRect = getBoundsForPolygons(m_polygons);
    // A subclass that set no outline still leaves a current geometry.
    if (!m_topicBezierPath)
        m_topicBezierPath = QPainterPath();
}

// Unites the bounds of the polygons, starting from an empty rectangle at the origin, so the result
// takes in the point (0, 0) as well. One polygon from (10, 10) to (50, 30) gives (0, 0) to (50,
// 30). An empty list gives an empty rectangle, and null entries are skipped.
QRectF VLMTopicShapeModelBase::getBoundsForPolygons(const QList<PolygonPtr> &polygons)
{
    QRectF bounds(0, 0, 0, 0);
    for (const PolygonPtr &polygon : polygons) {
        if (!polygon)
            continue;
        const QRectF b = polygon->bounds();
        const double left = qMin(bounds.left(), b.left());
        const double top = qMin(bounds.top(), b.top());
        const double right = qMax(bounds.right(), b.right());
        const double bottom = qMax(bounds.bottom(), b.bottom());
        bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    return bounds;
}

// Keeps the polygons and their bounding rectangle in step. Callers that already hold the lock may
// call it, since the mutex is recursive.
void VLMTopicShapeModelBase::setHitTestPolygons(const QList<PolygonPtr> &polygons)
{
    std::lock_guard guard(m_lock);
    m_hitTestPolygons = polygons;
    m_hitTestRect = getBoundsForPolygons(polygons);
    renewGeometryStamp();
}

namespace {

// Polygons keep caches they fill on use, so another thread gets copies of
// its own (their bounds were computed with the geometry).
QList<VLMTopicShapeModelBase::PolygonPtr> shapeModelPolygonsFor(const QList<VLMTopicShapeModelBase::PolygonPtr> &list,
                                                                bool ownThread)
{
    if (ownThread)
        return list;
    QList<VLMTopicShapeModelBase::PolygonPtr> copies;
    copies.reserve(list.size());
    for (const auto &polygon : list) {
        auto copy = polygon->copy();
        // Set by hand so that the flag put on the expander's polygon also reaches readers on other
        // threads.
        copy->setIgnoredForBaselineOffset(polygon->ignoredForBaselineOffset());
        copies.append(copy);
    }
    return copies;
}

} // namespace

// Returns with the lock held, and the caller keeps it while it copies out a value. On the model's
// own thread the geometry is computed first if needed; on another thread the result may be the one
// from before the last change, or the initial values if nothing was ever computed.
std::unique_lock<std::recursive_mutex> VLMTopicShapeModelBase::lockedGeometry()
{
    // Current geometry (the common case, on any thread) is read under the
    // one lock, without asking for the thread or locking twice.
    std::unique_lock guard(m_lock);
    if (m_topicBezierPath.has_value())
        return guard;
    // Let go before calculateGeometry, which first decides whether this thread may compute and
    // then takes the lock itself. When this is a nested read during a calculation, the outer hold
    // remains, so no other thread gets in between.
    guard.unlock();
    calculateGeometry();
    guard.lock();
    return guard;
}

// The outline together with the outside parts, whereas hitTestPolygons() returns the outline
// alone. On the model's thread these are the stored polygons themselves, so altering one alters
// the model.
QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeModelBase::polygons()
{
    const auto guard = lockedGeometry();
    return shapeModelPolygonsFor(m_polygons, mayCompute());
}

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeModelBase::hitTestPolygons()
{
    const auto guard = lockedGeometry();
    return shapeModelPolygonsFor(m_hitTestPolygons, mayCompute());
}

QRectF VLMTopicShapeModelBase::visualRect()
{
    const auto guard = lockedGeometry();
    return m_visualRect;
}

QRectF VLMTopicShapeModelBase::hitTestRect()
{
    const auto guard = lockedGeometry();
    return m_hitTestRect;
}

QRectF VLMTopicShapeModelBase::mainContentRect()
{
    const auto guard = lockedGeometry();
    return m_mainContentRect;
}

QRectF VLMTopicShapeModelBase::shapeRect()
{
    const auto guard = lockedGeometry();
    return m_shapeRect;
}

// The middle of the content, which can differ from the middle of shapeRect() where a shape extends
// further on one side than on the other.
QPointF VLMTopicShapeModelBase::center()
{
    return mainContentRect().center();
}

// Holds the lock across the calculation, which the recursive mutex allows. Another thread that
// asks after an invalidation gets an empty path, because the old one was dropped and it may not
// compute a new one.
QPainterPath VLMTopicShapeModelBase::topicBezierPath()
{
    std::lock_guard guard(m_lock);
    calculateGeometry();
    return m_topicBezierPath.value_or(QPainterPath());
}

QPointF VLMTopicShapeModelBase::topicPosition()
{
    const auto guard = lockedGeometry();
    return m_topicPosition;
}

// The position is kept apart from the computed geometry: setting it neither invalidates the
// outline nor renews the stamp, so moving a topic causes no new calculation.
void VLMTopicShapeModelBase::setTopicPosition(QPointF position)
{
    std::lock_guard guard(m_lock);
    m_topicPosition = position;
}

namespace {

QVariant shapeModelStyleValue(VLDTopicNode *node, const QString &keyPath)
{
    const auto view = node ? node->view() : nullptr;
    return view ? view->getStylePropertyForKeyPath(keyPath) : QVariant();
}

} // namespace

// Where the mirrored image below the shape goes. A stroke reaches half its width beyond the
// outline, so the rectangle grows by that first. For a shape at (0, 0) of 100 by 40, a stroke of 2
// and an offset of 5, it becomes (-1, -1) of 102 by 42 and then moves down 47 to (-1, 46).
QRectF VLMTopicShapeModelBase::calculatedRectForReflection()
{
    QRectF rect = shapeRect();
    VLDTopicNode *node = topicNode();
    if (shapeModelStyleValue(node, QStringLiteral("lineStyle.drawsStroke")).toBool()) {
        const double half = shapeModelStyleValue(node, QStringLiteral("lineStyle.strokeWidth")).toFloat() / 2.0;
        rect.adjust(-half, -half, half, half);
    }
    // Uses the height after widening; with the plain shape height the reflection would overlap the
    // lower stroke.
    rect.translate(0, rect.height()
                          + shapeModelStyleValue(node, QStringLiteral("effectStyle.reflectionOffset")).toDouble());
    return rect;
}

// One rectangle for each outside part that exists, in the fixed order of the list; types without a
// part are passed over. The frames are read as they are, so the parts must have been arranged
// before.
QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeModelBase::getOutsidePartsPolygons()
{
    QList<PolygonPtr> result;
    for (const int type : {14, 16, 13, 17, 18, 15}) {
        const PartPtr part = m_partsDictionary.value(type);
        if (!part)
            continue;
        PolygonPtr polygon = VLPolygon::polygonWithRect(part->frame());
        // The mark travels with the polygon, so code that works out a baseline can leave the
        // expander out while the visual bounds still include it.
        if (type == VLVPartType::Expander)
            polygon->setIgnoredForBaselineOffset(true);
        result.append(polygon);
    }
    return result;
}

// Unites the frames of the content parts, adds the margin and rounds outwards. The starting
// rectangle sits at the origin, so a topic whose parts all lie to the right of it still has its
// content begin at 0.
QRectF VLMTopicShapeModelBase::getMainRect()
{
    QRectF rect(0, 0, 0, 0);
    for (const int type : VLVPartsArrays::mainRectParts()) {
        const PartPtr part = m_partsDictionary.value(type);
        if (!part)
            continue;
        const QRectF frame = part->frame();
        rect = QRectF(QPointF(qMin(rect.left(), frame.left()), qMin(rect.top(), frame.top())),
                      QPointF(qMax(rect.right(), frame.right()), qMax(rect.bottom(), frame.bottom())));
    }
    // Just the right and bottom margins are added at this point; the left and top edges stay where
    // the frames put them.
    rect.setWidth(rect.width() + m_margin.right());
    rect.setHeight(rect.height() + m_margin.bottom());
    // Whole units, then whole device pixels (one unit is one pixel off screen).
    const double left = std::floor(rect.left());
    // Edges are rounded rather than sizes: left and top down, right and bottom up, so that no part
    // is cut off. Edges at -0.4 and 99.2 become -1 and 100, a width of 101, where rounding up the
    // width of 99.6 would give 100.
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

// The result is an id for rectMidpointForConnection: orientation 0 leads to the right side, 1 to
// the left, 2 to the top and 3 to the bottom. An unknown orientation falls back to the top.
int VLMTopicShapeModelBase::getConnectionIDFromLayoutOrientation(int orientation)
{
    switch (orientation) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 0;
    case 3:
        return 2;
    default:
        return 0;
    }
}

// --- Change events -----------------------------------------------------------------------------------

void VLMTopicShapeModelBase::suspendChangeEvent()
{
    // Each suspension needs one resumeChangeEvent or cancelChangeEvent. The count lets them nest,
    // and events are announced again once it is back at zero.
    std::lock_guard guard(m_lock);
    ++m_suspendChangeEvent;
    m_isChangedDuringSuspend = false;
}

qint64 VLMTopicShapeModelBase::suspendChangeEventCount() const
{
    std::lock_guard guard(m_lock);
    return m_suspendChangeEvent;
}

void VLMTopicShapeModelBase::resumeChangeEvent()
{
    // Copied out under the lock and acted on after it is released, so listeners are not called
    // with the lock held. If an outer suspension is still in force, notifyModelChanged records the
    // change again for the outer resume.
    bool changed = false;
    {
        std::lock_guard guard(m_lock);
        if (m_suspendChangeEvent == 0)
            VLException::raise(QStringLiteral("NotSuspended"),
                               QStringLiteral("Trying to resume change event tracking for internal layout when it "
                                              "wasn't suspended."));
        --m_suspendChangeEvent;
        changed = m_isChangedDuringSuspend;
    }
    if (changed)
        notifyModelChanged();
}

// Ends a suspension without announcing what happened during it. The geometry was invalidated all
// the same, so the next reader still sees the new state; it is the event that is dropped.
void VLMTopicShapeModelBase::cancelChangeEvent()
{
    std::lock_guard guard(m_lock);
    if (m_suspendChangeEvent == 0)
        VLException::raise(QStringLiteral("NotSuspended"),
                           QStringLiteral("Trying to resume change event tracking for internal layout when it "
                                          "wasn't suspended."));
    --m_suspendChangeEvent;
    m_isChangedDuringSuspend = false;
}

void VLMTopicShapeModelBase::notifyModelChanged()
{
    // Done even while suspended: holding back the event must not let a reader get outdated
    // geometry.
    invalidateModel();
    {
        std::lock_guard guard(m_lock);
        if (m_suspendChangeEvent > 0) {
            m_isChangedDuringSuspend = true;
            return;
        }
        // Cleared before the event is raised, so a change made by a listener is recorded afresh.
        m_isChangedDuringSuspend = false;
    }
    raiseWindowsStyleEventWithName(VLShapeModelChangedEvent);
    invalidateRender();
    VLDTopicNode *node = topicNode();
    VLUndoManager *undo = node ? node->undoManager() : nullptr;
    // The rest concerns undo and redo, where the restored values may also apply to topics below
    // that inherit from this one.
    if (!undo || !(undo->isUndoing() || undo->isRedoing()))
        return;
    if (!shapeModelStyleValue(node, QStringLiteral("shapeStyle.childrenInheritValues")).toBool())
        return;
    const auto descendants = node->getDescendantTopicNodesMatchingPredicate(
        [](VLDTopicNode *n) { return n->isDefaultTopicType(); }, false, true, true);
    for (const auto &descendant : descendants) {
        // The controller is known to exist here, because the node was obtained through it. A
        // descendant without a view model or a shape has nothing to refresh and is skipped.
        VLMTopicNodeViewModel *viewModel = m_controller->topicNodeViewModelForTopicNode(descendant.get());
        if (auto *shape =
                viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr)
            shape->notifyModelChanged();
    }
}

// --- Accessors and rendering -------------------------------------------------------------------------

void VLMTopicShapeModelBase::setUpdateImmediately(bool updateImmediately)
{
    // The value is not compared with the earlier one: setting true twice posts two increments, so
    // callers have to balance their calls.
    m_updateImmediately = updateImmediately;
    VLDTopicNode *node = topicNode();
    const auto map = node ? node->derivedMap() : nullptr;
    VLNotificationCenter::defaultCenter().postNotificationName(
        updateImmediately ? VLIncrementImmediateUpdateCount : VLDecrementImmediateUpdateCount, map.get());
}

// Asks for one part to be drawn again without touching the geometry. The part itself is added to
// the user info if it exists, so a listener must be ready for the number alone, for instance after
// the part has gone.
void VLMTopicShapeModelBase::partRenderInvalid(int partType)
{
    if (!m_controller)
        return;
    QVariantMap userInfo{{QStringLiteral("partNumber"), partType}};
    if (const PartPtr part = m_partsDictionary.value(partType))
        userInfo.insert(QStringLiteral("partModel"), VLObject::variantFromObject(part.get()));
    VLNotificationCenter::defaultCenter().postNotificationName(VLPartRenderInvalid, m_controller, userInfo);
}

// Goes through the controller and is not held back by suspendChangeEvent, unlike the model's own
// change event.
void VLMTopicShapeModelBase::invalidateRender()
{
    if (m_controller)
        m_controller->raiseWindowsStyleEventWithName(QStringLiteral("RenderInvalid"));
}

// Text is the one part refreshed this way; a call for another type does nothing.
void VLMTopicShapeModelBase::refreshPart(int partType)
{
    if (partType != VLVPartType::Text)
        return;
    if (VLVRichTextModel *text = textPart())
        text->invalidate();
}

void VLMTopicShapeModelBase::refreshTextColors()
{
    if (VLVRichTextModel *text = textPart())
        text->refreshColors();
}

// An unknown type is logged and then looked up like the rest, so an absent part and an unknown
// type both give null to the caller.
VLMTopicShapeModelBase::PartPtr VLMTopicShapeModelBase::partModelForPartType(int partType) const
{
    if (!VLVPartType::isValid(partType))
        VLLogWarn(QStringLiteral("Unknown part type %1").arg(partType));
    return m_partsDictionary.value(partType);
}

// The local shared pointer keeps the part alive until the end, so it can still be announced and
// unsubscribed. The announcement comes before the removal, while listeners can still find the part
// in the model.
void VLMTopicShapeModelBase::removePart(int partType)
{
    const PartPtr part = m_partsDictionary.value(partType);
    if (!part)
        return;
    if (m_controller)
        VLNotificationCenter::defaultCenter().postNotificationName(
            VLPartBeingRemoved, m_controller,
            {{QStringLiteral("part"), VLObject::variantFromObject(part.get())},
             {QStringLiteral("partType"), partType}});
    // Before the part leaves the dictionary, so that a part held elsewhere no longer invalidates a
    // model it has left.
    stopObservingPartSize(part);
    m_partsDictionary.remove(partType);
    notifyModelChanged();
}

void VLMTopicShapeModelBase::sizeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                   const QVariant &)
{
    notifyModelChanged();
}

// --- Observation ------------------------------------------------------------------------------------

// A key registered on an observed object, with its handler and options.
struct VLMTopicShapeModelBase::ObservedKey
{
    // Also the name used to take the registration back, so it has to match what addKeys
    // registered; for a group it is the path of the whole group.
    QString key;
    // Not owned. The target may call it as long as the registration stands, so it must point to
    // something that lives at least that long.
    const VLKVOForwardedHandler *handler;
    quint64 options;
};

namespace {

using ShapeHandler = VLKVOForwardedMethod<VLMTopicShapeModelBase>;

// The view has made one of its sub-style records: the children layout record
// is looked for again (one watched already stays as it is).
class ShapeModelSubStyleMadeHandler final : public VLKVOForwardedHandler
{
public:
    void invoke(QObject *observer, const QString &keyPath, VLObject *object,
                const VLKeyValueChange &change) const override
    {
        // The cast holds because the forwarder is made with forObserver(this) by a shape model.
        // Repeated announcements do no harm, since a record already watched is not registered
        // again.
        if (!change.isPrior)
            static_cast<VLMTopicShapeModelBase *>(observer)->observedChildrenLayoutStyleChangedForKeyPath(
                keyPath, object, change, QVariant());
    }
};

// The handlers of the node's, the view's, the children layout style's and the
// topic's keys, made once.
struct ShapeModelHandlers
{
    using M = VLMTopicShapeModelBase;
    ShapeHandler nodeProperty{&M::topicNodePropertyChangedForKeyPath};
    ShapeHandler willBeRemoved{&M::topicNodeWillBeRemovedForKeyPath};
    ShapeHandler view{&M::viewChangedForKeyPath};
    ShapeHandler topic{&M::topicChangedForKeyPath};
    ShapeHandler childrenLayoutStyle{&M::observedChildrenLayoutStyleChangedForKeyPath};
    ShapeHandler shapeStyle{&M::observedShapeStyleChangedForKeyPath};
    ShapeHandler selectedPlugin{&M::selectedPluginChangedForKeyPath};
    ShapeModelSubStyleMadeHandler subStyleMade;
    ShapeHandler layoutStyle{&M::layoutStyleChangedForKeyPath};
    ShapeHandler adornments{&M::adornmentsChangedForKeyPath};
    ShapeHandler image{&M::imageChangedForKeyPath};
    ShapeHandler taskInfo{&M::taskInfoChangedForKeyPath};
    ShapeHandler checkboxVisible{&M::checkboxVisibleChangedForKeyPath};
    ShapeHandler checkboxState{&M::checkboxStateChangedForKeyPath};
    ShapeHandler attachments{&M::attachmentsChangedForKeyPath};
    ShapeHandler hyperlinks{&M::hyperlinksChangedForKeyPath};
    ShapeHandler notes{&M::notesChangedForKeyPath};
    ShapeHandler screenwriter{&M::screenwriterScriptChangedForKeyPath};
    ShapeHandler partSize{&M::sizeChangedForKeyPath};
};

const ShapeModelHandlers &shapeModelHandlers()
{
    // Models that go away late, while the program is ending, can still refer to these handlers.
    static const ShapeModelHandlers *handlers = new ShapeModelHandlers; // never destroyed
    return *handlers;
}

using ShapeModelKey = VLMTopicShapeModelBase::ObservedKey;

// The keys of a list that share their options, registered together (one
// record on the target for each set of options instead of one per key).
// Made once per list; the groups are never destroyed.
QList<ShapeModelKey> groupedByOptions(const QList<ShapeModelKey> &keys)
{
    QList<quint64> options;
    for (const ShapeModelKey &each : keys) {
        if (!options.contains(each.options))
            options.append(each.options);
    }
    QList<ShapeModelKey> groups;
    for (const quint64 shared : options) {
        QList<VLKVOForwardedKeys::Key> members;
        for (const ShapeModelKey &each : keys) {
            if (each.options == shared)
                members.append({each.key, each.handler});
        }
        // Not freed, since registrations on many objects refer to it by address. That is
        // affordable because each list is built once, and it is the reason not to call this
        // function for each model.
        const auto *group = new VLKVOForwardedKeys(members);
        groups.append({group->path(), group, shared});
    }
    return groups;
}

// Declared ahead because stopObserving removes these keys, while the lists are defined next to the
// code that starts watching them.
const QList<ShapeModelKey> &shapeModelLayoutStyleKeys();
const QList<ShapeModelKey> &shapeModelTopicKeys();

// The keys that last as long as the observation. The entries for the view and the topic start and
// stop the observation of those objects in turn, so nothing else has to register with them.
const QList<ShapeModelKey> &shapeModelNodeKeys()
{
    // Never destroyed: the groups it names live as long.
    static const QList<ShapeModelKey> *keys = new QList<ShapeModelKey>([] {
        const ShapeModelHandlers &h = shapeModelHandlers();
        return groupedByOptions(
            QList<ShapeModelKey>{{QStringLiteral("isSelected"), &h.nodeProperty, 0},
                                 {QStringLiteral("outlineNumber"), &h.nodeProperty, VLKeyValueObservingOptionInitial},
                                 {VLTopicNodeWillBeRemoved, &h.willBeRemoved, 0},
                                 {QStringLiteral("view"), &h.view, kShapeInitialPrior},
                                 {QStringLiteral("topic"), &h.topic, kShapeInitialPrior}});
    }());
    return *keys;
}

const QList<ShapeModelKey> &shapeModelViewKeys()
{
    // Never destroyed: the groups it names live as long.
    static const QList<ShapeModelKey> *keys = new QList<ShapeModelKey>([] {
        const ShapeModelHandlers &h = shapeModelHandlers();
        return groupedByOptions(
            QList<ShapeModelKey>{{QStringLiteral("childrenLayoutStyle"), &h.childrenLayoutStyle, kShapeInitialPrior},
                                 {QStringLiteral("shapeStyle"), &h.shapeStyle, kShapeInitialPrior},
                                 {QStringLiteral("selectedPluginIndicator"), &h.selectedPlugin, 0},
                                 {VLDSubStyleMadeKey, &h.subStyleMade, 0}});
    }());
    return *keys;
}

} // namespace

// Every topic's shape model watches its title's size: that one part is
// heard through the forwarder while there is one (a record on the part);
// any other part, or the title once the forwarder ended, through a
// subscription of the observation centre.
void VLMTopicShapeModelBase::observePartSize(const PartPtr &part)
{
    // The slot is held by a weak pointer, so it becomes free by itself when the part is destroyed
    // and the next part can use it.
    if (m_keys && m_sizeKeyedPart.expired()) {
        m_keys->addObserver(part.get(), VLPartSizeChangedEvent, shapeModelHandlers().partSize);
        m_sizeKeyedPart = part;
        return;
    }
    part->addObserver(this, VLPartSizeChangedEvent, &VLMTopicShapeModelBase::sizeChangedForKeyPath);
}

void VLMTopicShapeModelBase::stopObservingPartSize(const PartPtr &part)
{
    // Leaves by the same route the part came in: the forwarder for the part in the slot, the
    // direct subscription for others. The test for an expired slot keeps an empty one from being
    // taken for a match.
    if (!m_sizeKeyedPart.expired() && m_sizeKeyedPart.lock() == part) {
        m_sizeKeyedPart.reset();
        if (m_keys)
            m_keys->removeObserver(part.get(), VLPartSizeChangedEvent);
        return;
    }
    part->removeObserver(this, VLPartSizeChangedEvent, &VLMTopicShapeModelBase::sizeChangedForKeyPath);
}

// Uses m_keys without testing it; callers make sure that it is set. Keys with the initial option
// can call their handler before this returns, so state the handler reads must be in place
// beforehand.
void VLMTopicShapeModelBase::addKeys(VLObject *target, const QList<ShapeModelKey> &keys)
{
    for (const ShapeModelKey &each : keys)
        m_keys->addObserver(target, each.key, *each.handler, each.options);
}

// Takes the forwarder as an argument because stopObserving has already cleared m_keys when it gets
// here.
void VLMTopicShapeModelBase::removeKeys(VLKVOKeyForwarder &forwarder, VLObject *target,
                                        const QList<ShapeModelKey> &keys)
{
    for (const ShapeModelKey &each : keys)
        forwarder.removeObserver(target, each.key);
}

// Registers for the notifications and then for the node's keys; the initial deliveries of those go
// on to the view and the topic. A second call while observing, or one without a node, does
// nothing.
void VLMTopicShapeModelBase::startObserving()
{
    VLDTopicNode *node = topicNode();
    if (m_observing || !node)
        return;
    // Shared with every other topic's shape model (see VLNotificationRelay).
    VLNotificationRelay::addObserver<&VLMTopicShapeModelBase::isExpandedChanged>(this, VLTopicNodeIsExpandedChanged,
                                                                                 node->derivedMap().get());
    // Registered without a sender, so it arrives for resources of other topics too;
    // resourceInfoChanged sorts out the ones assigned here.
    VLNotificationRelay::addObserver<&VLMTopicShapeModelBase::resourceInfoChanged>(
        this, VLDTaskResource::InfoChangedNotification);
    VLNotificationRelay::addObserver<&VLMTopicShapeModelBase::attachmentDisplayNameChanged>(
        this, VLDAttachment::DisplayNameChangedNotification);
    // Normally there since initWithController; made again when observation restarts after a
    // stopObserving, which clears it.
    if (!m_keys)
        m_keys = VLKVOKeyForwarder::forObserver(this);
    // Remembered so that stopObserving can unregister from this very node, even if the controller
    // answers with another by then. Being weak, it does not keep the node alive.
    m_observedNode = node->weak_from_this();
    addKeys(node, shapeModelNodeKeys());
    m_observing = true;
}

// Safe to call more than once, which happens when the node's removal has ended observation before
// the destructor does. Notification subscriptions go first, then the keys on each watched object
// that still exists.
void VLMTopicShapeModelBase::stopObserving()
{
    if (!m_observing)
        return;
    VLNotificationRelay::removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    // Cleared at the outset, so that handlers which test m_keys register nothing new while the old
    // keys are being taken down.
    if (const auto keys = std::exchange(m_keys, nullptr)) {
        // Nothing reaches this model from here on, whatever is still being
        // announced.
        keys->end();
        const auto node = std::exchange(m_observedNode, {}).lock();
        const auto sizedPart = std::exchange(m_sizeKeyedPart, {}).lock();
        if (VLKVOKeyForwarder::keysNeedRemoving()) {
            if (sizedPart)
                keys->removeObserver(sizedPart.get(), VLPartSizeChangedEvent);
            if (const auto topic = m_observedTopic.lock())
                removeKeys(*keys, topic.get(), shapeModelTopicKeys());
            if (const auto style = m_observedChildrenLayoutStyle.lock())
                removeKeys(*keys, style.get(), shapeModelLayoutStyleKeys());
            if (const auto view = m_observedView.lock())
                removeKeys(*keys, view.get(), shapeModelViewKeys());
            // A node going away takes its registrations with it.
            if (node)
                removeKeys(*keys, node.get(), shapeModelNodeKeys());
        }
    }
    m_observedView.reset();
    m_observedTopic.reset();
    m_observedChildrenLayoutStyle.reset();
    m_observing = false;
}

void VLMTopicShapeModelBase::topicNodeWillBeRemovedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                              const QVariant &)
{
    stopObserving();
}

// The prior call comes before the value changes and the second one after it, so the old view is
// left before the new one is watched. On registration the initial call goes straight to the start.
void VLMTopicShapeModelBase::viewChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                   const QVariant &)
{
    if (change.isPrior)
        stopObservingView();
    else
        startObservingView();
}

void VLMTopicShapeModelBase::topicChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                    const QVariant &)
{
    if (change.isPrior)
        stopObservingTopic();
    else
        startObservingTopic();
}

void VLMTopicShapeModelBase::startObservingView()
{
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    if (!view || !m_keys)
        return;
    // Set before the keys are added: the initial delivery for the children layout style runs
    // inside addKeys, and its handler finds the view through this member.
    m_observedView = view;
    addKeys(view.get(), shapeModelViewKeys());
}

// Leaves the records below the view before the view itself. The view is taken from m_observedView
// and not from the node, which may already have a new one; if it has been destroyed, there is
// nothing to unregister.
void VLMTopicShapeModelBase::stopObservingView()
{
    stopObservingChildrenLayoutStyle();
    stopObservingShapeStyle();
    const auto view = m_observedView.lock();
    m_observedView.reset();
    if (view && m_keys)
        removeKeys(*m_keys, view.get(), shapeModelViewKeys());
}

void VLMTopicShapeModelBase::observedChildrenLayoutStyleChangedForKeyPath(const QString &, VLObject *,
                                                                          const VLKeyValueChange &change,
                                                                          const QVariant &)
{
    if (change.isPrior)
        stopObservingChildrenLayoutStyle();
    else
        startObservingChildrenLayoutStyle();
}

void VLMTopicShapeModelBase::observedShapeStyleChangedForKeyPath(const QString &, VLObject *,
                                                                 const VLKeyValueChange &change, const QVariant &)
{
    if (change.isPrior)
        stopObservingShapeStyle();
    else
        startObservingShapeStyle();
}

namespace {

// Four properties that decide how the children are placed. None asks for an initial delivery, as
// the geometry is computed from the current values anyway when it is next read.
const QList<ShapeModelKey> &shapeModelLayoutStyleKeys()
{
    // Never destroyed: the groups it names live as long.
    static const QList<ShapeModelKey> *keys = new QList<ShapeModelKey>([] {
        const ShapeHandler *h = &shapeModelHandlers().layoutStyle;
        return groupedByOptions(QList<ShapeModelKey>{{QStringLiteral("layoutAngle"), h, 0},
                                                     {QStringLiteral("childrenOffset"), h, 0},
                                                     {QStringLiteral("layoutMode"), h, 0},
                                                     {QStringLiteral("repelDistance"), h, 0}});
    }());
    return *keys;
}

} // namespace

void VLMTopicShapeModelBase::startObservingChildrenLayoutStyle()
{
    const auto view = m_observedView.lock();
    // The record the view holds, never one made for watching it: a view
    // whose record is still unmade announces when it makes it.
    const auto style = view ? std::dynamic_pointer_cast<VLObject>(
                           std::static_pointer_cast<VLDTopicMapView>(view)->existingSubStyleForKey(
                               QStringLiteral("childrenLayoutStyle")))
                            : nullptr;
    // Never register twice on one record.
    if (!style || !m_keys || m_observedChildrenLayoutStyle.lock() == style)
        return;
    // Reached when the view has replaced its record without the old one having been left; the old
    // one would otherwise go on reporting changes to this model.
    stopObservingChildrenLayoutStyle();
    m_observedChildrenLayoutStyle = style;
    addKeys(style.get(), shapeModelLayoutStyleKeys());
}

void VLMTopicShapeModelBase::stopObservingChildrenLayoutStyle()
{
    const auto style = m_observedChildrenLayoutStyle.lock();
    m_observedChildrenLayoutStyle.reset();
    if (style && m_keys)
        removeKeys(*m_keys, style.get(), shapeModelLayoutStyleKeys());
}

// The expander is refreshed before the change is announced, so that a listener reading the
// geometry straight away meets the new state.
void VLMTopicShapeModelBase::layoutStyleChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                          const QVariant &)
{
    if (change.isPrior)
        return;
    refreshExpander();
    notifyModelChanged();
}

void VLMTopicShapeModelBase::selectedPluginChangedForKeyPath(const QString &, VLObject *,
                                                             const VLKeyValueChange &change, const QVariant &)
{
    if (!change.isPrior)
        refreshSelectedIndicator();
}

namespace {

// Content whose part has to exist from the beginning is registered with the initial option, which
// makes its handler run once on registration. The images and the checkbox state report later
// changes only.
const QList<ShapeModelKey> &shapeModelTopicKeys()
{
    // Never destroyed: the groups it names live as long.
    static const QList<ShapeModelKey> *keys = new QList<ShapeModelKey>([] {
        const ShapeModelHandlers &h = shapeModelHandlers();
        const quint64 initial = VLKeyValueObservingOptionInitial;
        QList<ShapeModelKey> made{{QStringLiteral("adornments"), &h.adornments, initial},
                                  {QStringLiteral("AdornmentsChanged"), &h.adornments, 0}};
        for (const char *key : {"imageLeft", "imageRight", "imageTop", "imageBottom"})
            made.append({QString::fromLatin1(key), &h.image, 0});
        for (const char *key : {"taskPercentComplete", "taskPriority", "taskDuration", "taskDurationUnit", "taskEnd",
                                "taskStart", "taskResourceAssignments"})
            made.append({QString::fromLatin1(key), &h.taskInfo, initial});
        made.append({QStringLiteral("showCheckbox"), &h.checkboxVisible, initial});
        made.append({QStringLiteral("checkedState"), &h.checkboxState, 0});
        made.append({QStringLiteral("automaticCheckbox"), &h.checkboxState, 0});
        made.append({QStringLiteral("attachments"), &h.attachments, initial});
        made.append({QStringLiteral("links"), &h.hyperlinks, initial});
        made.append({QStringLiteral("notesRichTextElement"), &h.notes, initial});
        made.append({QStringLiteral("screenwriterElement"), &h.screenwriter, initial});
        made.append({QStringLiteral("printScreenWriterText"), &h.screenwriter, initial});
        return groupedByOptions(made);
    }());
    return *keys;
}

} // namespace

// Run by the initial delivery of the node's topic key and again whenever the topic is replaced. A
// node without a topic is simply left unwatched until the next change.
void VLMTopicShapeModelBase::startObservingTopic()
{
    const auto topic = this->topic();
    if (!topic || !m_keys)
        return;
    m_observedTopic = topic;
    addKeys(topic.get(), shapeModelTopicKeys());
}

void VLMTopicShapeModelBase::stopObservingTopic()
{
    const auto topic = m_observedTopic.lock();
    m_observedTopic.reset();
    if (topic && m_keys)
        removeKeys(*m_keys, topic.get(), shapeModelTopicKeys());
}

// Selection affects drawing alone, so it asks for a new rendering and keeps the geometry. A new
// outline number can alter the size of its part, and whatever change that reports is announced
// once on resume.
void VLMTopicShapeModelBase::topicNodePropertyChangedForKeyPath(const QString &keyPath, VLObject *,
                                                                const VLKeyValueChange &change, const QVariant &)
{
    if (change.isPrior)
        return;
    suspendChangeEvent();
    if (keyPath == QStringLiteral("isSelected"))
        invalidateRender();
    else if (keyPath == QStringLiteral("outlineNumber"))
        refreshOutlineNumber();
    resumeChangeEvent();
}

// Announces nothing by itself: the event follows on resume only if refreshAdornments reported a
// change. The image and task handlers, by contrast, report one each time.
void VLMTopicShapeModelBase::adornmentsChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                         const QVariant &)
{
    if (change.isPrior)
        return;
    suspendChangeEvent();
    refreshAdornments();
    resumeChangeEvent();
}

void VLMTopicShapeModelBase::imageChangedForKeyPath(const QString &keyPath, VLObject *, const VLKeyValueChange &change,
                                                    const QVariant &)
{
    if (change.isPrior)
        return;
    // Serves the key imageLeft, which has no branch below.
    int type = VLVPartType::ImageLeft;
    if (keyPath == QStringLiteral("imageRight"))
        type = VLVPartType::ImageRight;
    else if (keyPath == QStringLiteral("imageTop"))
        type = VLVPartType::ImageTop;
    else if (keyPath == QStringLiteral("imageBottom"))
        type = VLVPartType::ImageBottom;
    // Refreshing the image may itself report a change; together with the explicit call below this
    // becomes a single event on resume.
    suspendChangeEvent();
    refreshOneImage(type);
    notifyModelChanged();
    // After the refresh, so that the message carries the part now in place. It is posted at once,
    // ahead of the model's change event, which waits for the resume.
    partRenderInvalid(type);
    resumeChangeEvent();
}

void VLMTopicShapeModelBase::taskInfoChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                       const QVariant &)
{
    if (change.isPrior)
        return;
    suspendChangeEvent();
    refreshTaskParts();
    notifyModelChanged();
    resumeChangeEvent();
}

void VLMTopicShapeModelBase::checkboxVisibleChangedForKeyPath(const QString &, VLObject *,
                                                              const VLKeyValueChange &change, const QVariant &)
{
    if (change.isPrior)
        return;
    suspendChangeEvent();
    refreshCheckbox();
    notifyModelChanged();
    resumeChangeEvent();
}

// A tick fits in the same box, so the part is drawn again and the geometry stays as it is.
void VLMTopicShapeModelBase::checkboxStateChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                            const QVariant &)
{
    if (!change.isPrior)
        partRenderInvalid(VLVPartType::Checkbox);
}

// The sender is known only as an object, so its part type is found by comparing addresses. A part
// that has left the dictionary in the meantime is ignored.
void VLMTopicShapeModelBase::imageRenderInvalidForKeyPath(const QString &, VLObject *object, const VLKeyValueChange &,
                                                          const QVariant &)
{
    for (auto it = m_partsDictionary.cbegin(); it != m_partsDictionary.cend(); ++it) {
        if (it.value().get() == object) {
            partRenderInvalid(it.key());
            return;
        }
    }
}

void VLMTopicShapeModelBase::outlineNumberRenderInvalidForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                                  const QVariant &)
{
    partRenderInvalid(VLVPartType::OutlineNumber);
}

// The notification is posted for the whole map and reaches the shape model of every topic in it,
// so each compares the node with its own. Both sides are brought to VLObject pointers first, so
// that the same base address is compared.
void VLMTopicShapeModelBase::isExpandedChanged(const VLNotification &notification)
{
    if (VLObject::objectFromVariant(notification.userInfoValue(QStringLiteral("topicNode")))
        != static_cast<VLObject *>(topicNode()))
        return;
    refreshExpander();
    notifyModelChanged();
}

// Heard for any resource, so the topic's own assignments are searched for the sender. The change
// is announced once after the loop, however many assignments matched, and not at all when the
// resource belongs to other topics.
void VLMTopicShapeModelBase::resourceInfoChanged(const VLNotification &notification)
{
    const auto topic = this->topic();
    if (!topic)
        return;
    bool matched = false;
    for (const auto &resource : topic->taskResourceAssignments()) {
        if (static_cast<QObject *>(resource.get()) == notification.object()) {
            refreshTaskParts();
            matched = true;
        }
    }
    if (matched)
        notifyModelChanged();
}
