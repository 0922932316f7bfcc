#include "styles/VLDTopicNodeStyle.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLDictionary.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLDShapeStyle.h"

VL_LOGGER(VLDTopicNodeStyle)

namespace {

using ElementPtr = VLDataObject::ElementPtr;

const QString kOpacity = QStringLiteral("opacity");
const QString kTextStyleDictionary = QStringLiteral("textStyleDictionary");
const QString kTextVerticalPosition = QStringLiteral("textVerticalPosition");
const QString kOpacityAttribute = QStringLiteral("opacity");
const QString kTextVerticalPositionAttribute = QStringLiteral("text-vertical-position");
const QString kTextStyleElementName = QStringLiteral("text-style");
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

namespace {
// Set while a theme style is read from its element: the flag has to be known
// before the record reads its links.
thread_local bool t_loadingThemeStyle = false;
} // namespace

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::initWithElement(const ElementPtr &element,
                                                                     VLPersistentDocument *document,
                                                                     bool isThemeStyle)
{
    const bool previous = t_loadingThemeStyle;
    t_loadingThemeStyle = isThemeStyle;
    const auto reset = qScopeGuard([previous] { t_loadingThemeStyle = previous; });
    return makeWithElement<VLDTopicNodeStyle>(element, document);
}

QVariant VLDTopicNodeStyle::defaultValueForKey(const QString &key)
{
    if (key == kOpacity)
        return QVariant(double(1.0f));
    if (key == kTextVerticalPosition)
        return QStringLiteral("Center");
    if (key == kCalloutStyle)
        return QVariant();
    if (key == kTextStyleDictionary)
        return QVariantMap();
    VLException::raise(QStringLiteral("Unknown key exception"),
                       QStringLiteral("%1 request for default value for key: %2")
                           .arg(QStringLiteral("defaultValueForKey:"), key));
}

const QStringList &VLDTopicNodeStyle::textVerticalPositions()
{
    static const QStringList words{QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")};
    return words;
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
    if (t_loadingThemeStyle && !isViewRecord())
        m_themeStyle = true;
    if (isViewRecord()) {
        if (!m_madeForLoading)
            completeSubStyleElements();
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

void VLDTopicNodeStyle::completeSubStyleElements()
{
    const ElementPtr style = styleElement();
    if (!style)
        return;
    for (const QString &name : subStyleElementNames()) {
        if (!VLXML::elementForName(style, name))
            placeSubStyleElement(VLXMLElement::initWithName(name));
    }
}

namespace {

// Makes a sub-record without undo steps: the record is new and reads as the
// empty element it stands for.
class UndoRegistrationPause
{
public:
    explicit UndoRegistrationPause(VLUndoManager *manager)
        : m_manager(manager && manager->isUndoRegistrationEnabled() ? manager : nullptr)
    {
        if (m_manager)
            m_manager->disableUndoRegistration();
    }
    ~UndoRegistrationPause()
    {
        if (m_manager)
            m_manager->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause &) = delete;
    UndoRegistrationPause &operator=(const UndoRegistrationPause &) = delete;

private:
    VLUndoManager *m_manager;
};

} // namespace

template <class T>
std::shared_ptr<T> VLDTopicNodeStyle::madeOnDemand(const std::shared_ptr<T> &field, const QString &key) const
{
    if (!field && isViewRecord() && element())
        const_cast<VLDTopicNodeStyle *>(this)->makeDeferredSubStyle(key);
    return field;
}

template <class T>
void VLDTopicNodeStyle::adoptDeferredSubStyle(std::shared_ptr<T> &field, const std::shared_ptr<T> &record,
                                              const QString &key)
{
    field = record;
    record->setPersistentDocument(persistentDocument());
    if (record->element())
        record->element()->setName(elementNameForSubStyleKey(key));
    if constexpr (std::is_base_of_v<VLDStyleSubRecord, T>)
        record->setTopicNodeStyle(sharedAs<VLDataObject>());
    // Takes the place of the empty element it stood for.
    placeSubStyleElement(record->element());
    if (isObserving() && subRecordObserves(key, isViewRecord()))
        record->startObserving();
}

void VLDTopicNodeStyle::makeDeferredSubStyle(const QString &key)
{
    if (!styleElement())
        return;
    const UndoRegistrationPause pause(undoManager());
    VLPersistentDocument *document = persistentDocument();
    if (key == kCalloutStyle)
        adoptDeferredSubStyle(m_calloutStyle, VLDTopicNodeStyle::initWithDocument(document), key);
    else if (key == kChildrenColoringModeStyle)
        adoptDeferredSubStyle(m_childrenColoringModeStyle, VLDColoringModeStyle::initWithDocument(document), key);
    else if (key == kChildrenConnectionStyle)
        adoptDeferredSubStyle(m_childrenConnectionStyle, VLDConnectionStyle::initWithDocument(document), key);
    else if (key == kChildrenDefaultStyle)
        adoptDeferredSubStyle(m_childrenDefaultStyle, VLDTopicNodeStyle::initWithDocument(document), key);
    else if (key == kChildrenLayoutStyle)
        adoptDeferredSubStyle(m_childrenLayoutStyle, VLDLayoutStyle::initWithDocument(document), key);
    else if (key == kEffectStyle)
        adoptDeferredSubStyle(m_effectStyle, VLDEffectStyle::initWithDocument(document), key);
    else if (key == kFillStyle)
        adoptDeferredSubStyle(m_fillStyle, VLDFillStyle::initWithDocument(document), key);
    else if (key == kLineStyle)
        adoptDeferredSubStyle(m_lineStyle, VLDLineStyle::initWithDocument(document), key);
    else if (key == kChildrenOutlineNumberingStyle)
        adoptDeferredSubStyle(m_childrenOutlineNumberingStyle, VLDOutlineStyle::initWithDocument(document), key);
    else if (key == kShapeStyle)
        adoptDeferredSubStyle(m_shapeStyle, VLDShapeStyle::initWithDocument(document), key);
}

template <class T>
void VLDTopicNodeStyle::loadLink(void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &), const QString &key)
{
    const ElementPtr style = styleElement();
    const ElementPtr saved = style ? VLXML::elementForName(style, elementNameForSubStyleKey(key)) : nullptr;
    if (!saved) {
        if (!isViewRecord() && !m_themeStyle)
            (this->*setter)(nullptr);
        return;
    }
    // An empty saved sub-style stays as it was saved; its record is made
    // when first asked for.
    if (isViewRecord() && saved->attributeCount() == 0 && saved->childCount() == 0)
        return;
    std::shared_ptr<T> record;
    if constexpr (std::is_same_v<T, VLDTopicNodeStyle>)
        record = VLDTopicNodeStyle::initWithElement(saved, persistentDocument(), m_themeStyle);
    else
        record = T::initWithElement(saved, persistentDocument());
    (this->*setter)(record);
    // A plain record keeps only sub-records with values; a view record keeps
    // them all, so that the element stays as it was saved, and a theme style
    // keeps what its theme says.
    if (!isViewRecord() && !m_themeStyle && record && record->isEmptyStyle())
        (this->*setter)(nullptr);
}

void VLDTopicNodeStyle::readOwnValuesFromStyleElement(const ElementPtr &style)
{
    m_opacity = QVariant();
    m_textVerticalPosition = QString();
    m_textStyleDictionary.reset();
    if (!style)
        return;
    const QString opacityText = style->attributeForName(kOpacityAttribute);
    if (!opacityText.isEmpty()) {
        bool ok = false;
        const double value = opacityText.trimmed().toDouble(&ok);
        if (ok)
            m_opacity = double(float(value));
        else
            VLLogWarn(QStringLiteral("The topic opacity %1 is not a number; it is ignored").arg(opacityText));
    }
    const QString position = style->attributeForName(kTextVerticalPositionAttribute);
    if (!position.isEmpty()) {
        if (textVerticalPositions().contains(position))
            m_textVerticalPosition = position;
        else
            VLLogWarn(QStringLiteral("The text vertical position %1 is not valid; Center is used").arg(position));
    }
    if (const ElementPtr textStyle = VLXML::elementForName(style, kTextStyleElementName))
        m_textStyleDictionary = VLDictionary::textDictionaryFromBaseElement(textStyle);
}

void VLDTopicNodeStyle::setOwnValuesFromStyleElement(const ElementPtr &style)
{
    QVariant opacity;
    QString position;
    std::optional<QVariantMap> textStyle;
    if (style) {
        const QString opacityText = style->attributeForName(kOpacityAttribute);
        bool ok = false;
        const double value = opacityText.trimmed().toDouble(&ok);
        if (ok)
            opacity = value;
        position = style->attributeForName(kTextVerticalPositionAttribute);
        if (!position.isEmpty() && !textVerticalPositions().contains(position)) {
            VLLogWarn(QStringLiteral("The text vertical position %1 is not valid; Center is used").arg(position));
            position = QString();
        }
        if (const ElementPtr textElement = VLXML::elementForName(style, kTextStyleElementName))
            textStyle = VLDictionary::textDictionaryFromBaseElement(textElement);
    }
    if (!opacity.isNull() || !m_opacity.isNull())
        setOpacity(opacity);
    if (textStyle || m_textStyleDictionary)
        setTextStyleDictionary(textStyle);
    if (!position.isEmpty() || !m_textVerticalPosition.isEmpty())
        setTextVerticalPosition(position);
}

void VLDTopicNodeStyle::populateFromElement()
{
    const ElementPtr style = styleElement();
    readOwnValuesFromStyleElement(style);
    if (style) {
        const QStringList &known = subStyleElementNames();
        for (const ElementPtr &child : style->childElements()) {
            const QString name = child->name();
            if (name != kTextStyleElementName && !known.contains(name))
                VLLogWarn(QStringLiteral("Unknown style element %1 in %2 is skipped").arg(name, style->name()));
        }
    }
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
        completeSubStyleElements();
}

// --- Own values --------------------------------------------------------------------------

template <class Arg, class Write>
void VLDTopicNodeStyle::setOwnValue(void (VLDTopicNodeStyle::*setter)(Arg), const QString &key,
                                    std::decay_t<Arg> &field, const std::decay_t<Arg> &value, Write &&write)
{
    using Value = std::decay_t<Arg>;
    const ElementPtr style = element() ? styleElement() : nullptr;
    willChangeValueForKey(key);
    // Undo gives back the value, the attributes in their order and the
    // text-style element at its place.
    const VLXMLAttributeList attributes = style ? style->attributes() : VLXMLAttributeList();
    ElementPtr oldTextStyle = style ? VLXML::elementForName(style, kTextStyleElementName) : nullptr;
    const int oldTextStyleIndex = oldTextStyle ? oldTextStyle->index() : -1;
    registerUndo<VLDTopicNodeStyle>(QString(), [setter, old = Value(field), attributes, oldTextStyle,
                                                oldTextStyleIndex](VLDTopicNodeStyle &self) {
        (self.*setter)(old);
        const ElementPtr current = self.element() ? self.styleElement() : nullptr;
        if (!current)
            return;
        current->setAttributes(attributes);
        const ElementPtr written = VLXML::elementForName(current, kTextStyleElementName);
        if (oldTextStyle && written) {
            // The same text style as before: the former element goes back
            // to its place.
            written->detach();
            if (oldTextStyle->hasParent())
                oldTextStyle->detach();
            current->insertChild(oldTextStyle, qBound(0, oldTextStyleIndex, current->childCount()));
        }
    });
    field = value;
    if (style)
        write(style, static_cast<const Value &>(field));
    didChangeValueForKey(key);
}

void VLDTopicNodeStyle::setOpacity(const QVariant &opacity)
{
    QVariant value;
    if (!opacity.isNull()) {
        bool ok = false;
        const double number = opacity.toDouble(&ok);
        if (!ok)
            VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                               QStringLiteral("The opacity %1 is not a number").arg(opacity.toString()));
        value = double(float(number));
    }
    setOwnValue(&VLDTopicNodeStyle::setOpacity, kOpacity, m_opacity, value,
                [](const ElementPtr &style, const QVariant &stored) {
                    const QString text = VLAttributeForm::cgFloatNumber(stored);
                    if (text.isNull())
                        style->removeAttributeForName(kOpacityAttribute);
                    else
                        style->setAttribute(kOpacityAttribute, text);
                });
    invalidateThumbnails(false);
}

void VLDTopicNodeStyle::setTextStyleDictionary(const std::optional<QVariantMap> &dictionary)
{
    setOwnValue(&VLDTopicNodeStyle::setTextStyleDictionary, kTextStyleDictionary, m_textStyleDictionary, dictionary,
                [](const ElementPtr &style, const std::optional<QVariantMap> &stored) {
                    const ElementPtr old = VLXML::elementForName(style, kTextStyleElementName);
                    ElementPtr fresh;
                    if (stored) {
                        fresh = VLXMLElement::initWithName(kTextStyleElementName);
                        VLDictionary::writeTextStyleDictionaryToElement(*stored, fresh);
                    }
                    // A changed text style takes the place of the old one.
                    if (old && fresh)
                        style->replaceChildAtIndex(old->index(), fresh);
                    else if (old)
                        old->detach();
                    else if (fresh)
                        style->addChild(fresh);
                });
    invalidateThumbnails(false);
}

void VLDTopicNodeStyle::setTextVerticalPosition(const QString &position)
{
    const QString value = position.isEmpty() ? QString() : position;
    if (!value.isNull() && !textVerticalPositions().contains(value))
        VLException::raise(QStringLiteral("InvalidTextVerticalPosition"),
                           QStringLiteral("The text vertical position setting %1 is not valid. Valid values are "
                                          "Top, Center, Bottom")
                               .arg(value));
    setOwnValue(&VLDTopicNodeStyle::setTextVerticalPosition, kTextVerticalPosition, m_textVerticalPosition, value,
                [](const ElementPtr &style, const QString &stored) {
                    if (stored.isNull())
                        style->removeAttributeForName(kTextVerticalPositionAttribute);
                    else
                        style->setAttribute(kTextVerticalPositionAttribute, stored);
                });
    invalidateThumbnails(false);
}

QVariant VLDTopicNodeStyle::textStyleDictionaryValue() const
{
    return m_textStyleDictionary ? QVariant(*m_textStyleDictionary) : QVariant();
}

void VLDTopicNodeStyle::setTextStyleDictionaryValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        setTextStyleDictionary(std::nullopt);
    else
        setTextStyleDictionary(value.toMap());
}

void VLDTopicNodeStyle::invalidateThumbnails(bool wholeMap) const
{
    if (!isViewRecord())
        return;
    const VLPersistentDocument *document = persistentDocument();
    if (!document || document->documentType() != VLPersistentDocument::InteractiveDocumentType)
        return;
    VLDTopicNode *node = viewRecordTopicNode();
    if (!node)
        return;
    const std::shared_ptr<VLDMap> map = node->derivedMap();
    if (!wholeMap) {
        if (map && map->document())
            VLThumbnailInvalidation::invalidateTopicNode(node);
        return;
    }
    if (map) {
        for (VLDTopicNode *each : map->allTopicNodes())
            VLThumbnailInvalidation::invalidateTopicNode(each);
    }
}

// --- Resolved own values -------------------------------------------------------------------

double VLDTopicNodeStyle::topicOpacity() const
{
    const QVariant value = getStylePropertyForKeyPath(kOpacity);
    return value.isNull() ? 1.0 : value.toDouble();
}

QString VLDTopicNodeStyle::topicTextVerticalPosition() const
{
    const QString value = getStylePropertyForKeyPath(kTextVerticalPosition).toString();
    return value.isEmpty() ? QStringLiteral("Center") : value;
}

std::optional<QVariantMap> VLDTopicNodeStyle::topicTextStyleDictionary() const
{
    const QVariant value = getStylePropertyForKeyPath(kTextStyleDictionary);
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    const QVariantMap dictionary = value.toMap();
    // The class default (an empty dictionary) gives titles no base style.
    if (dictionary.isEmpty())
        return std::nullopt;
    return dictionary;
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
    // A view record's empty sub-record not made yet is made first, so that
    // undo puts it and its element back (unless the new record is the one
    // read from that very element).
    if (!field && isViewRecord() && element()) {
        const ElementPtr style = styleElement();
        const ElementPtr valueElement = value ? value->element() : nullptr;
        if (!(valueElement && style && valueElement->parent() == style))
            makeDeferredSubStyle(key);
    }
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
    // The thumbnails that show the change: the children's look reaches the
    // whole map, a fill or line does when the children inherit it.
    if (key == kShapeStyle)
        return;
    bool wholeMap = key.startsWith(QLatin1String("children"));
    if (key == kFillStyle || key == kLineStyle)
        wholeMap = value && value->valueForKey(QStringLiteral("childrenInheritValues")).toBool();
    invalidateThumbnails(wholeMap);
}

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::calloutStyle() const
{
    return madeOnDemand(m_calloutStyle, kCalloutStyle);
}

std::shared_ptr<VLDColoringModeStyle> VLDTopicNodeStyle::childrenColoringModeStyle() const
{
    return madeOnDemand(m_childrenColoringModeStyle, kChildrenColoringModeStyle);
}

std::shared_ptr<VLDConnectionStyle> VLDTopicNodeStyle::childrenConnectionStyle() const
{
    return madeOnDemand(m_childrenConnectionStyle, kChildrenConnectionStyle);
}

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::childrenDefaultStyle() const
{
    return madeOnDemand(m_childrenDefaultStyle, kChildrenDefaultStyle);
}

std::shared_ptr<VLDLayoutStyle> VLDTopicNodeStyle::childrenLayoutStyle() const
{
    return madeOnDemand(m_childrenLayoutStyle, kChildrenLayoutStyle);
}

std::shared_ptr<VLDEffectStyle> VLDTopicNodeStyle::effectStyle() const
{
    return madeOnDemand(m_effectStyle, kEffectStyle);
}

std::shared_ptr<VLDFillStyle> VLDTopicNodeStyle::fillStyle() const
{
    return madeOnDemand(m_fillStyle, kFillStyle);
}

std::shared_ptr<VLDLineStyle> VLDTopicNodeStyle::lineStyle() const
{
    return madeOnDemand(m_lineStyle, kLineStyle);
}

std::shared_ptr<VLDOutlineStyle> VLDTopicNodeStyle::childrenOutlineNumberingStyle() const
{
    return madeOnDemand(m_childrenOutlineNumberingStyle, kChildrenOutlineNumberingStyle);
}

std::shared_ptr<VLDShapeStyle> VLDTopicNodeStyle::shapeStyle() const
{
    return madeOnDemand(m_shapeStyle, kShapeStyle);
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
        return calloutStyle();
    if (key == kChildrenColoringModeStyle)
        return childrenColoringModeStyle();
    if (key == kChildrenConnectionStyle)
        return childrenConnectionStyle();
    if (key == kChildrenDefaultStyle)
        return childrenDefaultStyle();
    if (key == kChildrenLayoutStyle)
        return childrenLayoutStyle();
    if (key == kEffectStyle)
        return effectStyle();
    if (key == kFillStyle)
        return fillStyle();
    if (key == kLineStyle)
        return lineStyle();
    if (key == kChildrenOutlineNumberingStyle)
        return childrenOutlineNumberingStyle();
    if (key == kShapeStyle)
        return shapeStyle();
    return nullptr;
}

std::shared_ptr<VLDataObject> VLDTopicNodeStyle::existingSubStyleForKey(const QString &key) const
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
    // A view record's sub-record not made yet is empty already.
    if (isViewRecord() && element() && !existingSubStyleForKey(key))
        return;
    makeEmptySubStyle(key);
}

