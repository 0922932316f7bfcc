#include "layout/VLMLayoutData.h"
#include "layout/VLMSubtreeOutline.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMTopicConnectorProtocol.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

VL_LOGGER(VLMLayoutData)

namespace {

// Set once at start-up, before any snapshot; read on the main thread only.
VLMLayoutData::ConnectorGeometryMaker &layoutDataConnectorGeometryMaker()
{
    static VLMLayoutData::ConnectorGeometryMaker maker;
    return maker;
}

const VLMNodeProtocol::PolygonList &emptyLayoutPolygonList()
{
    static const VLMNodeProtocol::PolygonList empty;
    return empty;
}

// A copy that keeps the flags and owner (a plain copy clears them).
std::shared_ptr<VLPolygon> layoutDataCopyWithFlags(const VLPolygon &polygon)
{
    auto copy = polygon.copy();
    copy->setIgnoredForBaselineOffset(polygon.ignoredForBaselineOffset());
    copy->setIsShadowPolygon(polygon.isShadowPolygon());
    copy->setPolygonOwner(polygon.polygonOwner());
    return copy;
}

bool layoutDataPointIsNaN(QPointF p)
{
    return std::isnan(p.x()) || std::isnan(p.y());
}

// The shadow between the topic's first polygon `f` and an included shape's
// polygon `p` that lies above or below it: the bounds of the crossings of the
// two vertical lines that limit the common x range.  None when the x ranges do
// not overlap.
std::shared_ptr<VLPolygon> layoutDataShadowPolygon(const VLPolygon *f, const VLPolygon *p)
{
    double fMin = 0, fMax = 0, pMin = 0, pMax = 0;
    VLGeometry::projectPolygon(f, QPointF(1, 0), &fMin, &fMax);
    VLGeometry::projectPolygon(p, QPointF(1, 0), &pMin, &pMax);
    if (std::isnan(fMin) || std::isnan(fMax) || std::isnan(pMin) || std::isnan(pMax))
        return nullptr;
    const double start = std::max(fMin, pMin);
    const double end = std::min(fMax, pMax);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QPointF a(nan, nan), b(nan, nan), c(nan, nan), d(nan, nan), unused;
    VLGeometry::convexPolygon(f, QPointF(start, 0), QPointF(start, 1), &a, &unused);
    VLGeometry::convexPolygon(p, QPointF(start, 0), QPointF(start, 1), &b, &unused);
    VLGeometry::convexPolygon(p, QPointF(end, 0), QPointF(end, 1), &c, &unused);
    VLGeometry::convexPolygon(f, QPointF(end, 0), QPointF(end, 1), &d, &unused);
    if (layoutDataPointIsNaN(a) || layoutDataPointIsNaN(b) || layoutDataPointIsNaN(c) || layoutDataPointIsNaN(d))
        return nullptr;
    const double minX = std::min({a.x(), b.x(), c.x(), d.x()});
    const double maxX = std::max({a.x(), b.x(), c.x(), d.x()});
    const double minY = std::min({a.y(), b.y(), c.y(), d.y()});
    const double maxY = std::max({a.y(), b.y(), c.y(), d.y()});
    return VLPolygon::polygonWithRect(QRectF(minX, minY, maxX - minX, maxY - minY));
}

// The shape's connection points for ids 0 to 4; id 5 (any other unit point)
// names no point of a shape and stays at the origin, as the shape would
// answer it (with a warning) if asked.
std::array<QPointF, 6> layoutDataConnectionPointsOf(VLMTopicShapeGeometry &shape)
{
    std::array<QPointF, 6> points{};
    for (int id = 0; id < 5; ++id)
        points[static_cast<size_t>(id)] = shape.connectionPointForConnectionAtLocation(id);
    return points;
}

// `angle` turned by `halfTurns` half turns, one at a time, exactly as the
// view makes its calculated layout angle from its own.
double layoutDataAngleTurnedBy(double angle, int halfTurns)
{
    for (int i = 0; i < halfTurns; ++i)
        angle += 180.0;
    return std::fmod(angle, 360.0);
}

// Exactly the same point (QPointF's == allows for rounding).
bool layoutDataSamePoint(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

// Whether `kept` holds the points of `source` moved by `shift`, exactly as
// translateAllPointsByX would move them.
bool layoutDataSamePoints(const std::vector<QPointF> &kept, const std::vector<QPointF> &source, QPointF shift)
{
    if (kept.size() != source.size())
        return false;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].x() != source[i].x() + shift.x() || kept[i].y() != source[i].y() + shift.y())
            return false;
    }
    return true;
}

} // namespace

// Whether the donor's own outline is what the shape's `polygons` give in the
// anchor frame of `anchorPointVector`: one plain polygon (no flags, no
// shapes drawn with the topic) per non-empty shape polygon, point for point.
bool VLMLayoutData::layoutDataSameOwnOutline(const PolygonList &donorPrimary, const PolygonList &polygons,
                                             QPointF anchorPointVector)
{
    if (donorPrimary.isEmpty())
        return false;
    const QPointF shift(-anchorPointVector.x(), -anchorPointVector.y());
    qsizetype next = 0;
    for (const auto &polygon : polygons) {
        if (!polygon || polygon->numberOfPoints() == 0)
            continue;
        if (next >= donorPrimary.size())
            return false;
        const VLPolygon *kept = donorPrimary.at(next++).get();
        if (!kept || kept->ignoredForBaselineOffset() || kept->isShadowPolygon()
            || !layoutDataSamePoints(kept->elementArray(), polygon->elementArray(), shift))
            return false;
    }
    return next == donorPrimary.size();
}

VLMLayoutData::VLMLayoutData(PrivateTag) {}

quint64 VLMLayoutData::newInvalidationMark()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
VLMLayoutData::~VLMLayoutData() = default;

VLMLayoutData::Ptr VLMLayoutData::create(const QString &objectId, int nodeType)
{
    auto record = std::make_shared<VLMLayoutData>(PrivateTag{});
    record->m_objectId = objectId;
    record->m_nodeType = nodeType;
    return record;
}

VLMLayoutData::Ptr VLMLayoutData::initWithTopicNodeViewModel(VLMTopicNodeViewModel *viewModel,
                                                             ConnectorMakerCache *connectorMakers,
                                                             const VLMLayoutData *ownOutlineDonor)
{
    auto record = std::make_shared<VLMLayoutData>(PrivateTag{});
    if (!viewModel)
        return record;
    const auto *previous = dynamic_cast<const VLMLayoutData *>(viewModel->latestLayoutData().get());
    InputDonor donor;
    if (previous) {
        donor.hasPrevious = true;
        donor.styleInputs = previous->m_styleInputs;
        donor.connectorPolygonMaker = previous->m_connectorPolygonMaker;
        donor.connectorMakerParentAngle = previous->m_connectorMakerParentAngle;
        donor.nodeType = previous->m_nodeType;
        donor.previousAnchorPointVector = previous->m_previousAnchorPointVector;
        donor.visualRectSize = previous->m_visualRect.size();
        donateGeometry(*previous, donor);
    }
    if (ownOutlineDonor) {
        donor.hitTestPoints = ownOutlineDonor->m_hitTestPoints;
        if (ownOutlineDonor->m_viewModel == viewModel && !ownOutlineDonor->m_primaryShared
            && !ownOutlineDonor->m_hasIncludedShapes) {
            donor.primaryContent = ownOutlineDonor->m_primaryContent;
            donor.primaryContentFromGeometryDonor = ownOutlineDonor == previous;
        }
    } else if (previous && previous->m_viewModel == viewModel && !previous->m_hasIncludedShapes) {
        donor.sharedPrimaryContent = previous->m_primaryContent;
    }
    record->readInputsFromViewModel(viewModel, connectorMakers, donor);
    return record;
}

