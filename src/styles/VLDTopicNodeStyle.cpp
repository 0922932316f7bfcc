#include "styles/VLDTopicNodeStyle.h"

#include "foundation/VLXML.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLDShapeStyle.h"

namespace {

const QString kTopicNodeStyleElementName = QStringLiteral("topic-node-style");
const QString kDummyElementName = QStringLiteral("DUMMY-TOPIC-NODE-STYLE");

const QString kCalloutStyle = QStringLiteral("calloutStyle");
const QString kChildrenColoringModeStyle = QStringLiteral("childrenColoringModeStyle");
const QString kChildrenConnectionStyle = QStringLiteral("childrenConnectionStyle");
const QString kChildrenDefaultStyle = QStringLiteral("childrenDefaultStyle");
const QString kChildrenLayoutStyle = QStringLiteral("childrenLayoutStyle");
const QString kEffectStyle = QStringLiteral("effectStyle");
const QString kFillStyle = QStringLiteral("fillStyle");
const QString kLineStyle = QStringLiteral("lineStyle");
const QString kChildrenOutlineNumberingStyle = QStringLiteral("childrenOutlineNumberingStyle");
const QString kShapeStyle = QStringLiteral("shapeStyle");

// Whether the sub-records of a view record observe their own values to
// report them to the record (propertyChanged).  The record keeps no cache of
// resolved values yet, so nothing needs the reports, and the subscriptions
// of ten records per topic would dominate loading a document; switch this
// on together with the cache.  The outline-numbering record always
// observes: its changes renumber the topics below.
constexpr bool kViewSubRecordsReportChanges = false;

bool subRecordObserves(const QString &key, bool viewRecord)
{
    return !viewRecord || kViewSubRecordsReportChanges || key == kChildrenOutlineNumberingStyle;
}

} // namespace

VLDTopicNodeStyle::VLDTopicNodeStyle(Passkey passkey)
    : VLDataObject(passkey)
{
}

VLDTopicNodeStyle::~VLDTopicNodeStyle() = default;

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTopicNodeStyle>(document);
}

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::initWithElement(const ElementPtr &element,
                                                                     VLPersistentDocument *document)
{
    return makeWithElement<VLDTopicNodeStyle>(element, document);
}

const QStringList &VLDTopicNodeStyle::subStyleKeys()
{
    static const QStringList keys{kCalloutStyle,         kChildrenColoringModeStyle, kChildrenConnectionStyle,
                                  kChildrenDefaultStyle, kChildrenLayoutStyle,       kEffectStyle,
                                  kFillStyle,            kLineStyle,                 kChildrenOutlineNumberingStyle,
                                  kShapeStyle};
    return keys;
}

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

QString VLDTopicNodeStyle::elementNameForSubStyleKey(const QString &key)
{
    const int index = int(subStyleKeys().indexOf(key));
    return index < 0 ? QString() : subStyleElementNames().at(index);
}

VLDataObject::ElementPtr VLDTopicNodeStyle::styleElement() const
{
    if (!isViewRecord())
        return element();
    if (!element())
        return nullptr;
    if (ElementPtr style = VLXML::elementForName(element(), kTopicNodeStyleElementName))
        return style;
    if (ElementPtr dummy = VLXML::elementForName(element(), kDummyElementName)) {
        dummy->setName(kTopicNodeStyleElementName);
        return dummy;
    }
    return VLXML::elementForName(element(), kTopicNodeStyleElementName, true);
}

void VLDTopicNodeStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    if (isViewRecord()) {
        if (!m_madeForLoading)
            completeSubStyleRecords();
    } else
        element()->setName(kDummyElementName);
}