std::shared_ptr<VLDLineStyle> VLDTopicNodeStyle::ensureLineStyle()
{
    if (!lineStyle())
        setLineStyle(VLDLineStyle::initWithDocument(persistentDocument()));
    return m_lineStyle;
}

// --- Values by key path ---------------------------------------------------------------

QVariant VLDTopicNodeStyle::ownStylePropertyForKeyPath(const QString &keyPath) const
{
    const int dot = int(keyPath.indexOf(QLatin1Char('.')));
    if (dot < 0) {
        if (keyPath == kOpacity)
            return m_opacity;
        if (keyPath == kTextVerticalPosition)
            return m_textVerticalPosition.isEmpty() ? QVariant() : QVariant(m_textVerticalPosition);
        if (keyPath == kTextStyleDictionary)
            return textStyleDictionaryValue();
        return valueForKey(keyPath);
    }
    const std::shared_ptr<VLDataObject> sub = existingSubStyleForKey(keyPath.left(dot));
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
    const std::shared_ptr<VLDataObject> linked = parentView->existingSubStyleForKey(group);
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
    if (dot < 0)
        return defaultValueForKey(keyPath);
    // The class default of the sub-record that owns the key (also when that
    // record has not been made).
    if (const auto sub = std::dynamic_pointer_cast<VLDStyleSubRecord>(existingSubStyleForKey(group)))
        return sub->defaultValue(last);
    if (group == kChildrenColoringModeStyle)
        return VLDColoringModeStyle::defaultValueForKey(last);
    if (group == kChildrenConnectionStyle)
        return VLDConnectionStyle::defaultValueForKey(last);
    if (group == kChildrenLayoutStyle)
        return VLDLayoutStyle::defaultValueForKey(last);
    if (group == kEffectStyle)
        return VLDEffectStyle::defaultValueForKey(last);
    if (group == kFillStyle)
        return VLDFillStyle::defaultValueForKey(last);
    if (group == kLineStyle)
        return VLDLineStyle::defaultValueForKey(last);
    if (group == kChildrenOutlineNumberingStyle)
        return VLDOutlineStyle::defaultValueForKey(last);
    if (group == kShapeStyle)
        return VLDShapeStyle::defaultValueForKey(last);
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
        const auto sub = existingSubStyleForKey(key);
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
        const auto sub = existingSubStyleForKey(key);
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
            const auto sub = existingSubStyleForKey(key);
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
    if (!m_opacity.isNull() || m_textStyleDictionary || !m_textVerticalPosition.isEmpty())
        return false;
    for (const QString &key : subStyleKeys()) {
        const auto sub = existingSubStyleForKey(key);
        if (sub && !sub->isEmptyStyle())
            return false;
    }
    return true;
}

