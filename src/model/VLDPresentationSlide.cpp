#include "model/VLDPresentationSlide.h"

#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "platform/VLXMLElement.h"

using Self = VLDPresentationSlide;

namespace {
const QString TopicNodesName = QStringLiteral("topic-nodes");
const QString CollapsedTopicNodesName = QStringLiteral("collapsed-topic-nodes");
const QString TopicNodeRefName = QStringLiteral("topic-node-ref");
} // namespace

VLDPresentationSlide::VLDPresentationSlide(Passkey passkey)
    : VLDataObject(passkey)
{
}

std::shared_ptr<VLDPresentationSlide> VLDPresentationSlide::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDPresentationSlide>(document);
}

std::shared_ptr<VLDPresentationSlide> VLDPresentationSlide::initWithElement(const ElementPtr &element,
                                                                            VLPersistentDocument *document)
{
    return makeWithElement<VLDPresentationSlide>(element, document);
}

void VLDPresentationSlide::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("presentation-slide"));
    m_vlObjectId = generateUUID();
}

void VLDPresentationSlide::populateFromElement()
{
    m_vlObjectId = generateUUID();
    const QString hidden = attributeValue(QStringLiteral("is-hidden"));
    m_isHidden = !hidden.isEmpty() && VLNumber::booleanNumberFromString(hidden).toBool();
    m_topicNodeIds = readIdentifierList(VLXML::elementForName(element(), TopicNodesName));
    m_collapsedTopicNodeIds = readIdentifierList(VLXML::elementForName(element(), CollapsedTopicNodesName));
}

void VLDPresentationSlide::setIsHidden(bool isHidden)
{
    setAttributeValue(&Self::setIsHidden, QStringLiteral("isHidden"), m_isHidden, isHidden,
                      QStringLiteral("is-hidden"), VLAttributeForm::boolean);
}

void VLDPresentationSlide::setTopicNodeIds(const QStringList &identifiers)
{
    setValue(&Self::setTopicNodeIds, QStringLiteral("topicNodeIds"), m_topicNodeIds, identifiers,
             [this](const QStringList &stored) { writeIdentifierList(TopicNodesName, stored); });
}

void VLDPresentationSlide::setCollapsedTopicNodeIds(const QStringList &identifiers)
{
    setValue(&Self::setCollapsedTopicNodeIds, QStringLiteral("collapsedTopicNodeIds"), m_collapsedTopicNodeIds,
             identifiers, [this](const QStringList &stored) { writeIdentifierList(CollapsedTopicNodesName, stored); });
}

void VLDPresentationSlide::writeIdentifierList(const QString &name, const QStringList &identifiers)
{
    auto container = VLXMLElement::initWithName(name);
    for (const QString &identifier : identifiers)
        container->addChild(VLXMLElement::initWithName(TopicNodeRefName, identifier));
    writeChildElement(name, container);
}

QStringList VLDPresentationSlide::readIdentifierList(const ElementPtr &container)
{
    QStringList identifiers;
    if (!container)
        return identifiers;
    for (const auto &child : container->elementsForName(TopicNodeRefName))
        identifiers.append(child->stringValue());
    return identifiers;
}