void VLDTopicNodeStyle::makeEmptySubStyle(const QString &key)
{
    VLPersistentDocument *document = persistentDocument();
    if (key == kCalloutStyle)
        setCalloutStyle(VLDTopicNodeStyle::initWithDocument(document));
    else if (key == kChildrenColoringModeStyle)
        setChildrenColoringModeStyle(VLDColoringModeStyle::initWithDocument(document));
    else if (key == kChildrenConnectionStyle)
        setChildrenConnectionStyle(VLDConnectionStyle::initWithDocument(document));
    else if (key == kChildrenDefaultStyle)
        setChildrenDefaultStyle(VLDTopicNodeStyle::initWithDocument(document));
    else if (key == kChildrenLayoutStyle)
        setChildrenLayoutStyle(VLDLayoutStyle::initWithDocument(document));
    else if (key == kEffectStyle)
        setEffectStyle(VLDEffectStyle::initWithDocument(document));
    else if (key == kFillStyle)
        setFillStyle(VLDFillStyle::initWithDocument(document));
    else if (key == kLineStyle)
        setLineStyle(VLDLineStyle::initWithDocument(document));
    else if (key == kChildrenOutlineNumberingStyle)
        setChildrenOutlineNumberingStyle(VLDOutlineStyle::initWithDocument(document));
    else if (key == kShapeStyle)
        setShapeStyle(VLDShapeStyle::initWithDocument(document));
}

void VLDTopicNodeStyle::completeSubStyleRecords()
{
    for (const QString &key : subStyleKeys()) {
        if (!subStyleForKey(key))
            makeEmptySubStyle(key);
    }
}

template <class T>
void VLDTopicNodeStyle::loadLink(void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &), const QString &key)
{
    const ElementPtr style = styleElement();
    const ElementPtr saved = style ? VLXML::elementForName(style, elementNameForSubStyleKey(key)) : nullptr;
    if (!saved) {
        if (!isViewRecord())
            (this->*setter)(nullptr);
        return;
    }
    // An empty saved sub-style gives an empty record over a fresh element,
    // which reads as it was saved.
    if (isViewRecord() && saved->attributeCount() == 0 && saved->childElements().empty()) {
        makeEmptySubStyle(key);
        return;
    }
    const std::shared_ptr<T> record = T::initWithElement(saved, persistentDocument());
    (this->*setter)(record);
    // A plain record keeps only sub-records with values; a view record keeps
    // them all, so that the element stays as it was saved.
    if (!isViewRecord() && record && record->isEmptyStyle())
        (this->*setter)(nullptr);
}

void VLDTopicNodeStyle::populateFromElement()
{
    loadLink<VLDTopicNodeStyle>(&VLDTopicNodeStyle::setCalloutStyle, kCalloutStyle);
    loadLink<VLDColoringModeStyle>(&VLDTopicNodeStyle::setChildrenColoringModeStyle, kChildrenColoringModeStyle);
    loadLink<VLDConnectionStyle>(&VLDTopicNodeStyle::setChildrenConnectionStyle, kChildrenConnectionStyle);
    loadLink<VLDTopicNodeStyle>(&VLDTopicNodeStyle::setChildrenDefaultStyle, kChildrenDefaultStyle);
    loadLink<VLDLayoutStyle>(&VLDTopicNodeStyle::setChildrenLayoutStyle, kChildrenLayoutStyle);
    loadLink<VLDOutlineStyle>(&VLDTopicNodeStyle::setChildrenOutlineNumberingStyle, kChildrenOutlineNumberingStyle);
    loadLink<VLDEffectStyle>(&VLDTopicNodeStyle::setEffectStyle, kEffectStyle);
    loadLink<VLDFillStyle>(&VLDTopicNodeStyle::setFillStyle, kFillStyle);
    loadLink<VLDLineStyle>(&VLDTopicNodeStyle::setLineStyle, kLineStyle);
    loadLink<VLDShapeStyle>(&VLDTopicNodeStyle::setShapeStyle, kShapeStyle);
    if (isViewRecord())
        completeSubStyleRecords();
}

void VLDTopicNodeStyle::placeSubStyleElement(const ElementPtr &subStyle)
{
    const ElementPtr style = styleElement();
    if (!style || !subStyle)
        return;
    const QString name = subStyle->name();
    // Already in place (a loaded record over its own saved element).
    if (subStyle->hasParent() && subStyle->parent() == style)
        return;
    if (subStyle->hasParent())
        subStyle->detach();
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
    } else if (m_restoreIndex >= 0 && m_restoreIndex <= count) {
        style->insertChild(subStyle, m_restoreIndex);
    } else {
        style->insertChild(subStyle, after);
    }
}