namespace {

// Text styles compare by their saved form: values are texts, and the themed
// font compares by its XML.
bool textStyleDictionariesEqual(const QVariantMap &one, const QVariantMap &other)
{
    if (one.keys() != other.keys())
        return false;
    const ElementPtr left = VLXMLElement::initWithName(QStringLiteral("text-style"));
    const ElementPtr right = VLXMLElement::initWithName(QStringLiteral("text-style"));
    VLDictionary::writeTextStyleDictionaryToElement(one, left);
    VLDictionary::writeTextStyleDictionaryToElement(other, right);
    return left->isEqual(*right);
}

} // namespace

bool VLDTopicNodeStyle::isEqualToTopicNodeStyle(const VLDataObject *other) const
{
    const auto *that = qobject_cast<const VLDTopicNodeStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    if (m_opacity.isNull() != that->m_opacity.isNull())
        return false;
    if (!m_opacity.isNull() && m_opacity.toDouble() != that->m_opacity.toDouble())
        return false;
    if (m_textVerticalPosition.isEmpty() != that->m_textVerticalPosition.isEmpty()
        || m_textVerticalPosition != that->m_textVerticalPosition)
        if (!(m_textVerticalPosition.isEmpty() && that->m_textVerticalPosition.isEmpty()))
            return false;
    static const QStringList comparisonOrder{kCalloutStyle,   kChildrenColoringModeStyle, kChildrenConnectionStyle,
                                             kChildrenDefaultStyle, kChildrenLayoutStyle, kEffectStyle,
                                             kFillStyle,      kLineStyle, kChildrenOutlineNumberingStyle,
                                             kShapeStyle};
    for (const QString &key : comparisonOrder) {
        // Sub-records not made yet are empty.
        auto mine = existingSubStyleForKey(key);
        auto theirs = that->existingSubStyleForKey(key);
        if (mine && mine->isEmptyStyle())
            mine.reset();
        if (theirs && theirs->isEmptyStyle())
            theirs.reset();
        if (bool(mine) != bool(theirs))
            return false;
        if (mine && !mine->isEqual(theirs.get()))
            return false;
    }
    if (bool(m_textStyleDictionary) != bool(that->m_textStyleDictionary))
        return false;
    if (m_textStyleDictionary && !textStyleDictionariesEqual(*m_textStyleDictionary, *that->m_textStyleDictionary))
        return false;
    return true;
}