VLMLayoutData::Ptr VLMLayoutData::refreshForNextPass(ConnectorMakerCache *connectorMakers)
{
    VLMTopicNodeViewModel *viewModel = m_viewModel;
    // What the fresh read may take over from the committed values, as a
    // fresh record would take it from this one.
    InputDonor donor;
    donor.hasPrevious = true;
    donor.styleInputs = std::move(m_styleInputs);
    donor.connectorPolygonMaker = std::move(m_connectorPolygonMaker);
    donor.connectorMakerParentAngle = m_connectorMakerParentAngle;
    donor.nodeType = m_nodeType;
    donor.previousAnchorPointVector = m_previousAnchorPointVector;
    donor.visualRectSize = m_visualRect.size();
    donateGeometry(*this, donor);
    donor.hitTestPoints = std::move(m_hitTestPoints);
    if (!m_primaryShared && !m_hasIncludedShapes) {
        donor.primaryContent = std::move(m_primaryContent);
        donor.primaryContentFromGeometryDonor = true;
    }
    const bool latest = m_isLatestOfViewModel;
    const std::shared_ptr<const std::vector<QPointF>> hitTestPoints = donor.hitTestPoints;
    PolygonPtr hitTestPolygon = std::move(m_hitTestPolygon);
    // Back to the state of a record just made, keeping the storage of its
    // lists for the read where no one else holds it (clearing a list shared
    // with the view model would only make an empty one of the same size).
    const auto empty = [](auto &list) {
        if (list.isDetached())
            list.clear();
        else
            list = {};
    };
    empty(m_content);
    m_deferredContent.clear();
    m_contentShared = false;
    m_isLayoutValid = false;
    empty(m_children);
    m_parent = nullptr;
    empty(m_primaryContent);
    m_hitTestPolygon = nullptr;
    m_primaryShared = false;
    empty(m_absolutePolygons);
    m_absolutePolygonsValid = false;
    m_seldom.release();
    m_objectId = VLObjectIdentifier();
    m_nodeType = TopicType;
    m_isInSecondLayoutGroup = false;
    m_layoutMode = 0;
    m_viewChildrenOffset = 20;
    m_repelDistance = 10;
    m_axisSettings = initialAxisSettings();
    m_leftSideAxisSettings = initialLeftSideAxisSettings();
    m_governingSettings = m_axisSettings;
    m_connectionPoints = {};
    m_location = QPointF();
    m_applyBaselineOffset = true;
    m_manualLocation = QPointF();
    m_xOffset = 0;
    m_yOffset = 0;
    m_hasBeenMoved = false;
    m_baselineOffset = 0;
    m_pushedByNodeId = VLObjectIdentifier();
    m_pushedBy = nullptr;
    m_passRecords = nullptr;
    m_previousLayoutAngle = 0;
    m_layoutAngle = 0;
    m_previousChildrenDisplacement = QPointF();
    m_previousChildrenDisplacementLeftSide = QPointF();
    m_previousChildrenHeight = 0;
    m_previousChildrenHeightLeftSide = 0;
    m_anchorPointVector = QPointF();
    m_locationChanged = false;
    m_visualRect = QRectF();
    m_center = QPointF();
    m_absoluteLocation = QPointF();
    m_previousAnchorPointVector = QPointF();
    m_boundary = nullptr;
    m_reEvaluateBoundary = true;
    m_hitTestRect = QRectF();
    m_parentConnectPoint = QPointF();
    m_endPoint = QPointF();
    m_connectorPolygonMaker = nullptr;
    m_connectorMakerParentAngle = std::numeric_limits<double>::quiet_NaN();
    m_viewModel = nullptr;
    m_topicNode = nullptr;
    m_inputGeneration = 0;
    m_sourceView = nullptr;
    m_sourceShape = nullptr;
    m_geometryStamp = 0;
    m_anchorPointReadFor = QPointF();
    m_anchorPointReadForKnown = false;
    m_readLayoutState = nullptr;
    m_readLayoutStateValues = {};
    m_inputLayoutAngle = 0;
    m_hasIncludedShapes = false;
    m_committedLayoutAngle = 0;
    readInputsFromViewModel(viewModel, connectorMakers, donor);
    // The polygon made from the same points serves again.
    if (hitTestPoints && m_hitTestPoints == hitTestPoints)
        m_hitTestPolygon = std::move(hitTestPolygon);
    m_lentToPass = true;
    m_isLatestOfViewModel = latest;
    return shared_from_this();
}

void VLMLayoutData::donateGeometry(const VLMLayoutData &previous, InputDonor &donor)
{
    donateLayoutState(previous, donor);
    if (!previous.m_geometryStamp)
        return;
    donor.geometryStamp = previous.m_geometryStamp;
    donor.geometrySource = previous.m_sourceShape;
    donor.hitTestRect = previous.m_hitTestRect;
    donor.visualRect = previous.m_visualRect;
    donor.center = previous.m_center;
    donor.connectionPoints = previous.m_connectionPoints;
    donor.geometryHitTestPoints = previous.m_hitTestPoints;
    donor.anchorPointVector = previous.m_anchorPointVector;
    donor.anchorPoint = previous.m_anchorPointReadFor;
    donor.anchorPointKnown = previous.m_anchorPointReadForKnown;
}

void VLMLayoutData::donateLayoutState(const VLMLayoutData &previous, InputDonor &donor)
{
    donor.layoutState = previous.m_readLayoutState;
    donor.layoutStateValues = previous.m_readLayoutStateValues;
}

bool VLMLayoutData::canRefreshForNextPass() const
{
    return m_viewModel && !m_lentToPass && m_viewModel->latestLayoutData().get() == this;
}

