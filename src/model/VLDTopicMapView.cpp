#include "model/VLDTopicMapView.h"

#include "foundation/VLNumber.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"

const QString VLTopicNodeIsExpandedChanged = QStringLiteral("VLTopicNodeIsExpandedChanged");

VLDTopicMapView::VLDTopicMapView(Passkey passkey)
    : VLDTopicNodeStyle(passkey)
{
}

VLDTopicMapView::~VLDTopicMapView() = default;

std::shared_ptr<VLDTopicMapView> VLDTopicMapView::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTopicMapView>(document);
}

std::shared_ptr<VLDTopicMapView> VLDTopicMapView::initWithElement(const ElementPtr &element,
                                                                 VLPersistentDocument *document)
{
    return makeWithElement<VLDTopicMapView>(element, document);
}

void VLDTopicMapView::setUpWithDocument(VLPersistentDocument *document)
{
    VLDTopicNodeStyle::setUpWithDocument(document);
    element()->setName(QStringLiteral("topic-node-view"));
    const VLChildrenLayoutState emptyState;
    writeChildElement(QStringLiteral("children-layout-state"),
                      emptyState.freshXMLElementNamed(QStringLiteral("children-layout-state")));
}

void VLDTopicMapView::populateFromElement()
{
    VLDTopicNodeStyle::populateFromElement();
    // Read straight into the fields: the attributes stay as they were saved.
    m_isExpanded = VLNumber::booleanNumberFromString(attributeValue(QStringLiteral("is-expanded")));
    m_zIndex = VLNumber::integerNumberFromString(attributeValue(QStringLiteral("z-index")));
}

void VLDTopicMapView::performPostLoadingActions()
{
    // Nothing refers to other nodes yet.
}

void VLDTopicMapView::setTopicNode(const std::shared_ptr<VLDTopicNode> &topicNode)
{
    if (m_topicNode.lock() == topicNode)
        return;
    willChangeValueForKey(QStringLiteral("topicNode"));
    m_topicNode = topicNode;
    didChangeValueForKey(QStringLiteral("topicNode"));
}

bool VLDTopicMapView::isExpanded() const
{
    const auto node = m_topicNode.lock();
    if (node && node->children().isEmpty())
        return true;
    if (m_isExpanded.isValid())
        return m_isExpanded.toBool();
    return true;
}

void VLDTopicMapView::setIsExpanded(const QVariant &expanded)
{
    const auto node = m_topicNode.lock();
    if (node && node->isLinkLine())
        return;
    const bool newAnswer = expanded.isValid() ? expanded.toBool() : true;
    if (isExpanded() == newAnswer)
        return;
    willChangeValueForKey(QStringLiteral("isExpanded"));
    registerUndo<VLDTopicMapView>(QString(), [old = m_isExpanded](VLDTopicMapView &self) { self.setIsExpanded(old); });
    m_isExpanded = expanded.isValid() ? QVariant(expanded.toBool()) : QVariant();
    writeAttribute(QStringLiteral("is-expanded"), VLAttributeForm::booleanNumber(m_isExpanded));
    if (node) {
        if (const auto map = node->derivedMap()) {
            VLNotificationCenter::defaultCenter().postNotificationName(
                VLTopicNodeIsExpandedChanged, map.get(),
                {{QStringLiteral("topicNode"), VLObject::variantFromObject(node.get())}});
        }
    }
    didChangeValueForKey(QStringLiteral("isExpanded"));
}

void VLDTopicMapView::setZIndex(const QVariant &zIndex)
{
    const QVariant value = zIndex.isValid() ? QVariant(zIndex.toLongLong()) : QVariant();
    setAttributeValue(&VLDTopicMapView::setZIndex, QStringLiteral("zIndex"), m_zIndex, value,
                      QStringLiteral("z-index"), VLAttributeForm::integerNumber);
    if (const auto node = m_topicNode.lock())
        node->invalidateThumbnail();
}