// --- Dictionary form -------------------------------------------------------------------------

QVariantMap VLDTopicNodeStyle::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    if (dictionary.isEmpty())
        return dictionary;
    for (const QString &key : subStyleKeys()) {
        const auto sub = existingSubStyleForKey(key);
        if (!sub || sub->isEmptyStyle())
            continue;
        const QVariantMap form = sub->dictionaryRepresentation();
        if (!form.isEmpty())
            dictionary.insert(key, form);
    }
    return dictionary;
}

bool VLDTopicNodeStyle::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                               VLPersistentDocument *document, ElementPtr withElement,
                                               bool isThemeStyle)
{
    if (!isViewRecord())
        m_themeStyle = isThemeStyle;
    return VLDTopicNodeStyle::populateFromDictionary(dictionary, inSameDocument, document, withElement);
}

bool VLDTopicNodeStyle::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                               VLPersistentDocument *document, ElementPtr withElement)
{
    setPersistentDocument(document);
    if (dictionary.isEmpty())
        return false;
    const ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    // The style part of the copied element: the element itself, or the
    // `topic-node-style` child of a copied view record.
    ElementPtr sourceStyle = source;
    if (source && isViewRecord())
        sourceStyle = VLXML::elementForName(source, kTopicNodeStyleElementName);
    if (!element()) {
        VLLogWarn(QStringLiteral("A torn-down style record cannot be filled from a copy"));
        return false;
    }
    setOwnValuesFromStyleElement(sourceStyle);
    if (isViewRecord()) {
        // A fresh empty record takes the place of each current one ...
        for (const QString &key : subStyleKeys())
            resetSubStyleForKey(key);
    }
    for (const QString &key : subStyleKeys()) {
        const QVariantMap form = dictionary.value(key).toMap();
        if (form.isEmpty()) {
            if (!isViewRecord())
                resetSubStyleToNone(key);
            continue;
        }
        // ... and is filled from the copied form when there is one.
        if (!isViewRecord())
            makeEmptySubStyle(key);
        const auto sub = subStyleForKey(key);
        if (!sub)
            continue;
        ElementPtr subElement = sourceStyle ? VLXML::elementForName(sourceStyle, elementNameForSubStyleKey(key))
                                            : nullptr;
        if (subElement && subElement->hasParent())
            subElement->detach();
        if (auto *style = qobject_cast<VLDTopicNodeStyle *>(sub.get()))
            style->populateFromDictionary(form, inSameDocument, persistentDocument(), subElement, m_themeStyle);
        else
            sub->populateFromDictionary(form, inSameDocument, persistentDocument(), subElement);
        if (sub->element())
            sub->element()->setName(elementNameForSubStyleKey(key));
        if (!isViewRecord() && !m_themeStyle && sub->isEmptyStyle())
            resetSubStyleToNone(key);
    }
    return true;
}