void VLMLayoutData::readInputsFromViewModel(VLMTopicNodeViewModel *viewModel, ConnectorMakerCache *connectorMakers,
                                            InputDonor &donor)
{
    VLMLayoutData &r = *this;
    if (!viewModel)
        return;
    r.m_viewModel = viewModel;
    r.m_topicNode = viewModel->sharedTopicNode();
    VLDTopicNode *node = r.m_topicNode.get();
    if (!node)
        return;
    r.m_objectId = node->objectIdentifier();
    r.m_nodeType = node->topicNodeType();
    r.m_inputGeneration = viewModel->layoutInputGeneration();
    r.m_sourceShape = viewModel->topicShapeModel().get();
    // Boundaries take their outline from the pass: their geometry is read
    // every time.
    const auto &shape = viewModel->topicShapeModel();
    r.m_geometryStamp = shape && !r.isBoundary() ? shape->geometryStamp() : 0;
    const bool sameGeometry =
        r.m_geometryStamp && donor.geometryStamp == r.m_geometryStamp && donor.geometrySource == r.m_sourceShape;
    r.m_hitTestRect = sameGeometry ? donor.hitTestRect : viewModel->hitTestRect();
    // The anchor point the shape places its anchor point vector by: that of
    // the settings its parent's view places it with (its own view's without
    // a parent).
    QPointF shapeAnchorPoint;
    bool shapeAnchorPointKnown = false;
    if (const auto view = node->view()) {
        const auto parent = node->parent();
        const auto parentView = parent ? parent->view() : nullptr;
        r.m_styleInputs = styleDerivedInputsOf(*view, parentView.get(), donor.styleInputs);
        const StyleDerivedInputs &styleInputs = *r.m_styleInputs;
        r.m_sourceView = view.get();
        r.m_location = view->locationPoint();
        r.m_applyBaselineOffset = styleInputs.applyBaselineOffset;
        r.m_manualLocation = view->manualLocationPoint();
        r.m_hasBeenMoved = view->hasBeenMoved().toBool();
        r.m_baselineOffset = static_cast<float>(view->baselineOffset().toDouble());
        if (const auto pusher = view->pushedByNode())
            r.m_pushedByNodeId = pusher->objectIdentifier();
        const QPointF offset = view->offset();
        r.m_xOffset = offset.x();
        r.m_yOffset = offset.y();
        r.m_layoutAngle = styleInputs.layoutAngle;
        r.m_inputLayoutAngle = r.m_layoutAngle;
        if (auto state = view->childrenLayoutState()) {
            InputDonor::LayoutStateValues &values = r.m_readLayoutStateValues;
            if (state == donor.layoutState) {
                values = donor.layoutStateValues;
            } else {
                values = InputDonor::LayoutStateValues::of(*state);
            }
            r.m_readLayoutState = std::move(state);
            r.m_previousLayoutAngle = values.angle;
            r.m_previousChildrenDisplacement = values.displacement;
            r.m_previousChildrenDisplacementLeftSide = values.displacementLeftSide;
            r.m_previousChildrenHeight = values.height;
            r.m_previousChildrenHeightLeftSide = values.heightLeftSide;
        }
        r.m_isInSecondLayoutGroup = view->isInSecondLayoutGroup();
        r.m_layoutMode = styleInputs.layoutMode;
        r.m_viewChildrenOffset = styleInputs.childrenOffset;
        r.m_repelDistance = styleInputs.repelDistance;
        if (styleInputs.axisSettings)
            r.m_axisSettings = styleInputs.axisSettings;
        if (auto settings = view->leftSideAxisLayoutSettings())
            r.m_leftSideAxisSettings = std::move(settings);
        r.m_governingSettings = r.m_axisSettings;
        shapeAnchorPointKnown = true;
        if (!parent && styleInputs.axisSettings)
            shapeAnchorPoint = styleInputs.axisSettings->anchorPoint();
        if (parentView) {
            if (auto settings = parentView->effectiveAxisLayoutSettingsForChild(node)) {
                shapeAnchorPoint = settings->anchorPoint();
                r.m_governingSettings = std::move(settings);
            }
            if (r.isDefaultTopicType() || r.isCallout()) {
                if (const ConnectorGeometryMaker &maker = layoutDataConnectorGeometryMaker()) {
                    // One maker serves all children of a type under one
                    // parent: it reads only the parent's view.
                    const auto key = std::make_pair(static_cast<const void *>(parentView.get()), r.m_nodeType);
                    const auto found = connectorMakers ? connectorMakers->makers.constFind(key)
                                                       : decltype(ConnectorMakerCache::makers)::const_iterator();
                    if (connectorMakers && found != connectorMakers->makers.cend()) {
                        r.m_connectorPolygonMaker = found->maker;
                        r.m_connectorMakerParentAngle = found->parentLayoutAngle;
                    } else {
                        // The last record's maker serves while what it read
                        // holds: the same style generation and parent axis
                        // settings (one inputs object) and parent angle.
                        double parentAngle = 0;
                        if (connectorMakers && connectorMakers->parentNode == parent.get()) {
                            // The parent's own angle as its committed record
                            // read it, while no style value changed since.
                            const VLMLayoutData *committed = connectorMakers->parentCommitted;
                            const StyleDerivedInputs *committedInputs =
                                committed && committed->m_sourceView == parentView.get()
                                    ? committed->m_styleInputs.get()
                                    : nullptr;
                            parentAngle =
                                committedInputs && committedInputs->styleGeneration == r.m_styleInputs->styleGeneration
                                        && committedInputs->axisSettings == r.m_styleInputs->parentAxisSettings
                                    ? layoutDataAngleTurnedBy(committedInputs->layoutAngle,
                                                              connectorMakers->parentHalfTurns)
                                    : parentView->calculatedLayoutAngleForHalfTurns(connectorMakers->parentHalfTurns);
                        } else {
                            parentAngle = parentView->calculatedLayoutAngle();
                        }
                        if (donor.hasPrevious && donor.styleInputs == r.m_styleInputs && donor.nodeType == r.m_nodeType
                            && donor.connectorMakerParentAngle == parentAngle)
                            r.m_connectorPolygonMaker = donor.connectorPolygonMaker;
                        else
                            r.setConnectorPolygonMaker(maker(*parentView, r.m_nodeType));
                        r.m_connectorMakerParentAngle = parentAngle;
                        if (connectorMakers)
                            connectorMakers->makers.insert(key, {r.m_connectorPolygonMaker, parentAngle});
                    }
                }
            }
        }
    }

    if (r.isBoundary()) {
        // The outline, as its shape model would make it, for the layout
        // thread; none without a boundary shape (the fallback serves).
        if (const auto &shape = viewModel->topicShapeModel())
            r.setBoundaryOutlineMaker(shape->boundaryOutlineFunction());
        return;
    }
    if (r.isCallout())
        r.m_seldom.write().calloutConnector = VLMTopicConnectorProtocol::connectorForTopicNodeType(CalloutType);

    r.m_visualRect = sameGeometry ? donor.visualRect : viewModel->visualRect();
    // A change of size (not of place) since the last commit moves whatever
    // surrounds the topic.
    if (donor.hasPrevious) {
        r.m_previousAnchorPointVector = donor.previousAnchorPointVector;
        if (donor.visualRectSize != r.m_visualRect.size())
            r.m_locationChanged = true;
    }
    // The anchor point vector follows the geometry and the anchor point
    // alone: while both hold, the one read last serves.
    const bool sameAnchorPointVector = sameGeometry && shapeAnchorPointKnown && donor.anchorPointKnown
                                       && layoutDataSamePoint(donor.anchorPoint, shapeAnchorPoint);
    if (shape) {
        r.m_anchorPointReadFor = shapeAnchorPoint;
        r.m_anchorPointReadForKnown = shapeAnchorPointKnown;
    }
    if (shape && sameGeometry) {
        r.m_anchorPointVector = sameAnchorPointVector ? donor.anchorPointVector : shape->anchorPointVector();
        r.m_center = donor.center;
        r.m_connectionPoints = donor.connectionPoints;
        r.m_hitTestPoints = std::move(donor.geometryHitTestPoints);
    } else if (shape) {
        r.m_anchorPointVector = shape->anchorPointVector();
        r.m_center = shape->center();
        r.m_connectionPoints = layoutDataConnectionPointsOf(*shape);
        for (const auto &polygon : shape->hitTestPolygons()) {
            if (polygon) {
                const std::vector<QPointF> &points = polygon->elementArray();
                if (donor.hitTestPoints && layoutDataSamePoints(*donor.hitTestPoints, points, QPointF()))
                    r.m_hitTestPoints = std::move(donor.hitTestPoints);
                else
                    r.m_hitTestPoints = std::make_shared<const std::vector<QPointF>>(points);
                break;
            }
        }
    }
    r.m_endPoint = r.connectionPointForConnectionId(r.getEndConnectionID());

    // Own outline, anchor frame.  Fresh copies: the shape model's polygons and
    // their caches stay with the main thread.
    if (shape) {
        // An outline made (or found the same) under the same stamp with the
        // same anchor point vector is the shape's outline still: the shape's
        // polygons need not be read to tell.
        const bool sameSource = sameGeometry && layoutDataSamePoint(donor.anchorPointVector, r.m_anchorPointVector);
        const bool trustDonor = sameSource && donor.primaryContentFromGeometryDonor && !donor.primaryContent.isEmpty();
        const bool trustShared = sameSource && !trustDonor && !donor.sharedPrimaryContent.isEmpty();
        const PolygonList polygons = trustDonor || trustShared ? PolygonList() : shape->polygons();
        const bool sameAsDonor =
            trustDonor || layoutDataSameOwnOutline(donor.primaryContent, polygons, r.m_anchorPointVector);
        const bool sameAsShared =
            !sameAsDonor
            && (trustShared || layoutDataSameOwnOutline(donor.sharedPrimaryContent, polygons, r.m_anchorPointVector));
        if (sameAsDonor) {
            r.m_primaryContent = std::move(donor.primaryContent);
        } else if (sameAsShared) {
            r.m_primaryContent = std::move(donor.sharedPrimaryContent);
            r.m_primaryShared = true;
        } else {
            r.m_primaryContent.reserve(polygons.size());
        }
        for (const auto &polygon : polygons) {
            if (sameAsDonor || sameAsShared)
                break;
            if (!polygon || polygon->numberOfPoints() == 0)
                continue;
            // One copy, moved in place (its bounds made from the moved points).
            auto own = VLPolygon::polygonWithPoints(polygon->elementArray());
            own->translateAllPointsByX(-r.m_anchorPointVector.x(), -r.m_anchorPointVector.y());
            r.m_primaryContent.append(std::move(own));
        }
    }

    // Shapes drawn with the topic join its outline, with a shadow that closes
    // the gap between them and the topic.
    PolygonPtr first = r.m_primaryContent.isEmpty() ? nullptr : std::as_const(r.m_primaryContent).first();
    for (const auto &childModel : viewModel->children()) {
        VLDTopicNode *childNode = childModel ? childModel->topicNode() : nullptr;
        if (!childNode || !childNode->isShape() || !childNode->view() || childNode->view()->ignoreShapeInLayout())
            continue;
        const auto &childShape = childModel->topicShapeModel();
        if (!childShape)
            continue;
        // The outline is measured against here: it becomes the record's own.
        if (r.m_primaryShared) {
            r.takeOwnPrimary();
            first = r.m_primaryContent.first();
        }
        const QPointF shift =
            childNode->view()->locationPoint() - childShape->anchorPointVector() - r.m_anchorPointVector;
        PolygonList shapePolygons;
        PolygonList shadows;
        for (const auto &polygon : childShape->polygons()) {
            if (!polygon || polygon->numberOfPoints() == 0)
                continue;
            auto moved = polygon->copy();
            moved->translateAllPointsByX(shift.x(), shift.y());
            moved->setIgnoredForBaselineOffset(true);
            shapePolygons.append(moved);
            if (first && !VLGeometry::doPolygonsOverlap(first.get(), moved.get())) {
                if (auto shadow = layoutDataShadowPolygon(first.get(), moved.get())) {
                    shadow->setIgnoredForBaselineOffset(true);
                    shadow->setIsShadowPolygon(true);
                    shadow->setPolygonOwner(shared_from_this());
                    shadows.append(shadow);
                }
            }
        }
        r.m_primaryContent.append(shapePolygons);
        r.m_primaryContent.append(shadows);
        r.m_hasIncludedShapes = true;
    }
    // The content starts as the own outline, which the pass may change: a
    // shared outline becomes the record's own first.
    if (r.m_primaryShared && !viewModel->hasCachedContent())
        r.takeOwnPrimary();
    r.m_content = r.m_primaryContent;
    r.m_deferredContent.clear();
    // An unchanged subtree brings its outline from the last commit.
    if (viewModel->hasCachedContent())
        r.setCachedContentPolygons(viewModel->cachedContentMadePolygons(), viewModel->cachedContentParts());
}

std::shared_ptr<const VLMLayoutData::StyleDerivedInputs> VLMLayoutData::styleDerivedInputsOf(
    VLDTopicMapView &view, VLDTopicMapView *parentView, const std::shared_ptr<const StyleDerivedInputs> &remembered)
{
    // Every change of a style value, of the tree or of a theme moves the
    // generation on; the axis settings are made afresh when the view's
    // children layout changes (the baseline rule compares the two).
    const quint64 generation = VLDTopicNodeStyle::resolvedStyleGeneration();
    std::shared_ptr<const VLMAxisLayoutSettings> axisSettings = view.axisLayoutSettings();
    std::shared_ptr<const VLMAxisLayoutSettings> parentAxisSettings =
        parentView ? parentView->axisLayoutSettings() : nullptr;
    if (remembered && remembered->styleGeneration == generation && remembered->axisSettings == axisSettings
        && remembered->parentAxisSettings == parentAxisSettings)
        return remembered;
    auto fresh = std::make_shared<StyleDerivedInputs>();
    fresh->styleGeneration = generation;
    fresh->axisSettings = std::move(axisSettings);
    fresh->parentAxisSettings = std::move(parentAxisSettings);
    fresh->applyBaselineOffset = view.shouldApplyBaselineOffset();
    fresh->layoutAngle = view.layoutAngle();
    fresh->layoutMode = view.layoutMode();
    fresh->childrenOffset = view.childrenOffset();
    fresh->repelDistance = view.repelDistance();
    return fresh;
}

int VLMLayoutData::layoutAngleHalfTurnsBelowParent(const VLMLayoutData *committed, VLDTopicMapView &view,
                                                   int parentHalfTurns)
{
    const StyleDerivedInputs *inputs =
        committed && committed->m_sourceView == &view ? committed->m_styleInputs.get() : nullptr;
    if (!inputs || inputs->styleGeneration != VLDTopicNodeStyle::resolvedStyleGeneration())
        return view.layoutAngleHalfTurnsBelowParentWith(parentHalfTurns);
    signed char own = inputs->ownLayoutAngle.load(std::memory_order_relaxed);
    if (own < 0) {
        static const QString layoutAngleKeyPath = QStringLiteral("childrenLayoutStyle.layoutAngle");
        own = view.ownStylePropertyForKeyPath(layoutAngleKeyPath).isNull() ? 0 : 1;
        inputs->ownLayoutAngle.store(own, std::memory_order_relaxed);
    }
    // As the view counts them, with the look-up above for its own.
    const auto node = view.topicNode();
    if (!node || node->isFloatingTopic() || own)
        return 0;
    return (view.isInSecondLayoutGroup() ? 1 : 0) + (node->parent() ? parentHalfTurns : 0);
}

