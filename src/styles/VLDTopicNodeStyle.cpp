#include "styles/VLDTopicNodeStyle.h"

#include "foundation/VLXML.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDLineStyle.h"

namespace {

const QString kTopicNodeStyleElementName = QStringLiteral("topic-node-style");

} // namespace

VLDTopicNodeStyle::VLDTopicNodeStyle(Passkey passkey)
    : VLDataObject(passkey)
{
}

VLDTopicNodeStyle::~VLDTopicNodeStyle() = default;

const QStringList &VLDTopicNodeStyle::subStyleElementNames()
{
    static const QStringList names{
        QStringLiteral("callout-style"),
        QStringLiteral("children-coloring-mode-style"),
        QStringLiteral("children-connection-style"),
        QStringLiteral("children-default-style"),
        QStringLiteral("children-layout-style"),
        QStringLiteral("effect-style"),
        QStringLiteral("fill-style"),
        QStringLiteral("line-style"),
        QStringLiteral("children-outline-numbering-style"),
        QStringLiteral("shape-style"),
    };
    return names;
}

VLDataObject::ElementPtr VLDTopicNodeStyle::styleElement() const
{
    if (!isViewRecord())
        return element();
    return VLXML::elementForName(element(), kTopicNodeStyleElementName, true);
}

void VLDTopicNodeStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    if (isViewRecord())
        completeSubStyleElements();
}

void VLDTopicNodeStyle::completeSubStyleElements()
{
    const ElementPtr style = styleElement();
    if (!style)
        return;
    for (const QString &name : subStyleElementNames())
        VLXML::elementForName(style, name, true);
}

void VLDTopicNodeStyle::populateFromElement()
{
    // The values stay in the element as loaded; a view record always holds
    // all ten sub-style elements.
    if (isViewRecord())
        completeSubStyleElements();
}

void VLDTopicNodeStyle::placeSubStyleElement(const ElementPtr &subStyle)
{
    const ElementPtr style = styleElement();
    if (!style || !subStyle)
        return;
    if (subStyle->hasParent())
        subStyle->detach();
    const QString name = subStyle->name();
    const QStringList &order = subStyleElementNames();
    const int rank = int(order.indexOf(name));
    int index = -1;
    int after = 0;
    const int count = style->childCount();
    for (int i = 0; i < count; ++i) {
        const auto node = style->childAtIndex(i);
        if (!node->isElement())
            continue;
        if (node->name() == name) {
            index = i;
            break;
        }
        const int otherRank = int(order.indexOf(node->name()));
        if (otherRank >= 0 && otherRank < rank)
            after = i + 1;
    }
    if (index >= 0) {
        style->childAtIndex(index)->detach();
        style->insertChild(subStyle, index);
    } else {
        style->insertChild(subStyle, after);
    }
}

void VLDTopicNodeStyle::setLineStyle(const std::shared_ptr<VLDLineStyle> &lineStyle)
{
    if (lineStyle == m_lineStyle)
        return;
    const QString key = QStringLiteral("lineStyle");
    willChangeValueForKey(key);
    const std::shared_ptr<VLDLineStyle> old = m_lineStyle;
    registerUndo<VLDTopicNodeStyle>(QString(), [old](VLDTopicNodeStyle &self) { self.setLineStyle(old); });
    m_lineStyle = lineStyle;
    if (lineStyle) {
        lineStyle->setPersistentDocument(persistentDocument());
        lineStyle->setTopicNodeStyle(sharedAs<VLDataObject>());
        placeSubStyleElement(lineStyle->element());
        if (isObserving())
            lineStyle->startObserving();
    }
    if (old) {
        const ElementPtr oldElement = old->element();
        old->prepareForDeletion();
        if (oldElement && oldElement->hasParent())
            oldElement->detach();
    }
    didChangeValueForKey(key);
}

std::shared_ptr<VLDLineStyle> VLDTopicNodeStyle::ensureLineStyle()
{
    if (m_lineStyle)
        return m_lineStyle;
    const ElementPtr style = styleElement();
    const ElementPtr saved = style ? VLXML::elementForName(style, QStringLiteral("line-style")) : nullptr;
    setLineStyle(saved ? VLDLineStyle::initWithElement(saved, persistentDocument())
                       : VLDLineStyle::initWithDocument(persistentDocument()));
    return m_lineStyle;
}

void VLDTopicNodeStyle::startObserving()
{
    if (isObserving())
        return;
    VLDataObject::startObserving();
    if (m_lineStyle)
        m_lineStyle->startObserving();
}

void VLDTopicNodeStyle::stopObserving()
{
    VLDataObject::stopObserving();
    if (m_lineStyle && m_lineStyle->isObserving())
        m_lineStyle->stopObserving();
}

void VLDTopicNodeStyle::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    setLineStyle(nullptr);
    VLDataObject::prepareForDeletion();
}

bool VLDTopicNodeStyle::isEmptyStyle() const
{
    const ElementPtr style = isViewRecord() ? VLXML::elementForName(element(), kTopicNodeStyleElementName)
                                            : element();
    if (!style)
        return true;
    if (style->attributeCount() > 0)
        return false;
    for (const ElementPtr &child : style->childElements()) {
        if (child->attributeCount() > 0 || child->childCount() > 0)
            return false;
    }
    return true;
}
