// The layout values of a style record: read from the record's own layout
// record with fixed fallbacks (the angle from the nearest ancestor that holds
// one), never through the cascade.  They serve a node's view record and the
// records of a theme alike.
#include "styles/VLDTopicNodeStyleLayout.h"

#include "styles/VLDTopicNodeStyle.h"

#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLStyleKeyPath.h"

#include <QObject>

VL_LOGGER(VLDTopicNodeStyle)

namespace {

const QString kLayoutModeKeyPath = QStringLiteral("childrenLayoutStyle.layoutMode");
const QString kChildrenOffsetKeyPath = QStringLiteral("childrenLayoutStyle.childrenOffset");
const QString kRepelDistanceKeyPath = QStringLiteral("childrenLayoutStyle.repelDistance");
const QString kLayoutAngleKeyPath = QStringLiteral("childrenLayoutStyle.layoutAngle");

// The central topic and floating topics lay their children out around them.
bool layoutNodeIsCentreLike(const VLDTopicNode *node)
{
    return node && (!node->parent() || node->isFloatingTopic());
}

bool layoutValueIsNone(const QVariant &value)
{
    return !value.isValid() || value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

} // namespace

int VLDTopicNodeStyleLayout::layoutMode(const VLDTopicNodeStyle &self)
{
    QString mode = self.ownStylePropertyForKeyPath(kLayoutModeKeyPath).toString();
    if (mode.isEmpty()) {
        if (layoutNodeIsCentreLike(self.viewRecordTopicNode()))
            return 1;
        mode = QStringLiteral("Linear");
    }
    if (mode == QLatin1String("Radial"))
        return 1;
    if (mode == QLatin1String("Linear"))
        return 0;
    // The layout record takes no other word from code; one a file holds is
    // kept there, reported once per document and read as no own mode.
    if (VLDStyleSubRecord::reportOncePerDocument(self.persistentDocument(), QStringLiteral("layoutMode=") + mode))
        VLLogWarn(QStringLiteral("The stored value '%1' of %2 is not known; the default is used")
                      .arg(mode, kLayoutModeKeyPath));
    return layoutNodeIsCentreLike(self.viewRecordTopicNode()) ? 1 : 0;
}

void VLDTopicNodeStyleLayout::setLayoutMode(VLDTopicNodeStyle &self, int layoutMode)
{
    if (layoutMode == 0)
        self.setStyleProperty(QStringLiteral("Linear"), kLayoutModeKeyPath);
    else if (layoutMode == 1)
        self.setStyleProperty(QStringLiteral("Radial"), kLayoutModeKeyPath);
    // A node that now lays out radially with all its children on one side
    // sends the last half of them (in child order) to the other side.
    VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node || self.layoutMode() != 1 || node->children().isEmpty())
        return;
    QList<VLDTopicNode::NodePtr> first;
    QList<VLDTopicNode::NodePtr> second;
    for (const VLDTopicNode::NodePtr &child : node->children()) {
        const auto view = child->view();
        if (!view)
            continue;
        (view->isInSecondLayoutGroup() ? second : first).append(child);
    }
    if (!first.isEmpty() && !second.isEmpty())
        return;
    const bool fromFirst = !first.isEmpty();
    const QList<VLDTopicNode::NodePtr> &group = fromFirst ? first : second;
    const int count = int(group.size());
    if (count <= 1)
        return;
    for (int i = count - 1; i >= count / 2; --i)
        group.at(i)->view()->setIsInSecondLayoutGroup(fromFirst);
}

double VLDTopicNodeStyleLayout::childrenOffset(const VLDTopicNodeStyle &self)
{
    const QVariant own = self.ownStylePropertyForKeyPath(kChildrenOffsetKeyPath);
    if (!layoutValueIsNone(own))
        return own.toDouble();
    if (layoutNodeIsCentreLike(self.viewRecordTopicNode()))
        return 60.0;
    return VLDLayoutStyle::defaultValueForKey(QStringLiteral("childrenOffset")).toDouble();
}

void VLDTopicNodeStyleLayout::setChildrenOffset(VLDTopicNodeStyle &self, double offset)
{
    self.setStyleProperty(offset, kChildrenOffsetKeyPath);
    if (VLUndoManager *manager = self.undoManager())
        manager->setActionName(QObject::tr("Set Children Offset"));
}

double VLDTopicNodeStyleLayout::repelDistance(const VLDTopicNodeStyle &self)
{
    const QVariant own = self.ownStylePropertyForKeyPath(kRepelDistanceKeyPath);
    return layoutValueIsNone(own) ? VLDLayoutStyle::defaultValueForKey(QStringLiteral("repelDistance")).toDouble()
                                  : own.toDouble();
}

void VLDTopicNodeStyleLayout::setRepelDistance(VLDTopicNodeStyle &self, double distance)
{
    self.setStyleProperty(distance, kRepelDistanceKeyPath);
}

double VLDTopicNodeStyleLayout::getLocalLayoutLayoutAngleOrInheritFromParent(const VLDTopicNodeStyle &self)
{
    const QVariant own = self.ownStylePropertyForKeyPath(kLayoutAngleKeyPath);
    if (!layoutValueIsNone(own))
        return own.toDouble();
    const VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node)
        return VLDLayoutStyle::defaultValueForKey(QStringLiteral("layoutAngle")).toDouble();
    // The ancestors' answer changes only with style values or the tree: it
    // holds for one generation.
    const void *key = &VLStyleKeyPath::intern(kLayoutAngleKeyPath);
    if (const QVariant *cached = self.cachedResolvedValue(key, VLDTopicNodeStyle::AncestorLayoutAngleResolution))
        return cached->toDouble();
    double angle = VLDLayoutStyle::defaultValueForKey(QStringLiteral("layoutAngle")).toDouble();
    for (auto ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
        if (const auto view = ancestor->view()) {
            const QVariant value = view->ownStylePropertyForKeyPath(kLayoutAngleKeyPath);
            if (!layoutValueIsNone(value)) {
                angle = value.toDouble();
                break;
            }
        }
    }
    self.rememberResolvedValue(key, VLDTopicNodeStyle::AncestorLayoutAngleResolution, angle);
    return angle;
}

double VLDTopicNodeStyleLayout::layoutAngle(const VLDTopicNodeStyle &self)
{
    return self.getLocalLayoutLayoutAngleOrInheritFromParent();
}

void VLDTopicNodeStyleLayout::setLayoutAngle(VLDTopicNodeStyle &self, double angle)
{
    // The own record directly: nothing goes to the children.  A record
    // without a layout record (some theme styles) keeps nothing.
    const auto layout =
        std::dynamic_pointer_cast<VLDLayoutStyle>(self.subStyleForKey(QStringLiteral("childrenLayoutStyle")));
    if (!layout)
        return;
    // Turning a node back to the angle it is drawn at anyway gives up its own.
    if (self.isViewRecord() && !layout->layoutAngle().isNull()
        && angle == static_cast<const VLDTopicMapView *>(&self)->calculatedLayoutAngle()) {
        layout->setLayoutAngle(QVariant());
        return;
    }
    layout->setLayoutAngle(angle);
}