VLMLayoutData::Ptr VLMLayoutData::initWithCommittedLayoutData(const VLMLayoutData &c, bool keepChildren)
{
    auto record = std::make_shared<VLMLayoutData>(PrivateTag{});
    VLMLayoutData &r = *record;
    r.m_viewModel = c.m_viewModel;
    r.m_topicNode = c.m_topicNode;
    r.m_objectId = c.m_objectId;
    r.m_nodeType = c.m_nodeType;
    r.m_hitTestRect = c.m_hitTestRect;
    r.m_inputGeneration = c.m_inputGeneration;
    r.m_styleInputs = c.m_styleInputs;
    r.m_sourceView = c.m_sourceView;
    r.m_sourceShape = c.m_sourceShape;
    r.m_geometryStamp = c.m_geometryStamp;
    r.m_anchorPointReadFor = c.m_anchorPointReadFor;
    r.m_anchorPointReadForKnown = c.m_anchorPointReadForKnown;
    r.m_readLayoutState = c.m_readLayoutState;
    r.m_readLayoutStateValues = c.m_readLayoutStateValues;
    r.m_hasIncludedShapes = c.m_hasIncludedShapes;
    r.m_location = c.m_location;
    r.m_applyBaselineOffset = c.m_applyBaselineOffset;
    r.m_manualLocation = c.m_manualLocation;
    r.m_hasBeenMoved = c.m_hasBeenMoved;
    r.m_baselineOffset = c.m_baselineOffset;
    r.m_pushedByNodeId = c.m_pushedByNodeId;
    r.m_xOffset = c.m_xOffset;
    r.m_yOffset = c.m_yOffset;
    r.m_committedLayoutAngle = c.m_committedLayoutAngle;
    r.m_inputLayoutAngle = c.m_inputLayoutAngle;
    r.m_previousChildrenDisplacement = c.m_previousChildrenDisplacement;
    r.m_previousChildrenDisplacementLeftSide = c.m_previousChildrenDisplacementLeftSide;
    r.m_previousChildrenHeight = c.m_previousChildrenHeight;
    r.m_previousChildrenHeightLeftSide = c.m_previousChildrenHeightLeftSide;
    r.m_isInSecondLayoutGroup = c.m_isInSecondLayoutGroup;
    r.m_layoutMode = c.m_layoutMode;
    r.m_viewChildrenOffset = c.m_viewChildrenOffset;
    r.m_repelDistance = c.m_repelDistance;
    r.m_axisSettings = c.m_axisSettings;
    r.m_leftSideAxisSettings = c.m_leftSideAxisSettings;
    r.m_governingSettings = c.m_governingSettings;
    r.m_connectorPolygonMaker = c.m_connectorPolygonMaker;
    r.m_connectorMakerParentAngle = c.m_connectorMakerParentAngle;
    if (c.m_seldom.read().boundaryOutlineMaker)
        r.m_seldom.write().boundaryOutlineMaker = c.m_seldom.read().boundaryOutlineMaker;
    r.m_visualRect = c.m_visualRect;
    r.m_anchorPointVector = c.m_anchorPointVector;
    r.m_center = c.m_center;
    r.m_connectionPoints = c.m_connectionPoints;
    r.m_primaryContent = c.m_primaryContent;
    r.m_hitTestPoints = c.m_hitTestPoints;
    r.m_primaryShared = true;
    r.m_absoluteLocation = c.m_absoluteLocation;
    r.rollForwardForNextPass(false);
    if (keepChildren)
        r.m_children = c.m_children;
    // A connector object belongs to one pass.
    if (r.isCallout())
        r.m_seldom.write().calloutConnector = VLMTopicConnectorProtocol::connectorForTopicNodeType(CalloutType);
    return record;
}

VLMLayoutData::Ptr VLMLayoutData::reuseForNextPass(bool keepChildren)
{
    m_lentToPass = true;
    rollForwardForNextPass(keepChildren);
    return shared_from_this();
}

void VLMLayoutData::rollForwardForNextPass(bool keepChildren)
{
    // The values as the commit wrote them into the view record and as they
    // read back from there.
    m_baselineOffset = static_cast<float>(m_baselineOffset);
    m_xOffset = static_cast<float>(m_xOffset);
    m_yOffset = static_cast<float>(m_yOffset);
    m_previousLayoutAngle = m_committedLayoutAngle;
    m_layoutAngle = m_inputLayoutAngle;
    m_previousAnchorPointVector = m_anchorPointVector;
    m_endPoint = connectionPointForConnectionId(getEndConnectionID());
    // The new snapshot links the tree afresh (or keeps the children).
    if (!keepChildren) {
        m_children.clear();
        m_parent = nullptr;
    }
    m_pushedBy = nullptr;
    m_passRecords = nullptr;
    m_boundary = nullptr;
    m_reEvaluateBoundary = true;
    m_locationChanged = false;
    if (m_viewModel && m_viewModel->hasCachedContent()) {
        setCachedContentPolygons(m_viewModel->cachedContentMadePolygons(), m_viewModel->cachedContentParts());
    } else {
        takeOwnPrimary();
        m_content = m_primaryContent;
        m_deferredContent.clear();
        m_contentShared = false;
        m_isLayoutValid = false;
    }
}

bool VLMLayoutData::canSeedNextPass() const
{
    VLMTopicNodeViewModel *viewModel = m_viewModel;
    VLDTopicNode *node = m_topicNode.get();
    // Boundaries take their outline from this pass alone, and records whose
    // outline includes shapes keep shadow polygons owned by themselves.
    if (!viewModel || !node || isBoundary() || m_hasIncludedShapes || m_lentToPass)
        return false;
    if (viewModel->latestLayoutData().get() != this || viewModel->topicNode() != node)
        return false;
    if (viewModel->layoutInputGeneration() != m_inputGeneration || viewModel->topicShapeModel().get() != m_sourceShape)
        return false;
    const auto view = node->view();
    if (!view || view.get() != m_sourceView)
        return false;
    // Edits and undo that wrote the remembered values behind the layout's
    // back make the record stale.
    if (view->locationPoint() != m_location || view->manualLocationPoint() != m_manualLocation)
        return false;
    const QPointF offset = view->offset();
    if (offset.x() != double(float(m_xOffset)) || offset.y() != double(float(m_yOffset)))
        return false;
    if (view->hasBeenMoved().toBool() != m_hasBeenMoved || view->isInSecondLayoutGroup() != m_isInSecondLayoutGroup)
        return false;
    if (float(view->baselineOffset().toDouble()) != float(m_baselineOffset))
        return false;
    return true;
}

void VLMLayoutData::takeOwnPrimary() const
{
    if (!m_primaryShared)
        return;
    m_primaryShared = false;
    PolygonList primary;
    primary.reserve(m_primaryContent.size());
    for (const auto &polygon : std::as_const(m_primaryContent))
        primary.append(layoutDataCopyWithFlags(*polygon));
    m_primaryContent = std::move(primary);
}

void VLMLayoutData::setConnectorGeometryMaker(ConnectorGeometryMaker maker)
{
    layoutDataConnectorGeometryMaker() = std::move(maker);
}

void VLMLayoutData::setAxisLayoutSettings(const VLMAxisLayoutSettings &first, const VLMAxisLayoutSettings &second,
                                          const VLMAxisLayoutSettings &governing)
{
    m_axisSettings = std::make_shared<const VLMAxisLayoutSettings>(first);
    m_leftSideAxisSettings = std::make_shared<const VLMAxisLayoutSettings>(second);
    m_governingSettings = std::make_shared<const VLMAxisLayoutSettings>(governing);
    m_endPoint = connectionPointForConnectionId(getEndConnectionID());
}

void VLMLayoutData::setShapeGeometry(const QRectF &hitTestRect, const QRectF &visualRect, QPointF anchorPointVector,
                                     QPointF center)
{
    m_hitTestRect = hitTestRect;
    m_visualRect = visualRect;
    m_geometryStamp = 0;
    m_anchorPointVector = anchorPointVector;
    m_center = center;
}

QPointF VLMLayoutData::connectionPointForConnectionId(int connectionId) const
{
    if (connectionId < 0 || connectionId > 5)
        connectionId = 5;
    return m_connectionPoints[static_cast<size_t>(connectionId)];
}

void VLMLayoutData::setPrimaryContent(const PolygonList &shapeFramePolygons)
{
    // Not the shape's outline as read under the stamp any more.
    m_geometryStamp = 0;
    m_primaryShared = false;
    m_primaryContent.clear();
    for (const auto &polygon : shapeFramePolygons) {
        if (polygon && polygon->numberOfPoints() > 0)
            m_primaryContent.append(polygon->polygonTranslatedBy(-m_anchorPointVector, false)->copy());
    }
    if (!m_isLayoutValid) {
        m_content = m_primaryContent;
        m_deferredContent.clear();
    }
    m_endPoint = connectionPointForConnectionId(getEndConnectionID());
}

void VLMLayoutData::setCachedContentPolygons(const PolygonList &polygons, const VLMSubtreeOutline::PartList &parts)
{
    m_content = polygons;
    m_deferredContent = parts;
    m_contentShared = true;
    m_isLayoutValid = true;
}

// --- Tree ---------------------------------------------------------------------------------------

void VLMLayoutData::appendChildLayoutData(const Ptr &child)
{
    if (!child)
        return;
    m_children.append(child);
    child->setParentLayoutData(this);
    // The boundary may have been looked up before this child came.
    m_reEvaluateBoundary = true;
}

void VLMLayoutData::adoptChildrenLayoutData(QList<Ptr> &&children, bool linkChildren)
{
    children.removeIf([](const Ptr &child) { return !child; });
    if (children.isEmpty())
        return;
    if (linkChildren) {
        for (const Ptr &child : std::as_const(children))
            child->setParentLayoutData(this);
    }
    if (m_children.isEmpty())
        m_children = std::move(children);
    else
        m_children.append(children);
    // The boundary may have been looked up before these children came.
    m_reEvaluateBoundary = true;
}