template <class T>
void VLDTopicNodeStyle::setLink(std::shared_ptr<T> &field, const std::shared_ptr<T> &value, const QString &key,
                                void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &))
{
    if (value == field)
        return;
    if (!element()) {
        // The record is torn down and waits in the undo stack; its element,
        // with the sub-style elements inside, comes back as a whole.  Undo
        // and redo steps that reach it meanwhile only swap the links.
        willChangeValueForKey(key);
        registerUndo<VLDTopicNodeStyle>(QString(), [setter, old = field](VLDTopicNodeStyle &self) {
            (self.*setter)(old);
        });
        field = value;
        didChangeValueForKey(key);
        return;
    }
    willChangeValueForKey(key);
    const std::shared_ptr<T> old = field;
    const ElementPtr oldElement = old ? old->element() : nullptr;
    // Undo puts the old element back where it stood, so that the style
    // element reads as before whatever order it was saved in.
    const ElementPtr style = styleElement();
    const int oldIndex = (oldElement && style && oldElement->hasParent() && oldElement->parent() == style)
                             ? oldElement->index()
                             : -1;
    registerUndo<VLDTopicNodeStyle>(QString(), [setter, old, oldIndex](VLDTopicNodeStyle &self) {
        self.m_restoreIndex = oldIndex;
        (self.*setter)(old);
        self.m_restoreIndex = -1;
    });
    if (old)
        old->prepareForDeletion();
    if (oldElement && oldElement->hasParent())
        oldElement->detach();
    field = value;
    if (value) {
        value->setPersistentDocument(persistentDocument());
        if (value->element())
            value->element()->setName(elementNameForSubStyleKey(key));
        if constexpr (std::is_base_of_v<VLDStyleSubRecord, T>)
            value->setTopicNodeStyle(sharedAs<VLDataObject>());
        placeSubStyleElement(value->element());
        if (isObserving() && subRecordObserves(key, isViewRecord()))
            value->startObserving();
    }
    didChangeValueForKey(key);
}

void VLDTopicNodeStyle::setCalloutStyle(const std::shared_ptr<VLDTopicNodeStyle> &style)
{
    setLink(m_calloutStyle, style, kCalloutStyle, &VLDTopicNodeStyle::setCalloutStyle);
}

void VLDTopicNodeStyle::setChildrenColoringModeStyle(const std::shared_ptr<VLDColoringModeStyle> &style)
{
    setLink(m_childrenColoringModeStyle, style, kChildrenColoringModeStyle,
            &VLDTopicNodeStyle::setChildrenColoringModeStyle);
}

void VLDTopicNodeStyle::setChildrenConnectionStyle(const std::shared_ptr<VLDConnectionStyle> &style)
{
    setLink(m_childrenConnectionStyle, style, kChildrenConnectionStyle, &VLDTopicNodeStyle::setChildrenConnectionStyle);
}

void VLDTopicNodeStyle::setChildrenDefaultStyle(const std::shared_ptr<VLDTopicNodeStyle> &style)
{
    setLink(m_childrenDefaultStyle, style, kChildrenDefaultStyle, &VLDTopicNodeStyle::setChildrenDefaultStyle);
}

void VLDTopicNodeStyle::setChildrenLayoutStyle(const std::shared_ptr<VLDLayoutStyle> &style)
{
    setLink(m_childrenLayoutStyle, style, kChildrenLayoutStyle, &VLDTopicNodeStyle::setChildrenLayoutStyle);
}

void VLDTopicNodeStyle::setEffectStyle(const std::shared_ptr<VLDEffectStyle> &style)
{
    setLink(m_effectStyle, style, kEffectStyle, &VLDTopicNodeStyle::setEffectStyle);
}

void VLDTopicNodeStyle::setFillStyle(const std::shared_ptr<VLDFillStyle> &style)
{
    setLink(m_fillStyle, style, kFillStyle, &VLDTopicNodeStyle::setFillStyle);
}

void VLDTopicNodeStyle::setLineStyle(const std::shared_ptr<VLDLineStyle> &lineStyle)
{
    setLink(m_lineStyle, lineStyle, kLineStyle, &VLDTopicNodeStyle::setLineStyle);
}

void VLDTopicNodeStyle::setChildrenOutlineNumberingStyle(const std::shared_ptr<VLDOutlineStyle> &style)
{
    setLink(m_childrenOutlineNumberingStyle, style, kChildrenOutlineNumberingStyle,
            &VLDTopicNodeStyle::setChildrenOutlineNumberingStyle);
}