void VLMLayoutData::setParentLayoutData(VLMLayoutData *parent)
{
    if (parent == m_parent)
        return;
    m_parent = parent;
    m_parentConnectPoint =
        parent ? parent->connectionPointForConnectionId(parent->getStartConnectionIDForChild(this)) : QPointF();
}

void VLMLayoutData::removeChildLayoutData(VLMLayoutData *child)
{
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == child) {
            m_children.removeAt(i);
            m_reEvaluateBoundary = true;
            return;
        }
    }
}

void VLMLayoutData::keepChildrenLayoutData(const QList<Ptr> &children)
{
    m_children = children;
    m_reEvaluateBoundary = true;
}

void VLMLayoutData::replaceChildLayoutData(VLMLayoutData *child, const Ptr &replacement)
{
    for (Ptr &each : m_children) {
        if (each.get() == child) {
            each = replacement;
            replacement->setParentLayoutData(this);
            m_reEvaluateBoundary = true;
            return;
        }
    }
}

VLMLayoutData *VLMLayoutData::getTopLevel()
{
    VLMLayoutData *record = this;
    while (record->m_parent)
        record = record->m_parent;
    return record;
}

VLMLayoutData *VLMLayoutData::findLayoutDataByTopicNodeId(const VLObjectIdentifier &objectId)
{
    // Iterative depth-first search: maps can be deep.
    QList<VLMLayoutData *> stack{this};
    while (!stack.isEmpty()) {
        VLMLayoutData *record = stack.takeLast();
        if (record->m_objectId == objectId)
            return record;
        for (qsizetype i = record->m_children.size() - 1; i >= 0; --i)
            stack.append(record->m_children[i].get());
    }
    return nullptr;
}

void VLMLayoutData::postOrderTraverse(const std::function<void(VLMLayoutData *)> &action,
                                      const VLMLayoutCancelFlag *cancel)
{
    // Iterative post-order so that a deep chain cannot exhaust the stack.
    struct Frame
    {
        VLMLayoutData *record;
        qsizetype next;
    };
    QList<Frame> stack{{this, 0}};
    while (!stack.isEmpty()) {
        if (vlmIsLayoutCancelled(cancel))
            return;
        Frame &top = stack.last();
        if (top.next < top.record->m_children.size()) {
            VLMLayoutData *child = top.record->m_children[top.next++].get();
            stack.append({child, 0});
            continue;
        }
        VLMLayoutData *record = top.record;
        stack.removeLast();
        action(record);
    }
}

void VLMLayoutData::traverseUp(const std::function<void(VLMLayoutData *)> &action, const VLMLayoutCancelFlag *cancel)
{
    for (VLMLayoutData *record = m_parent; record; record = record->m_parent) {
        if (vlmIsLayoutCancelled(cancel))
            return;
        action(record);
    }
}

QList<VLMLayoutData *> VLMLayoutData::allChildrenIncludingSelf()
{
    QList<VLMLayoutData *> result;
    postOrderTraverse([&result](VLMLayoutData *record) { result.append(record); });
    return result;
}

QList<VLMLayoutData *> VLMLayoutData::defaultTypeChildren() const
{
    QList<VLMLayoutData *> result;
    for (const auto &child : m_children) {
        if (child->isDefaultTopicType())
            result.append(child.get());
    }
    return result;
}

QList<VLMLayoutData *> VLMLayoutData::calloutsLayoutData() const
{
    QList<VLMLayoutData *> result;
    for (const auto &child : m_children) {
        if (child->isCallout())
            result.append(child.get());
    }
    return result;
}

QList<VLMLayoutData *> VLMLayoutData::floatingTopicsLayoutData() const
{
    QList<VLMLayoutData *> result;
    for (const auto &child : m_children) {
        if (child->isFloatingTopic())
            result.append(child.get());
    }
    return result;
}

// --- Connection ids and children origin -----------------------------------------------------

int VLMLayoutData::connectionIdForUnitPoint(QPointF p)
{
    if (p.x() == 0 && p.y() == 0.5)
        return 3;
    if (p.x() == 0.5 && p.y() == 0)
        return 0;
    if (p.x() == 1 && p.y() == 0.5)
        return 1;
    if (p.x() == 0.5 && p.y() == 1)
        return 2;
    if (p.x() == 0.5 && p.y() == 0.5)
        return 4;
    return 5;
}

int VLMLayoutData::getStartConnectionIDForChild(const VLMLayoutData *child) const
{
    return connectionIdForUnitPoint(child ? child->m_governingSettings->childrenOrigin()
                                          : m_axisSettings->childrenOrigin());
}

double VLMLayoutData::childrenOffset() const
{
    return std::max(m_viewChildrenOffset, m_repelDistance);
}

QPointF VLMLayoutData::displacementForChildrenOrigin(QPointF unitPoint) const
{
    const int id = connectionIdForUnitPoint(unitPoint);
    if (id == 5)
        VLLogError(QStringLiteral("Error: unknown connection id %1").arg(id));
    if (id == 4)
        return m_center;
    QPointF v = connectionPointForConnectionId(id);
    static constexpr QPointF normals[6] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}, {0, 0}};
    return v + normals[id] * childrenOffset();
}

QPointF VLMLayoutData::childrenDisplacement() const
{
    return displacementForChildrenOrigin(m_axisSettings->childrenOrigin());
}

QPointF VLMLayoutData::childrenDisplacementLeftSide() const
{
    return displacementForChildrenOrigin(m_leftSideAxisSettings->childrenOrigin());
}

// --- Content polygons -----------------------------------------------------------------------

void VLMLayoutData::takeOwnContent()
{
    if (!m_contentShared)
        return;
    m_contentShared = false;
    PolygonList own;
    own.reserve(m_content.size() + m_deferredContent.size());
    for (const auto &polygon : std::as_const(m_content))
        own.append(layoutDataCopyWithFlags(*polygon));
    // The parts not made yet are made here, each as a copy of what it stands
    // for: its points, its bounds made from them, its marks (a moved copy
    // bears none).
    thread_local std::vector<QPointF> moved;
    for (const VLMSubtreeOutline::Part &part : std::as_const(m_deferredContent)) {
        if (!part.isMoved()) {
            own.append(layoutDataCopyWithFlags(*part.polygon));
            continue;
        }
        part.movedPoints(moved);
        auto copy = VLPolygon::polygonWithPoints(moved);
        copy->bounds();
        own.append(std::move(copy));
    }
    m_content = std::move(own);
    m_deferredContent.clear();
}

const VLMNodeProtocol::PolygonList &VLMLayoutData::contentPolygons()
{
    if (!m_isLayoutValid)
        VLException::raise(QStringLiteral("Layout Not Complete"),
                           QStringLiteral("You can not access the content polygons before the layout is complete."));
    takeOwnContent();
    makeDeferredContent();
    return m_content;
}

const VLMNodeProtocol::PolygonList &VLMLayoutData::contentPolygonsWithLayoutValidityTest(bool test)
{
    if (test && !m_isLayoutValid) {
        VLLogError(QStringLiteral("Layout is invalid for topic node: %1").arg(m_objectId.toString()));
        return emptyLayoutPolygonList();
    }
    takeOwnContent();
    makeDeferredContent();
    return m_content;
}

void VLMLayoutData::insertObjectInInternalContentPolygonsAtIndex(const PolygonPtr &polygon, qsizetype index)
{
    if (!polygon || polygon->numberOfPoints() == 0)
        return;
    takeOwnContent();
    makeDeferredContent();
    m_content.insert(std::clamp<qsizetype>(index, 0, m_content.size()), polygon);
}

void VLMLayoutData::appendContentPolygon(const PolygonPtr &polygon)
{
    if (!m_deferredContent.empty()) {
        appendContentPolygonMovedBy(polygon, QPointF());
        return;
    }
    insertObjectInInternalContentPolygonsAtIndex(polygon, m_content.size());
}

void VLMLayoutData::appendContentPolygonMovedBy(const PolygonPtr &polygon, QPointF shift)
{
    if (!polygon || polygon->numberOfPoints() == 0)
        return;
    takeOwnContent();
    VLMSubtreeOutline::Part part;
    part.polygon = polygon;
    if (shift.x() != 0 || shift.y() != 0) {
        // A moved copy the polygon keeps already is the one it answers.
        if (auto kept = polygon->cachedPolygonTranslatedBy(shift))
            part.polygon = std::move(kept);
        else
            part.addShift(shift);
    }
    m_deferredContent.push_back(std::move(part));
}

void VLMLayoutData::appendContentPartMovedBy(const VLMSubtreeOutline::Part &part, QPointF shift)
{
    if (!part.isMoved()) {
        appendContentPolygonMovedBy(part.polygon, shift);
        return;
    }
    // A copy not made yet keeps no moved copies of its own.
    takeOwnContent();
    if (shift.x() == 0 && shift.y() == 0) {
        m_deferredContent.push_back(part);
        return;
    }
    VLMSubtreeOutline::Part moved = part;
    if (!moved.addShift(shift)) {
        moved = VLMSubtreeOutline::Part();
        moved.polygon = part.made();
        moved.addShift(shift);
    }
    m_deferredContent.push_back(std::move(moved));
}

bool VLMLayoutData::contentWithPartsWithLayoutValidityTest(bool test, const PolygonList *&polygons,
                                                           const VLMSubtreeOutline::PartList *&parts)
{
    if (test && !m_isLayoutValid) {
        VLLogError(QStringLiteral("Layout is invalid for topic node: %1").arg(m_objectId.toString()));
        polygons = &emptyLayoutPolygonList();
        parts = nullptr;
        return false;
    }
    takeOwnContent();
    polygons = &m_content;
    parts = &m_deferredContent;
    return true;
}

void VLMLayoutData::makeDeferredContent()
{
    if (m_deferredContent.empty())
        return;
    m_content.reserve(m_content.size() + m_deferredContent.size());
    for (const VLMSubtreeOutline::Part &part : std::as_const(m_deferredContent))
        m_content.append(part.made());
    m_deferredContent.clear();
}

void VLMLayoutData::removeObjectFromInternalContentPolygonsAtIndex(qsizetype index)
{
    takeOwnContent();
    makeDeferredContent();
    if (index >= 0 && index < m_content.size())
        m_content.removeAt(index);
}

void VLMLayoutData::setContentPolygons(const PolygonList &polygons)
{
    m_content.clear();
    m_deferredContent.clear();
    m_contentShared = false;
    for (const auto &polygon : polygons) {
        if (polygon && polygon->numberOfPoints() > 0)
            m_content.append(polygon);
    }
}

void VLMLayoutData::compactContentPolygons()
{
    const qsizetype count = m_content.size() + m_deferredContent.size();
    if (count - m_primaryContent.size() <= compactionThreshold)
        return;
    takeOwnPrimary();
    takeOwnContent();
    const auto isPrimary = [this](const PolygonPtr &polygon) {
        return std::any_of(m_primaryContent.cbegin(), m_primaryContent.cend(),
                           [&polygon](const PolygonPtr &p) { return p == polygon; });
    };
    PolygonList own;
    thread_local VLMSubtreeOutline::PartList subtree;
    subtree.clear();
    subtree.reserve(count);
    for (const auto &polygon : std::as_const(m_content)) {
        if (isPrimary(polygon)) {
            own.append(polygon);
        } else {
            VLMSubtreeOutline::Part part;
            part.polygon = polygon;
            part.ignoredForBaselineOffset = polygon->ignoredForBaselineOffset();
            subtree.push_back(std::move(part));
        }
    }
    // A moved copy not made yet is a new polygon, unmarked; the others are
    // the polygons themselves.
    for (const VLMSubtreeOutline::Part &part : std::as_const(m_deferredContent)) {
        if (part.isMoved()) {
            subtree.push_back(part);
            subtree.back().ignoredForBaselineOffset = false;
        } else if (isPrimary(part.polygon)) {
            own.append(part.polygon);
        } else {
            subtree.push_back(part);
            subtree.back().ignoredForBaselineOffset = part.polygon->ignoredForBaselineOffset();
        }
    }
    if (subtree.size() <= compactionThreshold) {
        subtree.clear();
        return;
    }
    own.append(VLMSubtreeOutline::compactedParts(subtree, m_governingSettings->axisOrientation(), compactionThreshold));
    subtree.clear();
    m_content = std::move(own);
    m_deferredContent.clear();
}

void VLMLayoutData::resetContentPolygons()
{
    takeOwnPrimary();
    m_content = m_primaryContent;
    m_deferredContent.clear();
    m_contentShared = false;
}

void VLMLayoutData::invalidateLayout()
{
    m_isLayoutValid = false;
    resetContentPolygons();
}

VLMNodeProtocol::PolygonList VLMLayoutData::getContentPolygonsOffsetBy(QPointF offset)
{
    takeOwnContent();
    makeDeferredContent();
    PolygonList result;
    result.reserve(m_content.size());
    for (const auto &polygon : std::as_const(m_content))
        result.append(polygon->polygonTranslatedBy(offset, true));
    return result;
}

// --- Positions ------------------------------------------------------------------------------

QPointF VLMLayoutData::locationRelativeToParent() const
{
    if (isBoundary())
        return {};
    return m_location - m_anchorPointVector;
}

void VLMLayoutData::setAbsoluteLocation(QPointF p)
{
    if (p == m_absoluteLocation)
        return;
    if (vlmRoundToPlaces(p.x(), 2) == vlmRoundToPlaces(m_absoluteLocation.x(), 2)
        && vlmRoundToPlaces(p.y(), 2) == vlmRoundToPlaces(m_absoluteLocation.y(), 2))
        return;
    m_absoluteLocation = p;
    m_absolutePolygonsValid = false;
    m_locationChanged = true;
    markBoundariesChanged();
}

bool VLMLayoutData::carryAlongTo(QPointF p)
{
    if (p == m_absoluteLocation)
        return false;
    if (vlmRoundToPlaces(p.x(), 2) == vlmRoundToPlaces(m_absoluteLocation.x(), 2)
        && vlmRoundToPlaces(p.y(), 2) == vlmRoundToPlaces(m_absoluteLocation.y(), 2))
        return false;
    m_absoluteLocation = p;
    m_absolutePolygonsValid = false;
    return true;
}

void VLMLayoutData::setOffset(QPointF offset)
{
    m_xOffset = offset.x();
    m_yOffset = offset.y();
}

VLMNodeProtocol *VLMLayoutData::pushedByNode()
{
    if (m_pushedByNodeId.isEmpty())
        return nullptr;
    if (m_pushedBy && m_pushedBy->m_objectId == m_pushedByNodeId)
        return m_pushedBy;
    // A pusher is a sibling: look there first, then in the whole tree.
    VLMLayoutData *found = nullptr;
    if (m_parent) {
        for (const auto &sibling : m_parent->m_children) {
            if (sibling->m_objectId == m_pushedByNodeId) {
                found = sibling.get();
                break;
            }
        }
    }
    if (!found && m_passRecords)
        found = m_passRecords->value(m_pushedByNodeId).get();
    else if (!found)
        found = getTopLevel()->findLayoutDataByTopicNodeId(m_pushedByNodeId);
    m_pushedBy = found;
    return found;
}

void VLMLayoutData::setPushedByNode(VLMNodeProtocol *node)
{
    VLMLayoutData *record = node ? node->layoutRecord() : nullptr;
    m_pushedBy = record;
    if (record) {
        // Mostly the pusher of the last pass, whose id this record holds
        // already: no copy then.
        if (m_pushedByNodeId != record->m_objectId)
            m_pushedByNodeId = record->m_objectId;
    } else if (!m_pushedByNodeId.isNull()) {
        m_pushedByNodeId = VLObjectIdentifier();
    }
}

void VLMLayoutData::setPushedByNodeId(const VLObjectIdentifier &objectId)
{
    m_pushedByNodeId = objectId;
    m_pushedBy = nullptr;
}

void VLMLayoutData::setLayoutAngles(double layoutAngle, double previousLayoutAngle)
{
    m_layoutAngle = layoutAngle;
    m_previousLayoutAngle = previousLayoutAngle;
}

// --- Connector -------------------------------------------------------------------------------

void VLMLayoutData::updateConnector()
{
    if (!m_parent)
        return;
    m_parentConnectPoint = m_parent->connectionPointForConnectionId(m_parent->getStartConnectionIDForChild(this));
}

VLMNodeProtocol::PolygonList VLMLayoutData::connectionPolygons() const
{
    PolygonList polygons;
    appendConnectionPolygons(polygons);
    return polygons;
}

void VLMLayoutData::appendConnectionPolygons(PolygonList &polygons) const
{
    if (!m_parent || !(isDefaultTopicType() || isCallout()))
        return;
    if (isCallout()) {
        // The pointer between the callout's outline and its parent's, for
        // the places the two records have now.
        VLMTopicConnectorProtocol *connector = m_seldom.read().calloutConnector.get();
        if (!connector)
            return;
        connector->setCalloutLayoutData(const_cast<VLMLayoutData *>(this));
        connector->setParentLayoutData(m_parent);
        connector->invalidatePolygons();
        polygons.append(connector->connectorPolygonsStartingAt(getStartPoint(), getEndPoint(), getEndConnectionID()));
        return;
    }
    if (!m_connectorPolygonMaker || !*m_connectorPolygonMaker)
        return;
    (*m_connectorPolygonMaker)(getStartPoint(), getEndPoint(), getEndConnectionID(), polygons);
}

// --- Boundary --------------------------------------------------------------------------------

VLMLayoutData *VLMLayoutData::boundary()
{
    if (m_reEvaluateBoundary) {
        m_reEvaluateBoundary = false;
        m_boundary = nullptr;
        // Read only: a list shared with another pass's record stays shared.
        for (const auto &child : std::as_const(m_children)) {
            if (child->isBoundary()) {
                m_boundary = child.get();
                break;
            }
        }
    }
    return m_boundary;
}

void VLMLayoutData::markBoundariesChanged()
{
    for (VLMLayoutData *record = this; record; record = record->m_parent) {
        if (VLMLayoutData *b = record->boundary())
            b->m_locationChanged = true;
    }
}

void VLMLayoutData::tellBoundariesTheyHaveChangedIfNecessary()
{
    if (m_locationChanged)
        markBoundariesChanged();
}

VLMNodeProtocol::PolygonList VLMLayoutData::fallbackBoundaryOutline(const PolygonList &content) const
{
    auto all = VLPolygon::polygon();
    for (const auto &polygon : content)
        all->addPointsFromPolygon(polygon.get());
    auto hull = VLGeometry::convexHullOfPoints(all.get());
    if (!hull)
        return {};
    auto inflated = VLGeometry::inflatePolygon(hull.get(), std::max(m_repelDistance, 10.0), false);
    return {inflated ? inflated : hull};
}

const VLMLayoutData::SharedAxisSettings &VLMLayoutData::initialAxisSettings()
{
    static const SharedAxisSettings settings = std::make_shared<const VLMAxisLayoutSettings>(0);
    return settings;
}

const VLMLayoutData::SharedAxisSettings &VLMLayoutData::initialLeftSideAxisSettings()
{
    static const SharedAxisSettings settings = std::make_shared<const VLMAxisLayoutSettings>(180);
    return settings;
}

const VLMLayoutData::PolygonList &VLMLayoutData::boundaryOutline() const
{
    return m_seldom.read().boundaryOutline;
}