void VLDTopicNodeStyle::setShapeStyle(const std::shared_ptr<VLDShapeStyle> &style)
{
    setLink(m_shapeStyle, style, kShapeStyle, &VLDTopicNodeStyle::setShapeStyle);
}

std::shared_ptr<VLDataObject> VLDTopicNodeStyle::subStyleForKey(const QString &key) const
{
    if (key == kCalloutStyle)
        return m_calloutStyle;
    if (key == kChildrenColoringModeStyle)
        return m_childrenColoringModeStyle;
    if (key == kChildrenConnectionStyle)
        return m_childrenConnectionStyle;
    if (key == kChildrenDefaultStyle)
        return m_childrenDefaultStyle;
    if (key == kChildrenLayoutStyle)
        return m_childrenLayoutStyle;
    if (key == kEffectStyle)
        return m_effectStyle;
    if (key == kFillStyle)
        return m_fillStyle;
    if (key == kLineStyle)
        return m_lineStyle;
    if (key == kChildrenOutlineNumberingStyle)
        return m_childrenOutlineNumberingStyle;
    if (key == kShapeStyle)
        return m_shapeStyle;
    return nullptr;
}

void VLDTopicNodeStyle::resetSubStyleForKey(const QString &key)
{
    makeEmptySubStyle(key);
}

std::shared_ptr<VLDLineStyle> VLDTopicNodeStyle::ensureLineStyle()
{
    if (!m_lineStyle)
        setLineStyle(VLDLineStyle::initWithDocument(persistentDocument()));
    return m_lineStyle;
}

// --- Values by key path ---------------------------------------------------------------