void VLMLayoutData::updateBoundaryData()
{
    if (!isBoundary())
        VLException::raise(QStringLiteral("Invalid call to updateBoundaryData"),
                           QStringLiteral("Invalid call to updateBoundaryData - topic is not a boundary"));
    VLMLayoutData *topic = m_parent;
    if (!topic)
        return;
    const PolygonList &content = topic->contentPolygonsWithLayoutValidityTest(false);
    const BoundaryOutlineMaker &maker = m_seldom.read().boundaryOutlineMaker;
    PolygonList outline = maker ? maker(content, topic->anchorPointVector()) : fallbackBoundaryOutline(content);
    outline.removeIf([](const PolygonPtr &p) { return !p || p->numberOfPoints() == 0; });
    if (outline.isEmpty())
        return;
    Seldom &own = m_seldom.write();
    own.boundaryOutline = outline;
    // Kept for the commit, which hands them to the boundary's shape model.
    own.boundarySourceContent = content;
    own.boundarySourceOffset = topic->anchorPointVector();
    m_visualRect = outline.first()->bounds().translated(topic->anchorPointVector());
    topic->setContentPolygons({outline.first()});
}

// --- Canvas geometry --------------------------------------------------------------------------

VLMNodeProtocol::PolygonPtr VLMLayoutData::primaryHitTestPolygon() const
{
    // A polygon of this record's own: its caches belong to the thread that
    // asks (the pass's), never to the shape or to another pass.
    if (!m_hitTestPolygon && m_hitTestPoints) {
        m_hitTestPolygon = VLPolygon::polygonWithPoints(*m_hitTestPoints);
        m_hitTestPolygon->bounds();
    }
    return m_hitTestPolygon;
}

void VLMLayoutData::setHitTestPolygons(const PolygonList &shapeFramePolygons)
{
    m_hitTestPolygon = nullptr;
    m_hitTestPoints = nullptr;
    m_geometryStamp = 0;
    for (const auto &polygon : shapeFramePolygons) {
        if (polygon) {
            m_hitTestPoints = std::make_shared<const std::vector<QPointF>>(polygon->elementArray());
            break;
        }
    }
}

QRectF VLMLayoutData::primaryHitTestRect() const
{
    const auto polygon = primaryHitTestPolygon();
    return polygon ? polygon->bounds() : QRectF();
}

const VLMNodeProtocol::PolygonList &VLMLayoutData::polygonsInCanvasCoordinates()
{
    if (!m_absolutePolygonsValid) {
        takeOwnPrimary();
        m_absolutePolygons.clear();
        for (const auto &polygon : std::as_const(m_primaryContent))
            m_absolutePolygons.append(polygon->polygonTranslatedBy(m_anchorPointVector + m_absoluteLocation, false));
        m_absolutePolygonsValid = true;
    }
    return m_absolutePolygons;
}

// --- Sorting ---------------------------------------------------------------------------------

bool VLMLayoutData::compareByYLocation(const VLMLayoutData *a, const VLMLayoutData *b)
{
    return a->m_location.y() < b->m_location.y();
}

bool VLMLayoutData::compareByDescendingYLocation(const VLMLayoutData *a, const VLMLayoutData *b)
{
    return a->m_location.y() > b->m_location.y();
}

bool VLMLayoutData::compareByDiagonalLocation(const VLMLayoutData *a, const VLMLayoutData *b)
{
    const auto key = [](const VLMLayoutData *r) {
        return std::max(std::abs(r->m_manualLocation.x()), std::abs(r->m_manualLocation.y()));
    };
    return key(a) < key(b);
}

// --- Commit ----------------------------------------------------------------------------------

void VLMLayoutData::commitChanges(std::vector<std::shared_ptr<VLMLayoutDataProtocol>> *replaced)
{
    VLDTopicNode *node = m_topicNode.get();
    const auto view = node ? node->view() : nullptr;
    if (!view)
        return;
    // Only what differs is written: each write is announced to the view's
    // observers, and most topics keep their values from one pass to the next.
    if (view->locationPoint() != m_location)
        view->setLocationPoint(m_location);
    if (view->manualLocationPoint() != m_manualLocation)
        view->setManualLocationPoint(m_manualLocation);
    const auto differsAsFloat = [](const QVariant &stored, double value) {
        return !stored.isValid() || float(stored.toDouble()) != float(value);
    };
    if (differsAsFloat(view->xOffset(), m_xOffset))
        view->setXOffset(QVariant(static_cast<float>(m_xOffset)));
    if (differsAsFloat(view->yOffset(), m_yOffset))
        view->setYOffset(QVariant(static_cast<float>(m_yOffset)));
    if (const QVariant moved = view->hasBeenMoved(); !moved.isValid() || moved.toBool() != m_hasBeenMoved)
        view->setHasBeenMoved(QVariant(m_hasBeenMoved));
    if (differsAsFloat(view->baselineOffset(), m_baselineOffset))
        view->setBaselineOffset(QVariant(static_cast<float>(m_baselineOffset)));
    auto *pusher = dynamic_cast<VLMLayoutData *>(pushedByNode());
    const std::shared_ptr<VLDTopicNode> pusherNode = pusher ? pusher->m_topicNode : nullptr;
    // A pusher outside a partial pass is not among its records: the stored
    // one stays.
    const auto storedPusher = view->pushedByNode();
    const bool pusherOutsidePass =
        !pusher && m_passRecords && storedPusher && storedPusher->objectIdentifier() == m_pushedByNodeId;
    if (storedPusher != pusherNode && !pusherOutsidePass)
        view->setPushedByNode(pusherNode);
    const auto current = view->childrenLayoutState();
    // The state the record was read from answers with the values read then.
    if (current && current != m_readLayoutState) {
        m_readLayoutState = current;
        m_readLayoutStateValues = InputDonor::LayoutStateValues::of(*current);
    }
    const InputDonor::LayoutStateValues &read = m_readLayoutStateValues;
    // A displacement is kept as text with five decimals, so it reads back
    // a little different from the value written; a state this commit wrote
    // already holds the text the value would be written as again.
    const auto sameDisplacement = [&read](QPointF stored, QPointF value) {
        if (stored == value)
            return true;
        if (!read.writtenByCommit || std::abs(stored.x() - value.x()) > 1e-4 || std::abs(stored.y() - value.y()) > 1e-4)
            return false;
        return VLStringPointConverter::stringFromPoint(stored) == VLStringPointConverter::stringFromPoint(value);
    };
    const bool sameState = current && read.angle == m_layoutAngle && read.height == m_previousChildrenHeight
                           && read.heightLeftSide == m_previousChildrenHeightLeftSide
                           && sameDisplacement(read.displacement, m_previousChildrenDisplacement)
                           && sameDisplacement(read.displacementLeftSide, m_previousChildrenDisplacementLeftSide);
    if (!sameState) {
        auto state = std::make_shared<VLChildrenLayoutState>();
        state->setPreviousLayoutAngle(m_layoutAngle);
        state->setPreviousChildrenHeight(m_previousChildrenHeight);
        state->setPreviousChildrenDisplacement(m_previousChildrenDisplacement);
        state->setPreviousChildrenHeightLeftSide(m_previousChildrenHeightLeftSide);
        state->setPreviousChildrenDisplacementLeftSide(m_previousChildrenDisplacementLeftSide);
        view->setChildrenLayoutState(state);
        // The view holds its own copy of the state: its values as they read
        // back serve the next record.
        m_readLayoutState = view->childrenLayoutState();
        if (m_readLayoutState)
            m_readLayoutStateValues = InputDonor::LayoutStateValues::of(*m_readLayoutState, true);
    }

    if (m_viewModel) {
        if (isBoundary())
            m_viewModel->setCachedContentPolygons(PolygonList());
        else {
            // A pass reserves room for the parts its children are expected
            // to bring; what is kept from here on (in the record and in the
            // view model, which share it) holds the parts only.
            if (m_deferredContent.isDetached() && m_deferredContent.capacity() > m_deferredContent.size())
                m_deferredContent.squeeze();
            m_viewModel->setCachedContent(m_content, m_deferredContent);
        }
        // The connector follows the place this pass gave the topic.
        m_viewModel->setConnector(makeConnector());
        if (isBoundary() && m_viewModel->topicShapeModel()) {
            // The outline of this pass becomes the one drawn.
            if (Seldom *own = m_seldom.made(); own && !own->boundarySourceContent.isEmpty()) {
                m_viewModel->topicShapeModel()->calculateBoundaryFromPolygons(own->boundarySourceContent,
                                                                              own->boundarySourceOffset);
                own->boundarySourceContent.clear();
            }
            m_visualRect = m_viewModel->topicShapeModel()->visualRect();
        }
        const auto &current = m_viewModel->latestLayoutData();
        if (current.get() != static_cast<VLMLayoutDataProtocol *>(this)) {
            if (replaced && current)
                replaced->push_back(current);
            m_viewModel->setLatestLayoutData(shared_from_this());
        }
        m_isLatestOfViewModel = true;
    }
    m_previousAnchorPointVector = m_anchorPointVector;
    m_committedLayoutAngle = m_layoutAngle;
    m_lentToPass = false;
    m_passRecords = nullptr;
}

namespace {

// The first `size` bytes at `object`, at most `limit` of them.
void layoutDataPrefetch(const void *object, size_t size, size_t limit = 1024)
{
    if (!object)
        return;
    const char *bytes = static_cast<const char *>(object);
    const size_t end = std::min(size, limit);
    for (size_t offset = 0; offset < end; offset += 64)
        __builtin_prefetch(bytes + offset);
}

// The count block of a shared pointer, which a copy or a release writes.
// A hint only: it relies on the usual layout of a shared pointer (the
// object's address, then the count block's), and a wrong address fetches
// nothing harmful.
template <class T>
void layoutDataPrefetchCountOf(const std::shared_ptr<T> &pointer)
{
    static_assert(sizeof(std::shared_ptr<T>) == 2 * sizeof(void *));
    const void *countBlock = nullptr;
    std::memcpy(&countBlock, reinterpret_cast<const char *>(&pointer) + sizeof(void *), sizeof(void *));
    if (countBlock)
        __builtin_prefetch(countBlock);
}

// The header of an implicitly shared list or text, just before its
// elements, which a copy or a release writes.
void layoutDataPrefetchListHeader(const void *elements)
{
    if (elements)
        __builtin_prefetch(static_cast<const char *>(elements) - 16);
}

} // namespace

void VLMLayoutData::prefetchForCommit(int stage) const
{
    // The commit walks ten thousand records and, for each, the topic, its
    // view and view model: memory the pass has not touched since the last
    // commit.  Fetched ahead, its misses overlap instead of following one
    // another.
    switch (stage) {
    case 0:
        // With the count block the record was made with, just before it.
        layoutDataPrefetch(reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(this) - 16),
                           sizeof(*this) + 16, sizeof(*this) + 16);
        break;
    case 1:
        layoutDataPrefetch(m_topicNode.get(), sizeof(VLDTopicNode));
        layoutDataPrefetch(m_viewModel, sizeof(VLMTopicNodeViewModel));
        if (!m_content.isEmpty())
            __builtin_prefetch(m_content.constData());
        // The count of the children layout state the view most likely still
        // holds (the commit takes a copy of the view's).
        layoutDataPrefetchCountOf(m_readLayoutState);
        break;
    default:
        // The view the record was read from, with its count block just
        // before it (asking the node for its view would move that count
        // before it is fetched).
        if (m_sourceView)
            layoutDataPrefetch(static_cast<const char *>(m_sourceView) - 16, sizeof(VLDTopicMapView) + 16, 512);
        if (m_viewModel) {
            if (const auto &cached = m_viewModel->cachedContentMadePolygons(); !cached.isEmpty())
                __builtin_prefetch(cached.constData());
            layoutDataPrefetch(m_viewModel->connector().get(), 64);
            layoutDataPrefetch(m_viewModel->latestLayoutData().get(), 64);
        }
        break;
    }
}

void VLMLayoutData::prefetchForPlacement(int stage) const
{
    // A record's own outline was last touched by the snapshot or the last
    // pass: the copy the placement makes of it would wait for the record,
    // its list, each polygon and its points in turn.  Fetched ahead for a
    // few records at once, the misses overlap.
    constexpr qsizetype kPolygons = 4;
    switch (stage) {
    case 0:
        // The lists come first in the record, its mark last; the whole of it
        // would take more fetches than the processor keeps under way.
        layoutDataPrefetch(&m_content, reinterpret_cast<const char *>(&m_primaryContent + 1)
                                           - reinterpret_cast<const char *>(&m_content));
        __builtin_prefetch(&m_invalidationMark);
        break;
    case 1:
        layoutDataPrefetchListHeader(m_primaryContent.constData());
        __builtin_prefetch(m_primaryContent.constData());
        layoutDataPrefetchListHeader(m_content.constData());
        layoutDataPrefetchListHeader(m_deferredContent.constData());
        __builtin_prefetch(m_children.constData());
        break;
    case 2:
        for (qsizetype i = 0; i < std::min(kPolygons, m_primaryContent.size()); ++i) {
            const PolygonPtr &polygon = m_primaryContent.at(i);
            layoutDataPrefetch(polygon.get(), sizeof(VLPolygon), 128);
            layoutDataPrefetchCountOf(polygon);
        }
        break;
    default:
        for (qsizetype i = 0; i < std::min(kPolygons, m_primaryContent.size()); ++i) {
            if (const VLPolygon *polygon = m_primaryContent.at(i).get()) {
                const std::vector<QPointF> &points = polygon->elementArray();
                if (!points.empty())
                    layoutDataPrefetch(points.data(), points.size() * sizeof(QPointF), 512);
            }
        }
        break;
    }
}

void VLMLayoutData::prefetchForSnapshot(const VLDTopicNode *node, const VLMTopicNodeViewModel *viewModel,
                                        const VLMLayoutData *previous, int stage)
{
    // With the count block an object was made with, just before it.
    const auto withCountBlock = [](const void *object, size_t size) {
        if (object)
            layoutDataPrefetch(reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(object) - 16), size + 16,
                               size + 16);
    };
    if (stage == 0) {
        layoutDataPrefetch(node, sizeof(VLDTopicNode));
        layoutDataPrefetch(viewModel, sizeof(VLMTopicNodeViewModel));
        withCountBlock(previous, sizeof(*previous));
        return;
    }
    if (!previous)
        return;
    // Addresses only, read from the committed record: what they point to
    // may have gone meanwhile, and a prefetch of such an address changes
    // nothing.
    const StyleDerivedInputs *inputs = previous->m_styleInputs.get();
    if (stage == 1) {
        withCountBlock(previous->m_sourceView, sizeof(VLDTopicMapView));
        layoutDataPrefetch(previous->m_sourceShape, 512);
        withCountBlock(inputs, sizeof(StyleDerivedInputs));
        withCountBlock(previous->m_readLayoutState.get(), 64);
        // The counts the read moves: of the node (made on its own), of the
        // children layout state, of the id's text and of the lists it lets
        // go.
        layoutDataPrefetchCountOf(previous->m_topicNode);
        layoutDataPrefetchCountOf(previous->m_readLayoutState);
        if (const QString *text = previous->m_objectId.text())
            layoutDataPrefetchListHeader(text->constData());
        layoutDataPrefetchListHeader(previous->m_content.constData());
        layoutDataPrefetchListHeader(previous->m_primaryContent.constData());
        return;
    }
    // The axis settings whose counts the read moves.
    if (inputs) {
        withCountBlock(inputs->axisSettings.get(), 0);
        withCountBlock(inputs->parentAxisSettings.get(), 0);
    }
}

std::shared_ptr<VLMTopicConnectorProtocol> VLMLayoutData::makeConnector()
{
    if (!m_parent || !m_parent->m_viewModel || !m_viewModel || !(isDefaultTopicType() || isCallout()))
        return nullptr;
    // The connector of the last commit serves again while it joins the same
    // two view models: the canvas keeps drawing the object it has.
    std::shared_ptr<VLMTopicConnectorProtocol> connector = m_viewModel->connector();
    const bool reusable = connector && connector->parentController() == m_parent->m_viewModel
                          && connector->childController() == m_viewModel;
    if (!reusable) {
        connector = VLMTopicConnectorProtocol::connectorForTopicNodeType(m_nodeType);
        if (!connector)
            return nullptr;
        connector->setParentController(m_parent->m_viewModel);
        connector->setChildController(m_viewModel);
    }
    if (isCallout()) {
        connector->setCalloutLayoutData(this);
        connector->setParentLayoutData(m_parent);
    }
    const int endConnectionId = getEndConnectionID();
    const int orientation = m_parent->m_axisSettings->orientation();
    connector->setLastAngle(m_parent->m_layoutAngle);
    connector->setLastChildParentConnectionPoint(endConnectionId);
    connector->setLastParentOrientation(orientation);
    // Its cached outline was for the last place.
    if (reusable)
        connector->invalidatePolygons();
    return connector;
}

void VLMLayoutData::partlyUpdateLayoutWithOffset(QPointF d)
{
    if (!m_parent) {
        setAbsoluteLocation(m_viewModel ? -m_viewModel->hitTestRect().center() : QPointF());
        return;
    }
    const auto shape = m_viewModel ? m_viewModel->topicShapeModel() : nullptr;
    if (shape) {
        // Read again here, not under the stamp the record was read with.
        m_geometryStamp = 0;
        m_connectionPoints = layoutDataConnectionPointsOf(*shape);
        m_endPoint = connectionPointForConnectionId(getEndConnectionID());
        m_hitTestRect = m_viewModel->hitTestRect();
    }
    const QPointF anchor = shape ? shape->anchorPointVector() : m_anchorPointVector;
    const QPointF delta = d + (m_previousAnchorPointVector - anchor);
    m_previousAnchorPointVector = anchor;
    m_anchorPointVector = anchor;
    setAbsoluteLocation(m_absoluteLocation + delta);
    m_location += delta;
    updateConnector();
    if (m_viewModel)
        m_viewModel->setConnector(makeConnector());

    const QPointF left = childrenDisplacementLeftSide();
    const QPointF right = childrenDisplacement();
    const QPointF deltaLeft = left - m_previousChildrenDisplacementLeftSide;
    const QPointF deltaRight = right - m_previousChildrenDisplacement;
    m_previousChildrenDisplacementLeftSide = left;
    m_previousChildrenDisplacement = right;
    if (shape)
        m_center = shape->center();

    for (const auto &child : std::as_const(m_children)) {
        if (child->isBoundary() || child->isShape() || child->isCallout())
            continue;
        child->postOrderTraverse([&](VLMLayoutData *record) {
            record->setAbsoluteLocation(record->m_absoluteLocation
                                        + (record->m_isInSecondLayoutGroup ? deltaLeft : deltaRight) + d);
        });
    }
    for (const auto &child : std::as_const(m_children)) {
        if (child->isShape() && child->m_viewModel && child->m_viewModel->topicShapeModel())
            child->m_viewModel->topicShapeModel()->invalidateRender();
    }
}

VLMLayoutData::InputDonor::LayoutStateValues VLMLayoutData::InputDonor::LayoutStateValues::of(
    const VLChildrenLayoutState &state, bool writtenByCommit)
{
    return {state.previousLayoutAngle(),
            state.previousChildrenHeight(),
            state.previousChildrenDisplacement(),
            state.previousChildrenHeightLeftSide(),
            state.previousChildrenDisplacementLeftSide(),
            writtenByCommit};
}