QVariant VLDTopicNodeStyle::ownStylePropertyForKeyPath(const QString &keyPath) const
{
    const int dot = int(keyPath.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return valueForKey(keyPath);
    const std::shared_ptr<VLDataObject> sub = subStyleForKey(keyPath.left(dot));
    if (!sub)
        return QVariant();
    const QString rest = keyPath.mid(dot + 1);
    if (rest.contains(QLatin1Char('.'))) {
        if (const auto *style = qobject_cast<const VLDTopicNodeStyle *>(sub.get()))
            return style->ownStylePropertyForKeyPath(rest);
        return QVariant();
    }
    const QVariant value = sub->valueForKey(rest);
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    return value;
}

bool VLDTopicNodeStyle::inheritFromParentStyle(const QString &group) const
{
    const VLDTopicNode *node = viewRecordTopicNode();
    if (!node || !node->isDefaultTopicType())
        return false;
    const auto parent = node->parent();
    const auto parentView = parent ? parent->view() : nullptr;
    if (!parentView)
        return false;
    const std::shared_ptr<VLDataObject> linked = parentView->subStyleForKey(group);
    if (!linked)
        return false;
    const int index = linked->metaObject()->indexOfProperty("childrenInheritValues");
    if (index >= 0 && linked->valueForKey(QStringLiteral("childrenInheritValues")).toBool())
        return true;
    return parentView->inheritFromParentStyle(group);
}

QVariant VLDTopicNodeStyle::getStylePropertyForKeyPath(const QString &keyPath) const
{
    const QVariant own = ownStylePropertyForKeyPath(keyPath);
    if (!own.isNull())
        return own;
    const int dot = int(keyPath.lastIndexOf(QLatin1Char('.')));
    const QString group = dot < 0 ? keyPath : keyPath.left(dot);
    const QString last = dot < 0 ? keyPath : keyPath.mid(dot + 1);
    if (isViewRecord()) {
        if (VLDTopicNode *node = viewRecordTopicNode()) {
            const auto parent = node->parent();
            if (parent && parent->view()) {
                if (inheritFromParentStyle(group))
                    return parent->view()->getStylePropertyForKeyPath(keyPath);
                if (node->isDefaultTopicType()) {
                    for (auto ancestor = parent; ancestor; ancestor = ancestor->parent()) {
                        const auto view = ancestor->view();
                        const auto defaults = view ? view->childrenDefaultStyle() : nullptr;
                        if (defaults) {
                            const QVariant value = defaults->ownStylePropertyForKeyPath(keyPath);
                            if (!value.isNull())
                                return value;
                        }
                        if (!ancestor->isDefaultTopicType())
                            break;
                    }
                }
            }
        }
    }
    // The class default of the sub-record that owns the key.
    if (const auto sub = std::dynamic_pointer_cast<VLDStyleSubRecord>(subStyleForKey(group)))
        return sub->defaultValue(last);
    return QVariant();
}

// --- Owner interface --------------------------------------------------------------------

void VLDTopicNodeStyle::propertyChanged(const QString &keyPath)
{
    // Nothing resolved is cached here yet; the children's records see the
    // change at their next read.
    Q_UNUSED(keyPath);
}

VLDTopicNode *VLDTopicNodeStyle::viewRecordTopicNode() const
{
    if (!isViewRecord())
        return nullptr;
    const auto *view = static_cast<const VLDTopicMapView *>(this);
    return view->topicNode().get();
}

void VLDTopicNodeStyle::startObserving()
{
    if (isObserving())
        return;
    VLDataObject::startObserving();
    for (const QString &key : subStyleKeys()) {
        const auto sub = subStyleForKey(key);
        if (sub && subRecordObserves(key, isViewRecord()))
            sub->startObserving();
    }
}

void VLDTopicNodeStyle::stopObserving()
{
    VLDataObject::stopObserving();
    // A view record's sub-records observe only themselves; they keep doing
    // so while the record waits in the undo stack, so that taking a deletion
    // back costs no new subscriptions.
    if (isViewRecord())
        return;
    for (const QString &key : subStyleKeys()) {
        const auto sub = subStyleForKey(key);
        if (sub && sub->isObserving())
            sub->stopObserving();
    }
}

namespace {

// Whether a sub-style element holds any value: an attribute or text anywhere
// below it.  Empty placeholders (`<advanced-gradient/>`) do not count.
bool holdsValues(const VLDataObject::ElementPtr &element)
{
    if (!element)
        return false;
    if (element->attributeCount() > 0)
        return true;
    for (const auto &child : element->children()) {
        if (const auto childElement = child->asElement()) {
            if (holdsValues(childElement))
                return true;
        } else if (!child->stringValue().trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace

void VLDTopicNodeStyle::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    if (isViewRecord()) {
        // The sub-style elements leave with the record's element.  Only the
        // sub-records that hold values are unlinked and torn down, so that
        // what they refer to (a fill's texture, say) is given back; the
        // empty ones stay linked, which keeps deleting large branches cheap.
        for (const QString &key : subStyleKeys()) {
            const auto sub = subStyleForKey(key);
            if (sub && holdsValues(sub->element()))
                resetSubStyleToNone(key);
        }
    } else {
        for (const QString &key : subStyleKeys())
            resetSubStyleToNone(key);
    }
    VLDataObject::prepareForDeletion();
}

void VLDTopicNodeStyle::resetSubStyleToNone(const QString &key)
{
    if (key == kCalloutStyle)
        setCalloutStyle(nullptr);
    else if (key == kChildrenColoringModeStyle)
        setChildrenColoringModeStyle(nullptr);
    else if (key == kChildrenConnectionStyle)
        setChildrenConnectionStyle(nullptr);
    else if (key == kChildrenDefaultStyle)
        setChildrenDefaultStyle(nullptr);
    else if (key == kChildrenLayoutStyle)
        setChildrenLayoutStyle(nullptr);
    else if (key == kEffectStyle)
        setEffectStyle(nullptr);
    else if (key == kFillStyle)
        setFillStyle(nullptr);
    else if (key == kLineStyle)
        setLineStyle(nullptr);
    else if (key == kChildrenOutlineNumberingStyle)
        setChildrenOutlineNumberingStyle(nullptr);
    else if (key == kShapeStyle)
        setShapeStyle(nullptr);
}

bool VLDTopicNodeStyle::isEmptyStyle() const
{
    const ElementPtr style = isViewRecord() ? VLXML::elementForName(element(), kTopicNodeStyleElementName)
                                            : element();
    if (style) {
        if (style->attributeCount() > 0)
            return false;
        if (VLXML::elementForName(style, QStringLiteral("text-style")))
            return false;
    }
    for (const QString &key : subStyleKeys()) {
        const auto sub = subStyleForKey(key);
        if (sub && !sub->isEmptyStyle())
            return false;
    }
    return true;
}
