/*
 * Holds the look of a topic as three own values and links to ten sub-style records, kept in step
 * with an XML element. A record is either plain, as in themes, or the view record of a topic,
 * which makes its empty sub-records when first asked for. Changes go through setOwnValue() and
 * setLink(), which register undo, update the element and move a global generation on. Reads of a
 * view record fall from its own value to parents, theme and class default; the inherited part is
 * cached until the generation changes. Setting a value equal to the inherited one usually clears
 * it instead.
 */
#include "styles/VLDTopicNodeStyleCascade.h"

#include "styles/VLDTopicNodeStyleValueSetting.h"

#include "styles/VLDTopicNodeStyleColoringMode.h"

#include "styles/VLDTopicNodeStyleDictionary.h"

#include "styles/VLDTopicNodeStyle.h"

#include "styles/VLDSubStyleMade.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLDictionary.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLProportionAndColorHolder.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLStyleKeyPath.h"
#include "styles/VLThemedFont.h"

#include <QMetaProperty>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

VL_LOGGER(VLDTopicNodeStyle)

namespace {

using ElementPtr = VLDataObject::ElementPtr;
using StylePtr = std::shared_ptr<VLDTopicNodeStyle>;

// The plain constants name properties in notices and key paths; those ending in Attribute or
// ElementName name the saved XML form. The two sets are separate even where the text is the same,
// and a changed XML name would leave values in existing documents unread.
const QString kOpacity = QStringLiteral("opacity");
const QString kTextStyleDictionary = QStringLiteral("textStyleDictionary");
const QString kTextVerticalPosition = QStringLiteral("textVerticalPosition");
const QString kOpacityAttribute = QStringLiteral("opacity");
const QString kTextVerticalPositionAttribute = QStringLiteral("text-vertical-position");
const QString kTextStyleElementName = QStringLiteral("text-style");
const QString kTopicNodeStyleElementName = QStringLiteral("topic-node-style");
// A plain record's element bears this name from setUpWithDocument() until setLink() or
// adoptDeferredSubStyle() gives it the name of the link it hangs in. styleElement() also accepts a
// child of this name as the style of a view record, and renames it.
const QString kDummyElementName = QStringLiteral("DUMMY-TOPIC-NODE-STYLE");

// These keys double as the first component of a dotted key path, as in fillStyle.solidFillColor,
// so their text has to match what callers pass in. Those that begin with children also make
// setLink() refresh the thumbnails of the whole map.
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
    // With the constant off, a view record subscribes to one of its ten sub-records, the outline
    // numbering, while a plain record subscribes to each one it has.
    return !viewRecord || kViewSubRecordsReportChanges || key == kChildrenOutlineNumberingStyle;
}

} // namespace

const QString VLDSubStyleMadeKey = QStringLiteral("subStyleMade");

VLDTopicNodeStyle::VLDTopicNodeStyle(Passkey passkey) : VLDataObject(passkey) {}

VLDTopicNodeStyle::~VLDTopicNodeStyle() = default;

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTopicNodeStyle>(document);
}

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::initWithElement(const VLDTopicNodeStyle::ElementPtr &element,
                                                                      VLPersistentDocument *document)
{
    VLXMLImpliedContent::putBackLeftOut(element);
    return makeWithElement<VLDTopicNodeStyle>(element, document);
}

namespace {
// Set while a theme style is read from its element: the flag has to be known
// before the record reads its links.
thread_local bool t_loadingThemeStyle = false;
} // namespace

// The flag travels in a thread-local because setUpWithDocument() has to copy it to m_themeStyle
// before loadLink() decides which empty sub-styles to keep. The guard brings back the former value
// instead of false: loadLink() calls this method again for a nested callout or children-default
// style while the outer style is still being read.
std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::initWithElement(const VLDTopicNodeStyle::ElementPtr &element,
                                                                      VLPersistentDocument *document, bool isThemeStyle)
{
    const bool previous = t_loadingThemeStyle;
    t_loadingThemeStyle = isThemeStyle;
    const auto reset = qScopeGuard([previous] { t_loadingThemeStyle = previous; });
    // A copy of a view record's style element reads as it is written: the
    // empty sub-style elements it leaves out are records of a plain style.
    VLXMLImpliedContent::putBackLeftOut(element);
    return makeWithElement<VLDTopicNodeStyle>(element, document);
}

// Class defaults of the own keys: opacity 1, position Center, an empty text style. calloutStyle
// has a null default and other keys raise, so a new own value needs a case here as well as in
// ownStylePropertyForKeyPath() and storeStyleProperty().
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
    VLException::raise(
        QStringLiteral("Unknown key exception"),
        QStringLiteral("%1 request for default value for key: %2").arg(QStringLiteral("defaultValueForKey:"), key));
}

const QStringList &VLDTopicNodeStyle::textVerticalPositions()
{
    static const QStringList words{QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")};
    return words;
}

// The order is a contract. Entry i pairs with entry i of subStyleElementNames(), and
// existingSubStyleAt() numbers its cases the same way; fillStyle is entry 6 in all three. A new
// sub-style has to go in at the same place in each.
const QStringList &VLDTopicNodeStyle::subStyleKeys()
{
    static const QStringList keys{kCalloutStyle,
                                  kChildrenColoringModeStyle,
                                  kChildrenConnectionStyle,
                                  kChildrenDefaultStyle,
                                  kChildrenLayoutStyle,
                                  kEffectStyle,
                                  kFillStyle,
                                  kLineStyle,
                                  kChildrenOutlineNumberingStyle,
                                  kShapeStyle};
    return keys;
}

// Besides pairing with the keys, this is the order the elements take in the XML:
// completeSubStyleElements() adds them in this sequence, and placeSubStyleElement() ranks siblings
// by their position here.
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

// Pairs the two lists by position, so fillStyle gives fill-style. An unknown key gives a null
// string and does not raise.
QString VLDTopicNodeStyle::elementNameForSubStyleKey(const QString &key)
{
    const int index = int(subStyleKeys().indexOf(key));
    return index < 0 ? QString() : subStyleElementNames().at(index);
}

// Finds the element that carries the style's attributes and sub-styles. For a plain record this is
// its own element; a view record has the style in a child named topic-node-style. A record that
// has been torn down and has no element gives null, which callers have to test for.
VLDataObject::ElementPtr VLDTopicNodeStyle::styleElement() const
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (!isViewRecord())
        return element();
    if (!element())
        return nullptr;
    if (VLDTopicNodeStyle::ElementPtr style = VLXML::elementForName(element(), kTopicNodeStyleElementName))
        return style;
    if (VLDTopicNodeStyle::ElementPtr dummy = VLXML::elementForName(element(), kDummyElementName)) {
        // Renaming in place keeps the child's attributes, children and position, and the next call
        // finds it under its proper name at the first lookup.
        dummy->setName(kTopicNodeStyleElementName);
        return dummy;
    }
    return VLXMLImpliedContent::childForName(element(), kTopicNodeStyleElementName, true);
}

// Prepares the element before the record is used. A view record gets its ten sub-style elements,
// or their left-out marks, at once, unless it is being made for loading: then
// populateFromElement() completes them after reading what was saved. A plain record gets just the
// placeholder name, since the link it will hang in is not known yet.
void VLDTopicNodeStyle::setUpWithDocument(VLPersistentDocument *document)
{
    const VLXMLImpliedContent::LeanAccess lean;
    VLDataObject::setUpWithDocument(document);
    if (t_loadingThemeStyle && !isViewRecord())
        m_themeStyle = true;
    if (isViewRecord()) {
        // A new record's element leaves out what holds only defaults.
        if (!m_madeForLoading && element() && element()->childCount() == 0)
            VLXMLImpliedContent::adopt(element(), VLDTopicMapView::impliedForm());
        if (!m_madeForLoading)
            completeSubStyleElements();
    } else
        element()->setName(kDummyElementName);
}

// Puts a fresh empty record in the link through the public setter, so an existing record is
// replaced and the step can be undone. makeDeferredSubStyle() fills the same links without an undo
// step and is meant for links that are still empty. An unknown key does nothing.
void VLDTopicNodeStyle::makeEmptySubStyle(const QString &key)
{
    const VLXMLImpliedContent::LeanAccess lean;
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

// Sees to it that a view record's style element accounts for each of the ten names, with an
// element or with a left-out mark. Elements already there are kept where they are, so a second
// call adds no duplicates.
void VLDTopicNodeStyle::completeSubStyleElements()
{
    const VLXMLImpliedContent::LeanAccess lean;
    const VLDTopicNodeStyle::ElementPtr style = styleElement();
    if (!style)
        return;
    const QStringList &names = subStyleElementNames();
    // Where the element leaves out what holds only defaults, the empty
    // sub-style elements are left out too.
    if (VLXMLImpliedContent::formOf(style)) {
        // An element without children cannot hold one of the names, so nothing needs looking up.
        // m_restoreIndex can be 0 or more just while an undo step from setLink() puts a sub-style
        // back, and the short way stays off then.
        if (m_restoreIndex < 0 && style->childCount() == 0) {
            for (const QString &name : names)
                VLXMLImpliedContent::setLeftOut(style, name, true);
        } else {
            for (const QString &name : names) {
                if (!VLXML::elementForName(style, name))
                    VLXMLImpliedContent::setLeftOut(style, name, true);
            }
        }
        return;
    }
    // A style element that holds nothing (a record made for a node saved
    // without one) takes them in order; one that holds them all (every
    // record as the writer saves it) is complete.  Either way no element is
    // looked up by name ten times.
    if (m_restoreIndex < 0 && style->childCount() == 0) {
        for (const QString &name : names)
            style->addChild(VLXMLElement::initWithName(name));
        return;
    }
    if (style->hasElementsForAllNames(names))
        return;
    // A style that holds just fill-style and shape-style keeps both as they are; the other eight
    // elements are slotted around them by rank.
    for (const QString &name : names) {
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
    // Takes the manager just when registration is on at this moment. If it is off already, or
    // there is no manager, m_manager stays null and the destructor changes nothing, so a pause
    // inside another one does not switch registration back on too early.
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
    // A copy would switch registration on a second time when it is destroyed.
    UndoRegistrationPause(const UndoRegistrationPause &) = delete;
    UndoRegistrationPause &operator=(const UndoRegistrationPause &) = delete;

private:
    // Null when this pause switched nothing off. Not owned, so the manager has to outlive the
    // pause.
    VLUndoManager *m_manager;
};

} // namespace

// The getters are const and still may create: on a view record an empty link stands for an empty
// sub-style, and asking for it makes the record. A plain record, or a view record without an
// element, returns the null link as it is. Code that must not create records uses
// existingSubStyleForKey() instead.
template <class T>
std::shared_ptr<T> VLDTopicNodeStyle::madeOnDemand(std::shared_ptr<T> SubStyleLinks::*field, const QString &key) const
{
    if (!(m_links.read().*field) && isViewRecord() && element())
        const_cast<VLDTopicNodeStyle *>(this)->makeDeferredSubStyle(key);
    // The link is read anew, because making the record has filled it since the test above.
    return m_links.read().*field;
}

// Ties a new, empty record into its link without going through setLink(). There is no undo step
// and no notice for the key itself, because the record reads the same as the empty element it
// replaces.
template <class T>
void VLDTopicNodeStyle::adoptDeferredSubStyle(std::shared_ptr<T> &field, const std::shared_ptr<T> &record,
                                              const QString &key)
{
    field = record;
    record->setPersistentDocument(persistentDocument());
    // The name has to be set before placeSubStyleElement() runs, which uses it to find the empty
    // element to replace and the rank among the siblings.
    if (record->element())
        record->element()->setName(elementNameForSubStyleKey(key));
    // Records of the VLDStyleSubRecord kind get a link back to their owner. Callout and
    // children-default styles are topic node styles themselves and take none.
    if constexpr (std::is_base_of_v<VLDStyleSubRecord, T>)
        record->setTopicNodeStyle(sharedAs<VLDataObject>());
    // Takes the place of the empty element it stood for.
    placeSubStyleElement(record->element());
    // startObserving() on this record has already run and saw an empty link, so the late record
    // has to be started here.
    if (isObserving() && subRecordObserves(key, isViewRecord()))
        record->startObserving();
}

// Makes the record for a link that is still empty; madeOnDemand() and setLink() both test for that
// first. Without a style element the new record would have no place in the XML, so nothing is made
// and the link stays null.
void VLDTopicNodeStyle::makeDeferredSubStyle(const QString &key)
{
    if (!styleElement())
        return;
    // The pause lasts to the end of the method, so it also covers what observers do when they hear
    // that a sub-style was made.
    const UndoRegistrationPause pause(undoManager());
    VLPersistentDocument *document = persistentDocument();
    if (key == kCalloutStyle)
        adoptDeferredSubStyle(m_links.write().calloutStyle, VLDTopicNodeStyle::initWithDocument(document), key);
    else if (key == kChildrenColoringModeStyle)
        adoptDeferredSubStyle(m_links.write().childrenColoringModeStyle,
                              VLDColoringModeStyle::initWithDocument(document), key);
    else if (key == kChildrenConnectionStyle)
        adoptDeferredSubStyle(m_links.write().childrenConnectionStyle, VLDConnectionStyle::initWithDocument(document),
                              key);
    else if (key == kChildrenDefaultStyle)
        adoptDeferredSubStyle(m_links.write().childrenDefaultStyle, VLDTopicNodeStyle::initWithDocument(document), key);
    else if (key == kChildrenLayoutStyle)
        adoptDeferredSubStyle(m_links.write().childrenLayoutStyle, VLDLayoutStyle::initWithDocument(document), key);
    else if (key == kEffectStyle)
        adoptDeferredSubStyle(m_links.write().effectStyle, VLDEffectStyle::initWithDocument(document), key);
    else if (key == kFillStyle)
        adoptDeferredSubStyle(m_links.write().fillStyle, VLDFillStyle::initWithDocument(document), key);
    else if (key == kLineStyle)
        adoptDeferredSubStyle(m_links.write().lineStyle, VLDLineStyle::initWithDocument(document), key);
    else if (key == kChildrenOutlineNumberingStyle)
        adoptDeferredSubStyle(m_links.write().childrenOutlineNumberingStyle,
                              VLDOutlineStyle::initWithDocument(document), key);
    else if (key == kShapeStyle)
        adoptDeferredSubStyle(m_links.write().shapeStyle, VLDShapeStyle::initWithDocument(document), key);
    else
        return;
    // Observers that watch only the records a view holds begin watching it.
    willChangeValueForKey(VLDSubStyleMadeKey);
    didChangeValueForKey(VLDSubStyleMadeKey);
}

// Reads one sub-style from its saved element into its link. When no element was saved, a plain
// record clears the link, while a view record or a theme style leaves it as it was.
template <class T>
void VLDTopicNodeStyle::loadLink(void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &), const QString &key)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const VLDTopicNodeStyle::ElementPtr style = styleElement();
    const VLDTopicNodeStyle::ElementPtr saved =
        style ? VLXML::elementForName(style, elementNameForSubStyleKey(key)) : nullptr;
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
    // Nested topic node styles are told whether they belong to a theme, so that the rule for
    // keeping empty sub-styles holds at every depth of the theme style.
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

// Writes straight into m_own, with no undo step, no notice and no writing back, since the element
// is where the values come from. The former values are dropped first, so an attribute that is
// absent now reads as not set.
void VLDTopicNodeStyle::readOwnValuesFromStyleElement(const VLDTopicNodeStyle::ElementPtr &style)
{
    const VLXMLImpliedContent::LeanAccess lean;
    m_own.release();
    if (!style)
        return;
    const QString opacityText = style->attributeForName(kOpacityAttribute);
    if (!opacityText.isEmpty()) {
        bool ok = false;
        // Blanks around the number are allowed. The value is narrowed to float precision as in
        // setOpacity(): a saved 0.1 becomes 0.10000000149011612, so a value read from XML equals
        // the same one given to the setter.
        const double value = opacityText.trimmed().toDouble(&ok);
        if (ok)
            m_own.write().opacity = double(float(value));
        else
            VLLogWarn(QStringLiteral("The topic opacity %1 is not a number; it is ignored").arg(opacityText));
    }
    const QString position = style->attributeForName(kTextVerticalPositionAttribute);
    if (!position.isEmpty()) {
        if (textVerticalPositions().contains(position))
            m_own.write().textVerticalPosition = position;
        else if (VLDStyleSubRecord::reportOncePerDocument(persistentDocument(),
                                                          QStringLiteral("textVerticalPosition=") + position))
            VLLogWarn(QStringLiteral("The text vertical position %1 is not valid; the file keeps it, and the topic "
                                     "reads as holding none")
                          .arg(position));
    }
    if (const VLDTopicNodeStyle::ElementPtr textStyle = VLXML::elementForName(style, kTextStyleElementName))
        m_own.write().textStyleDictionary = VLDictionary::textDictionaryFromBaseElement(textStyle);
}

// The counterpart of readOwnValuesFromStyleElement() for copies. It goes through the setters, so
// the values reach the record's own element and can be undone. A null style clears what the record
// holds. An unknown position is dropped here, because setTextVerticalPosition() would raise on it.
void VLDTopicNodeStyle::setOwnValuesFromStyleElement(const VLDTopicNodeStyle::ElementPtr &style)
{
    const VLXMLImpliedContent::LeanAccess lean;
    QVariant opacity;
    QString position;
    std::optional<QVariantMap> textStyle;
    if (style) {
        const QString opacityText = style->attributeForName(kOpacityAttribute);
        bool ok = false;
        // An absent attribute gives empty text, which is no number, so opacity stays null and
        // clears the current value below.
        const double value = opacityText.trimmed().toDouble(&ok);
        if (ok)
            opacity = value;
        position = style->attributeForName(kTextVerticalPositionAttribute);
        if (!position.isEmpty() && !textVerticalPositions().contains(position)) {
            VLLogWarn(QStringLiteral("The text vertical position %1 is not valid; it is not taken").arg(position));
            position = QString();
        }
        if (const VLDTopicNodeStyle::ElementPtr textElement = VLXML::elementForName(style, kTextStyleElementName))
            textStyle = VLDictionary::textDictionaryFromBaseElement(textElement);
    }
    // Each setter runs when there is a value to set or one to clear. Null over null is skipped,
    // which would otherwise add an undo step that changes nothing.
    if (!opacity.isNull() || !m_own.read().opacity.isNull())
        setOpacity(opacity);
    if (textStyle || m_own.read().textStyleDictionary)
        setTextStyleDictionary(textStyle);
    if (!position.isEmpty() || !m_own.read().textVerticalPosition.isEmpty())
        setTextVerticalPosition(position);
}

// Loads the record from its XML: own values first, then the ten links, then the elements a view
// record still lacks. Completing comes last, so loadLink() sees the style as it was saved.
void VLDTopicNodeStyle::populateFromElement()
{
    const VLXMLImpliedContent::LeanAccess lean;
    const VLDTopicNodeStyle::ElementPtr style = styleElement();
    readOwnValuesFromStyleElement(style);
    // A view record's style element without children (a map's usual one:
    // its ten empty sub-styles are left out) has no sub-record to read, and
    // a view record keeps whatever sub-records it has when none is saved.
    if (style && isViewRecord() && style->childCount() == 0) {
        completeSubStyleElements();
        return;
    }
    if (style) {
        const QStringList &known = subStyleElementNames();
        for (const VLDTopicNodeStyle::ElementPtr &child : style->childElements()) {
            const QString name = child->name();
            // Unknown children are reported and get no record, but they are not removed from the
            // XML. The text style is let through because it was read with the own values and is no
            // sub-style.
            if (name != kTextStyleElementName && !known.contains(name))
                VLLogWarn(QStringLiteral("Unknown style element %1 in %2 is skipped").arg(name, style->name()));
        }
    }
    // Setter and key have to name the same sub-style in each call: the key picks the element that
    // is read, the setter the link that is filled.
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
    // Common path of the three own-value setters: notice, undo step, field, element, generation,
    // closing notice. write() turns the stored value into XML and is skipped for a record that has
    // no element, where the value alone changes.
    const VLXMLImpliedContent::LeanAccess lean;
    using Value = std::decay_t<Arg>;
    const VLDTopicNodeStyle::ElementPtr style = element() ? styleElement() : nullptr;
    willChangeValueForKey(key);
    // Undo gives back the value, the attributes in their order and the
    // text-style element at its place.
    const VLXMLAttributeList attributes = style ? style->attributes() : VLXMLAttributeList();
    VLDTopicNodeStyle::ElementPtr oldTextStyle = style ? VLXML::elementForName(style, kTextStyleElementName) : nullptr;
    const int oldTextStyleIndex = oldTextStyle ? oldTextStyle->index() : -1;
    // The undo step calls the public setter with the old value, which registers a step in turn and
    // so gives redo. A copy of the value is captured, since field is a reference and is
    // overwritten just below.
    registerUndo<VLDTopicNodeStyle>(
        QString(), [setter, old = Value(field), attributes, oldTextStyle, oldTextStyleIndex](VLDTopicNodeStyle &self) {
            (self.*setter)(old);
            const VLDTopicNodeStyle::ElementPtr current = self.element() ? self.styleElement() : nullptr;
            if (!current)
                return;
            current->setAttributes(attributes);
            const VLDTopicNodeStyle::ElementPtr written = VLXML::elementForName(current, kTextStyleElementName);
            if (oldTextStyle && written) {
                // The same text style as before: the former element goes back
                // to its place.
                written->detach();
                if (oldTextStyle->hasParent())
                    oldTextStyle->detach();
                // The index is clamped because the element may have fewer children now than when
                // the step was registered.
                current->insertChild(oldTextStyle, qBound(0, oldTextStyleIndex, current->childCount()));
            }
        });
    // Set before write() runs, which takes the value from the field.
    field = value;
    if (style)
        write(style, static_cast<const Value &>(field));
    // Comes before the closing notice, so that an observer who reads a resolved value in answer to
    // it does not get one cached before the change.
    invalidateResolvedStyleValues();
    didChangeValueForKey(key);
}

// Null clears the own value and removes the attribute, so the topic inherits again. Text that
// reads as a number is accepted; anything else raises before the record is touched. The number is
// rounded to float precision, the same as on loading.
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
    setOwnValue(&VLDTopicNodeStyle::setOpacity, kOpacity, ownField(&OwnValues::opacity, !value.isNull()), value,
                [](const VLDTopicNodeStyle::ElementPtr &style, const QVariant &stored) {
                    const QString text = VLAttributeForm::cgFloatNumber(stored);
                    if (text.isNull())
                        style->removeAttributeForName(kOpacityAttribute);
                    else
                        style->setAttribute(kOpacityAttribute, text);
                });
    invalidateThumbnails(false);
}

// No dictionary clears the text style together with its element. A dictionary without entries is
// kept as a value of its own, although topicTextStyleDictionary() reads it as none.
void VLDTopicNodeStyle::setTextStyleDictionary(const std::optional<QVariantMap> &dictionary)
{
    const VLXMLImpliedContent::LeanAccess lean;
    setOwnValue(&VLDTopicNodeStyle::setTextStyleDictionary, kTextStyleDictionary,
                ownField(&OwnValues::textStyleDictionary, dictionary.has_value()), dictionary,
                [](const VLDTopicNodeStyle::ElementPtr &style, const std::optional<QVariantMap> &stored) {
                    // The new text style is written into a new element instead of into the old
                    // one. The old element thus leaves unchanged, which lets the undo step in
                    // setOwnValue() put that very element back.
                    const VLDTopicNodeStyle::ElementPtr old = VLXML::elementForName(style, kTextStyleElementName);
                    VLDTopicNodeStyle::ElementPtr fresh;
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

// Empty and null text both clear the value; the field then holds a null string, which the writer
// below takes as the sign to remove the attribute. Another word than Top, Center or Bottom raises
// before anything changes, and the match is case-sensitive.
void VLDTopicNodeStyle::setTextVerticalPosition(const QString &position)
{
    const QString value = position.isEmpty() ? QString() : position;
    if (!value.isNull() && !textVerticalPositions().contains(value))
        VLException::raise(QStringLiteral("InvalidTextVerticalPosition"),
                           QStringLiteral("The text vertical position setting %1 is not valid. Valid values are "
                                          "Top, Center, Bottom")
                               .arg(value));
    setOwnValue(&VLDTopicNodeStyle::setTextVerticalPosition, kTextVerticalPosition,
                ownField(&OwnValues::textVerticalPosition, !value.isNull()), value,
                [](const VLDTopicNodeStyle::ElementPtr &style, const QString &stored) {
                    if (stored.isNull())
                        style->removeAttributeForName(kTextVerticalPositionAttribute);
                    else
                        style->setAttribute(kTextVerticalPositionAttribute, stored);
                });
    invalidateThumbnails(false);
}

QVariant VLDTopicNodeStyle::textStyleDictionaryValue() const
{
    const std::optional<QVariantMap> &dictionary = m_own.read().textStyleDictionary;
    return dictionary ? QVariant(*dictionary) : QVariant();
}

// The form that storeStyleProperty() uses for a plain QVariant. Null means no text style; a value
// that cannot be read as a map turns into an empty dictionary, which still counts as set.
void VLDTopicNodeStyle::setTextStyleDictionaryValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        setTextStyleDictionary(std::nullopt);
    else
        setTextStyleDictionary(value.toMap());
}

// Does something just for a view record that has a topic and belongs to an interactive document;
// other records return early. wholeMap marks each topic of the map, for changes that may show on
// others; otherwise this topic alone is marked.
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
    // Goes through the full cascade, so a topic without an opacity of its own gets the inherited
    // or theme value. The 1.0 covers a result that is still null.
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

// Puts a sub-style element into the style element in one of three ways, tried in this order: in
// place of the one with the same name, at m_restoreIndex during undo, or behind the last sibling
// of lower rank. Say text-style, effect-style and line-style are there and fill-style, rank 6,
// comes in: effect-style at index 1 has rank 5, so after becomes 2, and fill-style lands in front
// of line-style. text-style has no rank and is passed over.
void VLDTopicNodeStyle::placeSubStyleElement(const VLDTopicNodeStyle::ElementPtr &subStyle)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const VLDTopicNodeStyle::ElementPtr style = styleElement();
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
        // The index still fits after the detach, because the new element takes the slot the old
        // one has just left.
        style->childAtIndex(index)->detach();
        style->insertChild(subStyle, index);
    } else if (m_restoreIndex >= 0 && m_restoreIndex <= count) {
        style->insertChild(subStyle, m_restoreIndex);
    } else {
        style->insertChild(subStyle, after);
    }
}

// Common path of the ten sub-style setters. The old record is torn down and its element taken out,
// then the new one is named, tied to this owner and placed in the XML. Setting the record already
// held does nothing. setter is the public method for the same link, so that undo and redo take
// this path as well.
template <class T>
void VLDTopicNodeStyle::setLink(std::shared_ptr<T> SubStyleLinks::*link, const std::shared_ptr<T> &value,
                                const QString &key, void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &))
{
    // No link to clear: the links stay unmade.
    if (!value && !(m_links.read().*link) && !(isViewRecord() && element()))
        return;
    const VLXMLImpliedContent::LeanAccess lean;
    std::shared_ptr<T> &field = m_links.write().*link;
    if (value == field)
        return;
    // A view record's empty sub-record not made yet is made first, so that
    // undo puts it and its element back (unless the new record is the one
    // read from that very element).
    if (!field && isViewRecord() && element()) {
        const VLDTopicNodeStyle::ElementPtr style = styleElement();
        const VLDTopicNodeStyle::ElementPtr valueElement = value ? value->element() : nullptr;
        if (!(valueElement && style && valueElement->parent() == style))
            makeDeferredSubStyle(key);
    }
    // Asked again because the step above may have filled the link. Both are still equal when value
    // is null and no record could be made for want of a style element.
    if (value == field)
        return;
    if (!element()) {
        // The record is torn down and waits in the undo stack; its element,
        // with the sub-style elements inside, comes back as a whole.  Undo
        // and redo steps that reach it meanwhile only swap the links.
        willChangeValueForKey(key);
        registerUndo<VLDTopicNodeStyle>(QString(),
                                        [setter, old = field](VLDTopicNodeStyle &self) { (self.*setter)(old); });
        field = value;
        invalidateResolvedStyleValues();
        didChangeValueForKey(key);
        return;
    }
    willChangeValueForKey(key);
    // The former record, its element and its index are all noted before anything is taken apart.
    // old also keeps the record alive once field points to the new one.
    const std::shared_ptr<T> old = field;
    const VLDTopicNodeStyle::ElementPtr oldElement = old ? old->element() : nullptr;
    // Undo puts the old element back where it stood, so that the style
    // element reads as before whatever order it was saved in.
    const VLDTopicNodeStyle::ElementPtr style = styleElement();
    // -1 says that the old element did not stand in the style element; undo then leaves the place
    // to the ranking in placeSubStyleElement().
    const int oldIndex =
        (oldElement && style && oldElement->hasParent() && oldElement->parent() == style) ? oldElement->index() : -1;
    // m_restoreIndex hands the old position to placeSubStyleElement() without a further parameter
    // in each setter. It is set just around the setter call and has to be -1 again before another
    // element is placed.
    registerUndo<VLDTopicNodeStyle>(QString(), [setter, old, oldIndex](VLDTopicNodeStyle &self) {
        self.m_restoreIndex = oldIndex;
        (self.*setter)(old);
        self.m_restoreIndex = -1;
    });
    // Tearing down may take the record's element away and adds undo steps of its own for nested
    // sub-styles, so it comes after the index was noted and the step for this link registered.
    if (old)
        old->prepareForDeletion();
    if (oldElement && oldElement->hasParent())
        oldElement->detach();
    // No record, no element: the empty one is no longer implied either.
    if (!value && style)
        VLXMLImpliedContent::setLeftOut(style, elementNameForSubStyleKey(key), false);
    field = value;
    // The same order as in adoptDeferredSubStyle(): the name is given before the element is
    // placed, since placing goes by the name.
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
    invalidateResolvedStyleValues();
    didChangeValueForKey(key);
    // The thumbnails that show the change: the children's look reaches the
    // whole map, a fill or line does when the children inherit it.
    if (key == kShapeStyle)
        return;
    // childrenLayoutStyle, for one, marks the whole map and effectStyle just this topic. For a
    // fill or line the new record decides: the whole map if its childrenInheritValues is true,
    // else this topic.
    bool wholeMap = key.startsWith(QLatin1String("children"));
    if (key == kFillStyle || key == kLineStyle)
        wholeMap = value && value->valueForKey(QStringLiteral("childrenInheritValues")).toBool();
    invalidateThumbnails(wholeMap);
}

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::calloutStyle() const
{
    return madeOnDemand(&SubStyleLinks::calloutStyle, kCalloutStyle);
}

std::shared_ptr<VLDColoringModeStyle> VLDTopicNodeStyle::childrenColoringModeStyle() const
{
    return madeOnDemand(&SubStyleLinks::childrenColoringModeStyle, kChildrenColoringModeStyle);
}

std::shared_ptr<VLDConnectionStyle> VLDTopicNodeStyle::childrenConnectionStyle() const
{
    return madeOnDemand(&SubStyleLinks::childrenConnectionStyle, kChildrenConnectionStyle);
}

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::childrenDefaultStyle() const
{
    return madeOnDemand(&SubStyleLinks::childrenDefaultStyle, kChildrenDefaultStyle);
}

std::shared_ptr<VLDLayoutStyle> VLDTopicNodeStyle::childrenLayoutStyle() const
{
    return madeOnDemand(&SubStyleLinks::childrenLayoutStyle, kChildrenLayoutStyle);
}

std::shared_ptr<VLDEffectStyle> VLDTopicNodeStyle::effectStyle() const
{
    return madeOnDemand(&SubStyleLinks::effectStyle, kEffectStyle);
}

std::shared_ptr<VLDFillStyle> VLDTopicNodeStyle::fillStyle() const
{
    return madeOnDemand(&SubStyleLinks::fillStyle, kFillStyle);
}

std::shared_ptr<VLDLineStyle> VLDTopicNodeStyle::lineStyle() const
{
    return madeOnDemand(&SubStyleLinks::lineStyle, kLineStyle);
}

std::shared_ptr<VLDOutlineStyle> VLDTopicNodeStyle::childrenOutlineNumberingStyle() const
{
    return madeOnDemand(&SubStyleLinks::childrenOutlineNumberingStyle, kChildrenOutlineNumberingStyle);
}

std::shared_ptr<VLDShapeStyle> VLDTopicNodeStyle::shapeStyle() const
{
    return madeOnDemand(&SubStyleLinks::shapeStyle, kShapeStyle);
}

// Each of the ten setters hands itself to setLink() for the undo step. Link, key and setter have
// to name the same sub-style; with a mismatch, undo would put the old record into another link.
void VLDTopicNodeStyle::setCalloutStyle(const std::shared_ptr<VLDTopicNodeStyle> &style)
{
    setLink(&SubStyleLinks::calloutStyle, style, kCalloutStyle, &VLDTopicNodeStyle::setCalloutStyle);
}

void VLDTopicNodeStyle::setChildrenColoringModeStyle(const std::shared_ptr<VLDColoringModeStyle> &style)
{
    setLink(&SubStyleLinks::childrenColoringModeStyle, style, kChildrenColoringModeStyle,
            &VLDTopicNodeStyle::setChildrenColoringModeStyle);
}

void VLDTopicNodeStyle::setChildrenConnectionStyle(const std::shared_ptr<VLDConnectionStyle> &style)
{
    setLink(&SubStyleLinks::childrenConnectionStyle, style, kChildrenConnectionStyle,
            &VLDTopicNodeStyle::setChildrenConnectionStyle);
}

void VLDTopicNodeStyle::setChildrenDefaultStyle(const std::shared_ptr<VLDTopicNodeStyle> &style)
{
    setLink(&SubStyleLinks::childrenDefaultStyle, style, kChildrenDefaultStyle,
            &VLDTopicNodeStyle::setChildrenDefaultStyle);
}

void VLDTopicNodeStyle::setChildrenLayoutStyle(const std::shared_ptr<VLDLayoutStyle> &style)
{
    setLink(&SubStyleLinks::childrenLayoutStyle, style, kChildrenLayoutStyle,
            &VLDTopicNodeStyle::setChildrenLayoutStyle);
}

void VLDTopicNodeStyle::setEffectStyle(const std::shared_ptr<VLDEffectStyle> &style)
{
    setLink(&SubStyleLinks::effectStyle, style, kEffectStyle, &VLDTopicNodeStyle::setEffectStyle);
}

void VLDTopicNodeStyle::setFillStyle(const std::shared_ptr<VLDFillStyle> &style)
{
    setLink(&SubStyleLinks::fillStyle, style, kFillStyle, &VLDTopicNodeStyle::setFillStyle);
}

void VLDTopicNodeStyle::setLineStyle(const std::shared_ptr<VLDLineStyle> &lineStyle)
{
    setLink(&SubStyleLinks::lineStyle, lineStyle, kLineStyle, &VLDTopicNodeStyle::setLineStyle);
}

void VLDTopicNodeStyle::setChildrenOutlineNumberingStyle(const std::shared_ptr<VLDOutlineStyle> &style)
{
    setLink(&SubStyleLinks::childrenOutlineNumberingStyle, style, kChildrenOutlineNumberingStyle,
            &VLDTopicNodeStyle::setChildrenOutlineNumberingStyle);
}

void VLDTopicNodeStyle::setShapeStyle(const std::shared_ptr<VLDShapeStyle> &style)
{
    setLink(&SubStyleLinks::shapeStyle, style, kShapeStyle, &VLDTopicNodeStyle::setShapeStyle);
}

// Goes through the getters, so a view record makes the sub-style if need be.
// populateFromDictionary() and storeStyleProperty() rely on this to have something to write into.
// An unknown key gives null.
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

// Looks without making anything. Observing, comparing and inheriting go through here, so that
// reading a style does not fill the document with empty records. Null therefore means an empty
// sub-style on a view record and no sub-style on a plain one.
std::shared_ptr<VLDataObject> VLDTopicNodeStyle::existingSubStyleForKey(const QString &key) const
{
    if (key == kCalloutStyle)
        return m_links.read().calloutStyle;
    if (key == kChildrenColoringModeStyle)
        return m_links.read().childrenColoringModeStyle;
    if (key == kChildrenConnectionStyle)
        return m_links.read().childrenConnectionStyle;
    if (key == kChildrenDefaultStyle)
        return m_links.read().childrenDefaultStyle;
    if (key == kChildrenLayoutStyle)
        return m_links.read().childrenLayoutStyle;
    if (key == kEffectStyle)
        return m_links.read().effectStyle;
    if (key == kFillStyle)
        return m_links.read().fillStyle;
    if (key == kLineStyle)
        return m_links.read().lineStyle;
    if (key == kChildrenOutlineNumberingStyle)
        return m_links.read().childrenOutlineNumberingStyle;
    if (key == kShapeStyle)
        return m_links.read().shapeStyle;
    return nullptr;
}

// Leaves an empty sub-style behind, whereas resetSubStyleToNone() removes the link. A plain record
// gets an empty record even where it had none.
void VLDTopicNodeStyle::resetSubStyleForKey(const QString &key)
{
    // A view record's sub-record not made yet is empty already.
    if (isViewRecord() && element() && !existingSubStyleForKey(key))
        return;
    makeEmptySubStyle(key);
}

// lineStyle() already makes the record on a view record, so the setter is there for a plain one,
// whose link stays null until something is put in. The link is then read directly, as it needs no
// further making.
std::shared_ptr<VLDLineStyle> VLDTopicNodeStyle::ensureLineStyle()
{
    if (!lineStyle())
        setLineStyle(VLDLineStyle::initWithDocument(persistentDocument()));
    return m_links.read().lineStyle;
}

// --- Values by key path ---------------------------------------------------------------

namespace {

// A record's property by name, with the property's index looked up once
// per class, field and thread: the cascade reads many properties per topic.
QVariant readProperty(const VLDataObject *object, const VLStyleKeyPath &path)
{
    const QMetaObject *meta = object->metaObject();
    // The address of path is part of the key. This works because callers pass the interned object
    // of a path, of which there is one per text; a temporary would add an entry with each call. A
    // property that does not exist is remembered too, as -1, and goes to valueForKey().
    thread_local QHash<std::pair<const QMetaObject *, const VLStyleKeyPath *>, int> indexes;
    const auto key = std::make_pair(meta, &path);
    auto found = indexes.constFind(key);
    if (found == indexes.constEnd())
        found = indexes.insert(key, meta->indexOfProperty(path.rest.toUtf8().constData()));
    if (found.value() < 0)
        return object->valueForKey(path.rest);
    return meta->property(found.value()).read(object);
}

} // namespace

// The same lookup as existingSubStyleForKey(), but by number and as a raw pointer, which spares
// the cascade ten string comparisons and a reference count. The numbers follow subStyleKeys(): 0
// is calloutStyle, 6 fillStyle, 9 shapeStyle. The record stays owned by self, so the pointer
// should not be kept.
VLDataObject *VLDTopicNodeStyleCascade::existingSubStyleAt(const VLDTopicNodeStyle &self, int link)
{
    switch (link) {
    case 0:
        return self.m_links.read().calloutStyle.get();
    case 1:
        return self.m_links.read().childrenColoringModeStyle.get();
    case 2:
        return self.m_links.read().childrenConnectionStyle.get();
    case 3:
        return self.m_links.read().childrenDefaultStyle.get();
    case 4:
        return self.m_links.read().childrenLayoutStyle.get();
    case 5:
        return self.m_links.read().effectStyle.get();
    case 6:
        return self.m_links.read().fillStyle.get();
    case 7:
        return self.m_links.read().lineStyle.get();
    case 8:
        return self.m_links.read().childrenOutlineNumberingStyle.get();
    case 9:
        return self.m_links.read().shapeStyle.get();
    default:
        return nullptr;
    }
}

// Looks up what this record itself holds, without inheritance and without making sub-records; null
// means not set here. opacity goes to the own values and fillStyle.fillMode to the sub-record at
// path.link. childrenDefaultStyle.fillStyle.fillMode goes on in the children-default style with
// fillStyle.fillMode.
QVariant VLDTopicNodeStyleCascade::ownStylePropertyForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath)
{
    const VLStyleKeyPath &path = VLStyleKeyPath::intern(keyPath);
    if (!path.dotted) {
        if (keyPath == kOpacity)
            return self.m_own.read().opacity;
        if (keyPath == kTextVerticalPosition)
            return self.m_own.read().textVerticalPosition.isEmpty() ? QVariant()
                                                                    : QVariant(self.m_own.read().textVerticalPosition);
        if (keyPath == kTextStyleDictionary)
            return self.textStyleDictionaryValue();
        return self.valueForKey(keyPath);
    }
    const VLDataObject *sub = self.existingSubStyleAt(path.link);
    if (!sub)
        return QVariant();
    // A longer path leads on just through callout and children-default styles, which are topic
    // node styles again. Through another kind of sub-record it reads as not set.
    if (path.nestedRest) {
        if (const auto *style = qobject_cast<const VLDTopicNodeStyle *>(sub))
            return style->ownStylePropertyForKeyPath(path.rest);
        return QVariant();
    }
    const QVariant value = readProperty(sub, path);
    // Empty text counts as not set, so that the cascade goes on past it.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    return value;
}

namespace {

// Every change that a resolved value may depend on moves this on; a cache
// filled under an older generation is dropped at its next read.
std::atomic<quint64> g_resolvedStyleGeneration{1};

// For childrenDefaultStyle.fillStyle.fillMode this gives fillMode, and groupOf() gives
// childrenDefaultStyle.fillStyle. A key without a dot comes back whole from both.
QString lastComponent(const QString &keyPath)
{
    const int dot = int(keyPath.lastIndexOf(QLatin1Char('.')));
    return dot < 0 ? keyPath : keyPath.mid(dot + 1);
}

QString groupOf(const QString &keyPath)
{
    const int dot = int(keyPath.lastIndexOf(QLatin1Char('.')));
    return dot < 0 ? keyPath : keyPath.left(dot);
}

// The keys a link line never takes from its theme's link-line style.
const QSet<QString> &linkLineDefaultKeys()
{
    static const QSet<QString> keys{QStringLiteral("advancedGradientAngle"),
                                    QStringLiteral("advancedGradientColors"),
                                    QStringLiteral("advancedGradientMode"),
                                    QStringLiteral("advancedGradientRadialXOffset"),
                                    QStringLiteral("advancedGradientRadialYOffset"),
                                    QStringLiteral("basicGradientAngle"),
                                    QStringLiteral("boundaryCloudSeedIndex"),
                                    QStringLiteral("boundaryCornerAmount"),
                                    QStringLiteral("boundaryMargin"),
                                    QStringLiteral("boundaryShapeType"),
                                    QStringLiteral("cloudSeedIndex"),
                                    QStringLiteral("cornerStyles"),
                                    QStringLiteral("drawsFill"),
                                    QStringLiteral("endGradientFillColor"),
                                    QStringLiteral("fillMode"),
                                    QStringLiteral("shapeCornerAmount"),
                                    QStringLiteral("solidFillColor"),
                                    QStringLiteral("startGradientFillColor"),
                                    QStringLiteral("textureImage"),
                                    QStringLiteral("textureImageOpacity"),
                                    QStringLiteral("textureImageScale"),
                                    QStringLiteral("drawsGlassyEffect"),
                                    QStringLiteral("textStyleDictionary")};
    return keys;
}

// Decides where the cascade goes on: an invalid or null value, empty text and a null QObject
// pointer count as no value. Zero, false and an empty list or map are values and end the search.
bool isNone(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (value.typeId() == QMetaType::QObjectStar)
        return value.value<QObject *>() == nullptr;
    return false;
}

} // namespace

quint64 VLDTopicNodeStyleCascade::resolvedStyleGeneration()
{
    return g_resolvedStyleGeneration.load(std::memory_order_relaxed);
}

// Outdates the cached values of all records at once without visiting them, as each cache compares
// its own generation at the next lookup. The counter carries no other data from thread to thread,
// hence the relaxed order.
void VLDTopicNodeStyleCascade::invalidateResolvedStyleValues()
{
    g_resolvedStyleGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Picks the class that knows the default by the first component of the path. Callout and
// children-default styles cut that component off and start again:
// childrenDefaultStyle.fillStyle.fillMode becomes fillStyle.fillMode and ends in VLDFillStyle. A
// first component that is no sub-style key raises.
QVariant VLDTopicNodeStyleCascade::defaultValueForKeyPath(const QString &keyPath)
{
    const VLStyleKeyPath &path = VLStyleKeyPath::intern(keyPath);
    if (!path.dotted)
        return VLDTopicNodeStyle::defaultValueForKey(keyPath);
    const int dot = int(keyPath.indexOf(QLatin1Char('.')));
    const QString group = keyPath.left(dot);
    const QString &last = path.last;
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
    if (group == kCalloutStyle || group == kChildrenDefaultStyle)
        return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath.mid(dot + 1));
    VLException::raise(
        QStringLiteral("Unknown key exception"),
        QStringLiteral("%1 request for default value for key: %2").arg(QStringLiteral("defaultValueForKey:"), keyPath));
}

// Tells whether an ordinary topic takes a group of values from its parent. A parent whose
// sub-record says childrenInheritValues settles it; if not, the question moves up one level. When
// the grandparent's fillStyle has the flag and the parent is an ordinary topic without it, the
// answer is true, and the value comes down through the parent.
bool VLDTopicNodeStyleCascade::inheritFromParentStyle(const VLDTopicNodeStyle &self, const QString &group)
{
    const VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node || !node->isDefaultTopicType())
        return false;
    const auto parent = node->parent();
    const auto parentView = parent ? parent->view() : nullptr;
    if (!parentView)
        return false;
    // A sub-record the parent has not made yet is an empty one: it does not
    // say its children inherit, so the parent's own parent decides.  Own
    // keys ("opacity") are plain values and hand nothing down.
    const std::shared_ptr<VLDataObject> linked = parentView->existingSubStyleForKey(group);
    if (!linked)
        return VLDTopicNodeStyle::subStyleKeys().contains(group) && parentView->inheritFromParentStyle(group);
    // Some kinds of sub-record may lack this property; the index is tested first so that
    // valueForKey() is not asked for an unknown key.
    const int index = linked->metaObject()->indexOfProperty("childrenInheritValues");
    if (index >= 0 && linked->valueForKey(QStringLiteral("childrenInheritValues")).toBool())
        return true;
    return parentView->inheritFromParentStyle(group);
}

bool VLDTopicNodeStyleCascade::inheritFromParent(const VLDTopicNodeStyle &self, const QString &keyPath)
{
    return self.inheritFromParentStyle(VLStyleKeyPath::intern(keyPath).group);
}

// Asks for the parent's resolved value, so the parent's own value wins, and where it has none its
// own cascade follows. A topic without a parent, or whose parent has no view, gets the class
// default.
QVariant VLDTopicNodeStyleCascade::getStylePropertyValueFromParent(const VLDTopicNodeStyle &self,
                                                                   const QString &keyPath)
{
    const VLDTopicNode *node = self.viewRecordTopicNode();
    const auto parent = node ? node->parent() : nullptr;
    const auto parentView = parent ? parent->view() : nullptr;
    if (!parentView)
        return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
    return parentView->getStylePropertyForKeyPath(keyPath);
}

// The normal read: the own value if there is one, else the inherited one. Just the inherited part
// goes through the cache, so a new own value shows at once.
QVariant VLDTopicNodeStyleCascade::getStylePropertyForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath)
{
    const QVariant own = self.ownStylePropertyForKeyPath(keyPath);
    if (!isNone(own))
        return own;
    return self.getInheritedStylePropertyForKeyPath(keyPath);
}

// Answers what a topic would show if it held no value itself, which is what setStyleProperty()
// compares a new value with. A plain record has no place in a tree of topics, so it gives its own
// value or else the class default, uncached.
QVariant VLDTopicNodeStyleCascade::getInheritedStylePropertyForKeyPath(const VLDTopicNodeStyle &self,
                                                                       const QString &keyPath)
{
    if (!self.isViewRecord()) {
        const QVariant own = self.ownStylePropertyForKeyPath(keyPath);
        return isNone(own) ? VLDTopicNodeStyle::defaultValueForKeyPath(keyPath) : own;
    }
    const VLStyleKeyPath *key = &VLStyleKeyPath::intern(keyPath);
    if (const QVariant *cached = self.cachedResolvedValue(key, VLDTopicNodeStyle::CascadeResolution))
        return *cached;
    const QVariant value = self.internalGetInheritedStylePropertyForKeyPath(keyPath);
    self.rememberResolvedValue(key, VLDTopicNodeStyle::CascadeResolution, value);
    return value;
}

// An address that is a multiple of 4 has its two lowest bits clear, which leaves room for a kind
// from 0 to 3 in the same word.
static_assert(alignof(VLStyleKeyPath) >= 4, "the resolved-value cache keeps the kind in a key's low bits");

// The first lookup after the generation moved on empties the cache and reports nothing found;
// later ones search the entries one by one. The result points at a stored value. Callers copy it
// at once, before another change can drop the entry.
const QVariant *VLDTopicNodeStyleCascade::cachedResolvedValue(const VLDTopicNodeStyle &self, const void *key, int kind)
{
    const quint64 generation = g_resolvedStyleGeneration.load(std::memory_order_relaxed);
    if (generation != self.m_cacheGeneration) {
        self.m_cachedInheritedProperties.clear();
        self.m_cacheGeneration = generation;
        return nullptr;
    }
    const quintptr tag = quintptr(key) | quintptr(kind);
    for (const VLDTopicNodeStyle::CachedProperty &cached : self.m_cachedInheritedProperties)
        if (cached.keyAndKind == tag)
            return &cached.value();
    return nullptr;
}

void VLDTopicNodeStyleCascade::rememberResolvedValue(const VLDTopicNodeStyle &self, const void *key, int kind,
                                                     const QVariant &value)
{
    // The walk may have made sub-records (and so moved the generation on):
    // what it found holds for the values as they are now.  Anything cached
    // under the older generation goes.
    const quint64 generation = g_resolvedStyleGeneration.load(std::memory_order_relaxed);
    if (generation != self.m_cacheGeneration) {
        self.m_cachedInheritedProperties.clear();
        self.m_cacheGeneration = generation;
    }
    // Key and kind share one word, so a misaligned key or a kind above 3 would give the tag of
    // some other entry.
    Q_ASSERT((quintptr(key) & 3) == 0 && kind >= 0 && kind <= 3);
    auto &cache = self.m_cachedInheritedProperties;
    // Room grows by one entry at a time up to 16 and by half after that: 16, 24, 36. There is one
    // cache per view record, so unused room would add up over a large map.
    if (cache.size() == cache.capacity())
        cache.reserve(cache.size() < 16 ? cache.size() + 1 : cache.size() * 3 / 2);
    cache.emplace_back(quintptr(key) | quintptr(kind), value);
}

namespace {

// The shared copies of resolved values.  Only kinds whose equality is exact
// (same type, same bits) are shared, so a shared copy reads as the value
// it stands for in every respect; they stay for the life of the program.
class SharedResolvedValues
{
public:
    // Returns the shared copy equal to value and adds one if there is none yet. Null tells the
    // caller to keep a copy of its own, because the type is not shared or the table is full.
    const QVariant *find(const QVariant &value)
    {
        size_t hash = 0;
        if (!hashOf(value, hash))
            return nullptr;
        // Shared copies stay for good, so each thread keeps those it met
        // and asks the common table only for new ones.
        thread_local std::unordered_multimap<size_t, const QVariant *> met;
        if (const QVariant *found = lookUp(met, hash, value))
            return found;
        const QVariant *shared = nullptr;
        {
            // One lock covers the search and the insertion, so that two threads with the same new
            // value do not both add it.
            const std::lock_guard lock(m_mutex);
            shared = lookUp(m_values, hash, value);
            if (!shared) {
                // A map holds a few hundred distinct values at most; past
                // the limit, values are kept by the entries that read them.
                if (m_values.size() >= maxShared)
                    return nullptr;
                // A deque leaves its elements where they are when it grows at the end, so the
                // addresses given out stay good. A vector would move them.
                m_storage.push_back(value);
                shared = &m_storage.back();
                m_values.emplace(hash, shared);
            }
        }
        met.emplace(hash, shared);
        return shared;
    }

private:
    static constexpr size_t maxShared = 16384;

    static const QVariant *lookUp(const std::unordered_multimap<size_t, const QVariant *> &values, size_t hash,
                                  const QVariant &value)
    {
        auto [first, last] = values.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (exactlyEqual(*it->second, value))
                return it->second;
        return nullptr;
    }

    // Returns false for types that are not shared, lists and maps among them. A type added here
    // also needs an exact comparison in exactlyEqual(), or values that differ could be merged.
    static bool hashOf(const QVariant &value, size_t &hash)
    {
        const int type = value.typeId();
        switch (type) {
        case QMetaType::UnknownType:
            hash = 0;
            return true;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
            hash = qHash(value.toLongLong());
            break;
        case QMetaType::Double: {
            quint64 bits = 0;
            const double number = value.toDouble();
            std::memcpy(&bits, &number, sizeof bits);
            hash = qHash(bits);
            break;
        }
        case QMetaType::QString:
            hash = qHash(value.toString());
            break;
        case QMetaType::QColor: {
            const QColor color = value.value<QColor>();
            hash = qHash(quint64(color.rgba64())) ^ qHash(int(color.spec()));
            break;
        }
        default:
            return false;
        }
        // Mixing in the type sets apart values that give the same number, such as true, the int 1
        // and the long long 1.
        hash = hash * 31 + size_t(type);
        return true;
    }

    // Stricter than comparing the variants themselves: doubles go by their bits, so 0.0 and -0.0
    // stay separate, and a null string differs from an empty one. If such a pair were merged, a
    // reader could get a value other than the one that was resolved.
    static bool exactlyEqual(const QVariant &a, const QVariant &b)
    {
        if (a.typeId() != b.typeId() || a.isNull() != b.isNull())
            return false;
        switch (a.typeId()) {
        case QMetaType::UnknownType:
            return true;
        case QMetaType::Double: {
            const double x = a.toDouble();
            const double y = b.toDouble();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case QMetaType::QString:
            return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
        case QMetaType::QColor: {
            const QColor x = a.value<QColor>();
            const QColor y = b.value<QColor>();
            return x.spec() == y.spec() && x.rgba64() == y.rgba64() && x == y;
        }
        default:
            return a == b;
        }
    }

    // Guards m_values and m_storage. The per-thread tables in find() need no lock.
    std::mutex m_mutex;
    std::unordered_multimap<size_t, const QVariant *> m_values;
    std::deque<QVariant> m_storage;
};

} // namespace

// Packs the value into one word: the address of a shared copy, or that of a private copy with the
// lowest bit set. The bit is free because a QVariant's alignment makes its address even, and it
// tells the copy this entry owns from one that belongs to the table.
VLDTopicNodeStyle::CachedProperty::CachedProperty(quintptr keyAndKind, const QVariant &value) : keyAndKind(keyAndKind)
{
    // Made at first use and never deleted, so that entries which live on into program exit still
    // point at valid values.
    static SharedResolvedValues *const shared = new SharedResolvedValues;
    if (const QVariant *found = shared->find(value))
        m_value = quintptr(found);
    else
        m_value = quintptr(new QVariant(value)) | 1;
}

// The cascade itself: it asks one source after the other, and the first with a value wins. Readers
// come through getInheritedStylePropertyForKeyPath(), which caches the result. A record without a
// topic has nothing to inherit from and gets the class default.
QVariant VLDTopicNodeStyleCascade::internalGetInheritedStylePropertyForKeyPath(const VLDTopicNodeStyle &self,
                                                                               const QString &keyPath)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node)
        return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
    const QString &last = VLStyleKeyPath::intern(keyPath).last;
    const auto parent = node->parent();
    const auto map = node->derivedMap();
    const std::shared_ptr<VLDTheme> theme = map ? map->theme() : nullptr;

    // 1. Link lines take their look from the theme's link-line style only.
    if (node->isLinkLine()) {
        // Answered before the theme is asked, so the inherited shape of a link line is Line
        // whatever the theme holds.
        if (last == QLatin1String("shapeType"))
            return QStringLiteral("Line");
        if (linkLineDefaultKeys().contains(last))
            return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
        if (const auto lineStyle = theme ? theme->linkLineStyle() : nullptr) {
            // The full path may belong to a sub-style whose fields the link-line style does not
            // have, so the property is looked up before it is read. A field it lacks goes on to
            // the class default.
            if (lineStyle->metaObject()->indexOfProperty(last.toLatin1().constData()) < 0) {
                VLLogDebug(QStringLiteral("Can't get value for key %1").arg(last));
            } else {
                const QVariant value = lineStyle->valueForKey(last);
                if (!isNone(value))
                    return value;
            }
        }
        return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
    }

    // 2. Boundaries alternate between the theme's two boundary styles by
    // nesting depth.
    if (node->isBoundary()) {
        // Counts the ancestors that have a boundary, the parent included. A count of one picks
        // boundaryStyle1, two boundaryStyle2 and three boundaryStyle1 again.
        int surrounding = 0;
        for (auto ancestor = parent; ancestor; ancestor = ancestor->parent())
            if (ancestor->boundary())
                ++surrounding;
        const StylePtr style =
            theme ? (surrounding % 2 == 1 ? theme->boundaryStyle1() : theme->boundaryStyle2()) : nullptr;
        if (!style) {
            // Without a theme style, fill and stroke are two variations of the colour that belongs
            // to the boundary's highlight index. Other keys go on to the steps below.
            const int index = node->getHighlightIndexForBoundary();
            if (last == QLatin1String("solidFillColor"))
                return QVariant::fromValue(VLThemedColor::themedColorWithVariation(1, index));
            if (last == QLatin1String("strokeColor"))
                return QVariant::fromValue(VLThemedColor::themedColorWithVariation(5, index));
        } else {
            const QVariant value = style->ownStylePropertyForKeyPath(keyPath);
            if (!isNone(value))
                return value;
        }
    }

    // 3. The parent, when its children inherit the group; else the
    // ancestors' children-default styles, up to the first ancestor that is
    // no ordinary topic.
    if (parent) {
        // The parent's answer is final here, even where it is the parent's theme value or a class
        // default: children that inherit a group show what the parent shows.
        if (self.inheritFromParent(keyPath))
            return self.getStylePropertyValueFromParent(keyPath);
        if (node->isDefaultTopicType()) {
            // Nearer ancestors are asked first and so win over farther ones. Looking at existing
            // records is enough, since a children-default style that was not made yet holds no
            // values.
            for (auto ancestor = parent; ancestor; ancestor = ancestor->parent()) {
                const auto view = ancestor->view();
                const auto defaults = view ? std::static_pointer_cast<VLDTopicNodeStyle>(
                                          view->existingSubStyleForKey(kChildrenDefaultStyle))
                                           : nullptr;
                if (defaults) {
                    const QVariant value = defaults->ownStylePropertyForKeyPath(keyPath);
                    if (!isNone(value))
                        return value;
                }
                // Tested after this ancestor's defaults were read: the first ancestor of another
                // type still hands its children-default style down, but nothing from above it gets
                // through.
                if (!ancestor->isDefaultTopicType())
                    break;
            }
        }
    }

    // 4. The most specific theme style that applies.
    if (theme) {
        // Just the match's own value counts. If it has none, the class default follows and no
        // second theme style is tried.
        if (const StylePtr match = theme->getThemeStyleMatchForTopicNode(node, keyPath)) {
            const QVariant value = match->ownStylePropertyForKeyPath(keyPath);
            if (!isNone(value))
                return value;
        }
    }

    // 5. The class default.
    return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
}

// A shorter way than the cascade: own value, theme match, class default. Parents and their
// children-default styles are left out, except for a boundary without a match, which takes the
// full cascade. The children's colouring values are read this way, so a topic does not take over
// the colouring mode its parent uses for its children.
QVariant VLDTopicNodeStyleCascade::getLocalThemeOrDefaultValueForKeyPath(const VLDTopicNodeStyle &self,
                                                                         const QString &keyPath)
{
    const QVariant own = self.ownStylePropertyForKeyPath(keyPath);
    if (!isNone(own))
        return own;
    if (VLDTopicNode *node = self.viewRecordTopicNode()) {
        // The theme's answer depends on the theme, the node's place and type
        // and style values only: it holds for one generation.
        const VLStyleKeyPath *key = &VLStyleKeyPath::intern(keyPath);
        if (const QVariant *cached = self.cachedResolvedValue(key, VLDTopicNodeStyle::ThemeMatchResolution))
            return *cached;
        QVariant value;
        const auto map = node->derivedMap();
        const std::shared_ptr<VLDTheme> theme = map ? map->theme() : nullptr;
        // For a plain record, getInheritedStylePropertyForKeyPath() means its own value or the
        // class default, so a match gives a result without another walk.
        if (const StylePtr match = theme ? theme->getThemeStyleMatchForTopicNode(node, keyPath) : nullptr)
            value = match->getInheritedStylePropertyForKeyPath(keyPath);
        else if (node->isBoundary())
            value = self.getInheritedStylePropertyForKeyPath(keyPath);
        else
            value = VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
        // Kept under its own kind, since the full cascade may find another value for the same key.
        self.rememberResolvedValue(key, VLDTopicNodeStyle::ThemeMatchResolution, value);
        return value;
    }
    return VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
}

// Gives the memory back as well, which clearing a vector alone does not do.
void VLDTopicNodeStyleCascade::clearInheritedPropertiesCache(VLDTopicNodeStyle &self)
{
    self.m_cachedInheritedProperties.clear();
    self.m_cachedInheritedProperties.shrink_to_fit();
}

// A cache from an older generation counts as empty, because its entries would be dropped at the
// next lookup.
int VLDTopicNodeStyleCascade::cachedInheritedPropertyCount(const VLDTopicNodeStyle &self)
{
    if (self.m_cacheGeneration != g_resolvedStyleGeneration.load(std::memory_order_relaxed))
        return 0;
    return int(self.m_cachedInheritedProperties.size());
}

// --- Owner interface --------------------------------------------------------------------

void VLDTopicNodeStyle::propertyChanged(const QString &keyPath)
{
    VLDTopicNode *node = viewRecordTopicNode();
    if (!node)
        return;
    // Whether children inherit a group decides where a number of values come from, so the whole
    // cache goes. For another key just the entries of that key are removed.
    if (keyPath.endsWith(QLatin1String("childrenInheritValues"))) {
        m_cachedInheritedProperties.clear();
    } else {
        const void *key = &VLStyleKeyPath::intern(keyPath);
        std::erase_if(m_cachedInheritedProperties, [key](const VLDTopicNodeStyle::CachedProperty &cached) {
            // Masking the two low bits leaves the bare key, so the entries of both kinds are
            // dropped.
            return (cached.keyAndKind & ~quintptr(3)) == quintptr(key);
        });
    }
    // Goes down the whole branch, because a descendant may have cached a value that came from this
    // topic.
    for (const auto &child : node->children())
        if (const auto view = child->view())
            view->propertyChanged(keyPath);
}

// The way from a style to its place in the map. The cast relies on isViewRecord() being true just
// for a VLDTopicMapView. Null comes back for a plain record and for a view without a topic. The
// pointer does not keep the topic alive.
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
    // Most records of a large map are read without a sub-record made yet.
    if (!m_links.isMade())
        return;
    for (const QString &key : subStyleKeys()) {
        // Just the sub-records that exist are started. One that is made or set later is started by
        // adoptDeferredSubStyle() or setLink().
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
    // Children are searched at any depth: a fill-style element without attributes counts as soon
    // as some element below it has one. Blank text between elements does not count.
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

// A second call during removal ends at the first test. The links are cleared before the base class
// tears the record down, because setLink() on a record without an element merely swaps the link
// and leaves the sub-style's element where it is.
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

// Removes the link instead of emptying it. On a view record the setter also takes back the
// left-out mark, so the sub-style is no longer implied. If its record was not made yet, setLink()
// makes it first, so that undo has something to put back.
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

// Empty is judged through all levels: ten linked sub-styles without values still make an empty
// style, and a single value deep inside makes it not empty. loadLink() and
// populateFromDictionary() use the answer to drop sub-styles of plain records. A text style counts
// as soon as it is set, even without entries.
bool VLDTopicNodeStyle::isEmptyStyle() const
{
    const OwnValues &own = m_own.read();
    if (!own.opacity.isNull() || own.textStyleDictionary || !own.textVerticalPosition.isEmpty())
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
    // A QVariantMap lists its keys in order, so maps with different keys are told apart here
    // before any XML is written.
    if (one.keys() != other.keys())
        return false;
    const VLDTopicNodeStyle::ElementPtr left = VLXMLElement::initWithName(QStringLiteral("text-style"));
    const VLDTopicNodeStyle::ElementPtr right = VLXMLElement::initWithName(QStringLiteral("text-style"));
    VLDictionary::writeTextStyleDictionaryToElement(one, left);
    VLDictionary::writeTextStyleDictionaryToElement(other, right);
    return left->isEqual(*right);
}

} // namespace

// Equal means the same values, not the same records: a sub-style that is missing matches one that
// is empty. An opacity that is not set differs from one set to 1, as the first goes on inheriting.
// The element itself is not compared, so saved order plays no part.
bool VLDTopicNodeStyle::isEqualToTopicNodeStyle(const VLDataObject *other) const
{
    const auto *that = qobject_cast<const VLDTopicNodeStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    const OwnValues &mine = m_own.read();
    const OwnValues &theirs = that->m_own.read();
    if (mine.opacity.isNull() != theirs.opacity.isNull())
        return false;
    if (!mine.opacity.isNull() && mine.opacity.toDouble() != theirs.opacity.toDouble())
        return false;
    if (mine.textVerticalPosition.isEmpty() != theirs.textVerticalPosition.isEmpty()
        || mine.textVerticalPosition != theirs.textVerticalPosition)
        if (!(mine.textVerticalPosition.isEmpty() && theirs.textVerticalPosition.isEmpty()))
            return false;
    static const QStringList comparisonOrder{kCalloutStyle,
                                             kChildrenColoringModeStyle,
                                             kChildrenConnectionStyle,
                                             kChildrenDefaultStyle,
                                             kChildrenLayoutStyle,
                                             kEffectStyle,
                                             kFillStyle,
                                             kLineStyle,
                                             kChildrenOutlineNumberingStyle,
                                             kShapeStyle};
    // Inside the loop, mine and theirs are sub-records and hide the own values of the same names;
    // the text styles below compare the own values again.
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
    // Comes last because it costs the most, as both dictionaries are written out as XML to be
    // compared.
    if (bool(mine.textStyleDictionary) != bool(theirs.textStyleDictionary))
        return false;
    if (mine.textStyleDictionary && !textStyleDictionariesEqual(*mine.textStyleDictionary, *theirs.textStyleDictionary))
        return false;
    return true;
}

// --- Dictionary form -------------------------------------------------------------------------

QVariantMap VLDTopicNodeStyleDictionary::dictionaryRepresentation(VLDTopicNodeStyle &self)
{
    // The base class gives the record's own form, and the sub-styles are added under their keys.
    // Missing and empty ones are left out, which populateFromDictionary() reads as a sub-style
    // without values. If the base form is empty, the sub-styles are not looked at.
    QVariantMap dictionary = self.VLDataObject::dictionaryRepresentation();
    if (dictionary.isEmpty())
        return dictionary;
    for (const QString &key : VLDTopicNodeStyle::subStyleKeys()) {
        const auto sub = self.existingSubStyleForKey(key);
        if (!sub || sub->isEmptyStyle())
            continue;
        const QVariantMap form = sub->dictionaryRepresentation();
        if (!form.isEmpty())
            dictionary.insert(key, form);
    }
    return dictionary;
}

bool VLDTopicNodeStyleDictionary::populateFromDictionary(VLDTopicNodeStyle &self, const QVariantMap &dictionary,
                                                         bool inSameDocument, VLPersistentDocument *document,
                                                         VLDTopicNodeStyle::ElementPtr withElement, bool isThemeStyle)
{
    // Set before the record is filled, because filling asks the flag whether empty sub-styles stay
    // and passes it on to nested styles. On a view record the flag is not touched.
    if (!self.isViewRecord())
        self.m_themeStyle = isThemeStyle;
    return self.VLDTopicNodeStyle::populateFromDictionary(dictionary, inSameDocument, document, withElement);
}

// Fills a record from a copied form: own values come from the copied XML, sub-styles from the
// dictionary entries together with their matching child elements. An empty dictionary or a record
// without an element gives false, but the document has been set by then.
bool VLDTopicNodeStyleDictionary::populateFromDictionary(VLDTopicNodeStyle &self, const QVariantMap &dictionary,
                                                         bool inSameDocument, VLPersistentDocument *document,
                                                         VLDTopicNodeStyle::ElementPtr withElement)
{
    self.setPersistentDocument(document);
    if (dictionary.isEmpty())
        return false;
    // A nested style gets its element from the call for the outer one; otherwise the element is
    // taken out of the dictionary.
    const VLDTopicNodeStyle::ElementPtr source =
        withElement ? withElement : VLDTopicNodeStyle::extractElementFromDictionary(dictionary);
    // The style part of the copied element: the element itself, or the
    // `topic-node-style` child of a copied view record.
    VLDTopicNodeStyle::ElementPtr sourceStyle = source;
    if (source && self.isViewRecord())
        sourceStyle = VLXML::elementForName(source, kTopicNodeStyleElementName);
    if (!self.element()) {
        VLLogWarn(QStringLiteral("A torn-down style record cannot be filled from a copy"));
        return false;
    }
    self.setOwnValuesFromStyleElement(sourceStyle);
    if (self.isViewRecord()) {
        // A fresh empty record takes the place of each current one ...
        for (const QString &key : VLDTopicNodeStyle::subStyleKeys())
            self.resetSubStyleForKey(key);
    }
    for (const QString &key : VLDTopicNodeStyle::subStyleKeys()) {
        const QVariantMap form = dictionary.value(key).toMap();
        if (form.isEmpty()) {
            // Nothing was copied for this sub-style. A view record's was emptied in the loop above
            // and stays so; a plain record loses the link.
            if (!self.isViewRecord())
                self.resetSubStyleToNone(key);
            continue;
        }
        // ... and is filled from the copied form when there is one.
        if (!self.isViewRecord())
            self.makeEmptySubStyle(key);
        // On a view record this makes the sub-record if need be; a plain record has just got one
        // from makeEmptySubStyle().
        const auto sub = self.subStyleForKey(key);
        if (!sub)
            continue;
        VLDTopicNodeStyle::ElementPtr subElement =
            sourceStyle ? VLXML::elementForName(sourceStyle, VLDTopicNodeStyle::elementNameForSubStyleKey(key))
                        : nullptr;
        // Taken out of the copied style, so the sub-record does not receive an element that still
        // hangs in another tree.
        if (subElement && subElement->hasParent())
            subElement->detach();
        if (auto *style = qobject_cast<VLDTopicNodeStyle *>(sub.get()))
            style->populateFromDictionary(form, inSameDocument, self.persistentDocument(), subElement,
                                          self.m_themeStyle);
        else
            sub->populateFromDictionary(form, inSameDocument, self.persistentDocument(), subElement);
        // Filling may leave the sub-record with an element of another name. Lookups in the style
        // element go by the name, so it is set once more.
        if (sub->element())
            sub->element()->setName(VLDTopicNodeStyle::elementNameForSubStyleKey(key));
        // The same rule as in loadLink(): a plain record outside a theme does not keep a sub-style
        // without values.
        if (!self.isViewRecord() && !self.m_themeStyle && sub->isEmptyStyle())
            self.resetSubStyleToNone(key);
    }
    return true;
}

// --- Setting values ------------------------------------------------------------------------

bool VLDTopicNodeStyleValueSetting::styleProperty(const QVariant &value, const QVariant &other)
{
    // This comparison decides whether setStyleProperty() stores a value or lets the topic go on
    // inheriting. Two absent values are equal; one absent and one present are not.
    const bool noValue = isNone(value);
    const bool noOther = isNone(other);
    if (noValue || noOther)
        return noValue && noOther;
    // Numbers compare across types, so the int 1, the double 1.0 and true are equal. There is no
    // tolerance: the double 0.3 differs from 0.3 rounded to float, which is why both sides should
    // have been rounded the same way.
    const auto isNumber = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            return true;
        default:
            return false;
        }
    };
    if (isNumber(value) && isNumber(other))
        return value.toDouble() == other.toDouble();
    // A colour given as its attribute text compares with a themed colour by
    // that text.
    const int colorType = qMetaTypeId<VLThemedColor>();
    if (value.typeId() == colorType && other.typeId() == QMetaType::QString)
        return value.value<VLThemedColor>().attributeRepresentation() == other.toString();
    if (other.typeId() == colorType && value.typeId() == QMetaType::QString)
        return other.value<VLThemedColor>().attributeRepresentation() == value.toString();
    if (value.typeId() != other.typeId())
        return false;
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString() == other.toString();
    if (type == QMetaType::QVariantList) {
        const QVariantList one = value.toList();
        const QVariantList two = other.toList();
        if (one.size() != two.size())
            return false;
        // Entries go through this method again, so a list with the int 2 equals one with the
        // double 2.0 at the same place. Order counts.
        for (qsizetype i = 0; i < one.size(); ++i)
            if (!VLDTopicNodeStyle::styleProperty(one.at(i), two.at(i)))
                return false;
        return true;
    }
    if (type == QMetaType::QVariantMap) {
        const QVariantMap one = value.toMap();
        const QVariantMap two = other.toMap();
        if (one.keys() != two.keys())
            return false;
        for (auto it = one.cbegin(); it != one.cend(); ++it)
            if (!VLDTopicNodeStyle::styleProperty(it.value(), two.value(it.key())))
                return false;
        return true;
    }
    if (type == qMetaTypeId<VLThemedColor>())
        return value.value<VLThemedColor>().isEqualToThemedColor(other.value<VLThemedColor>());
    if (type == qMetaTypeId<VLColorStopList>()) {
        const VLColorStopList one = value.value<VLColorStopList>();
        const VLColorStopList two = other.value<VLColorStopList>();
        if (one.size() != two.size())
            return false;
        for (qsizetype i = 0; i < one.size(); ++i)
            if (!one.at(i) || !one.at(i)->isEqual(two.at(i).get()))
                return false;
        return true;
    }
    if (type == qMetaTypeId<std::shared_ptr<VLThemedFont>>()) {
        const auto one = value.value<std::shared_ptr<VLThemedFont>>();
        const auto two = other.value<std::shared_ptr<VLThemedFont>>();
        return one && two ? one->isEqualToThemedFont(*two) : one == two;
    }
    // Objects compare by identity: two separate ones with the same content are different.
    if (type == QMetaType::QObjectStar || value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject *>() == other.value<QObject *>();
    // Values of the style records' own value classes (corner styles,
    // number formats) compare by their registered equality.
    if (value.metaType().isEqualityComparable())
        return value == other;
    // A value type without registered equality ends here, so a new one is noticed instead of being
    // taken as unequal.
    VLException::raise(
        QStringLiteral("Unknown style property type"),
        QStringLiteral("Don't know how to compare values of type %1").arg(QString::fromLatin1(value.typeName())));
}

// Stores the value in this record without a look at what is inherited; no value clears the field.
// The path is split at its first dot: childrenDefaultStyle.fillStyle.fillMode finds the
// children-default style and stores fillStyle.fillMode there.
void VLDTopicNodeStyleValueSetting::storeStyleProperty(VLDTopicNodeStyle &self, const QVariant &value,
                                                       const QString &keyPath)
{
    const int dot = int(keyPath.indexOf(QLatin1Char('.')));
    if (dot < 0) {
        if (keyPath == kOpacity)
            self.setOpacity(isNone(value) ? QVariant() : value);
        else if (keyPath == kTextVerticalPosition)
            self.setTextVerticalPosition(isNone(value) ? QString() : value.toString());
        else if (keyPath == kTextStyleDictionary)
            self.setTextStyleDictionaryValue(value);
        else
            VLException::raise(QStringLiteral("Unknown key exception"),
                               QStringLiteral("%1 cannot store a value for key: %2")
                                   .arg(QString::fromLatin1(self.metaObject()->className()), keyPath));
        return;
    }
    // A store into a sub-record the record does not have reaches nothing;
    // a view record makes the one it stands for.
    const std::shared_ptr<VLDataObject> sub =
        self.isViewRecord() ? self.subStyleForKey(keyPath.left(dot)) : self.existingSubStyleForKey(keyPath.left(dot));
    if (!sub)
        return;
    const QString rest = keyPath.mid(dot + 1);
    if (rest.contains(QLatin1Char('.'))) {
        if (auto *style = qobject_cast<VLDTopicNodeStyle *>(sub.get()))
            style->storeStyleProperty(value, rest);
        return;
    }
    sub->setValueForKey(isNone(value) ? QVariant() : value, rest);
}

// Called when the new value equals the inherited one. Fields that work together are cleared as a
// group, and just when the whole group matches. Say shadowRadius goes back to its inherited value
// while shadowColor still differs: the radius is stored locally. Once the colour is set to its
// inherited value too, and the other shadow fields have no deviating value, all five are cleared.
void VLDTopicNodeStyleValueSetting::foldValueEqualToInherited(VLDTopicNodeStyle &self, const QVariant &value,
                                                              const QString &keyPath)
{
    const QString group = groupOf(keyPath);
    const QString last = lastComponent(keyPath);
    const auto path = [&group](const QString &field) { return group + QLatin1Char('.') + field; };
    // Every member holds no value of its own or one equal to what it would
    // inherit; the member being set counts with the new value.
    const auto groupHolds = [&](const QStringList &members) {
        for (const QString &member : members) {
            const QString memberPath = path(member);
            const QVariant local = memberPath == keyPath ? value : self.ownStylePropertyForKeyPath(memberPath);
            if (isNone(local))
                continue;
            const QVariant inherited = self.getInheritedStylePropertyForKeyPath(memberPath);
            if (isNone(inherited) || !VLDTopicNodeStyle::styleProperty(local, inherited))
                return false;
        }
        return true;
    };
    const auto clearAll = [&](const QStringList &fields) {
        for (const QString &field : fields)
            self.storeStyleProperty(QVariant(), path(field));
    };
    // members are tested, cleared are emptied. The lists may differ, as a field known to match,
    // such as the one being set, needs no test but has to go with the others.
    const auto foldGroup = [&](const QStringList &members, const QStringList &cleared) {
        if (groupHolds(members))
            clearAll(cleared);
        else
            self.storeStyleProperty(value, keyPath);
    };
    const QString word = value.typeId() == QMetaType::QString ? value.toString() : QString();

    if (group == kFillStyle) {
        const QString start = QStringLiteral("startGradientFillColor");
        const QString end = QStringLiteral("endGradientFillColor");
        const QString basicAngle = QStringLiteral("basicGradientAngle");
        const QString mode = QStringLiteral("advancedGradientMode");
        const QString angle = QStringLiteral("advancedGradientAngle");
        const QString colors = QStringLiteral("advancedGradientColors");
        const QString x = QStringLiteral("advancedGradientRadialXOffset");
        const QString y = QStringLiteral("advancedGradientRadialYOffset");
        const QString fillMode = QStringLiteral("fillMode");
        const QString solid = QStringLiteral("solidFillColor");
        // The mode in force, own or inherited. It is read before anything is cleared, since
        // clearing the mode field could change the answer.
        const QString resolvedMode = self.getStylePropertyForKeyPath(path(mode)).toString();
        if (last == fillMode) {
            // Say Solid is the inherited mode. With a local red over an inherited blue, fillMode
            // is stored as Solid; without a local colour, fillMode and solidFillColor are both
            // cleared.
            if (word == QLatin1String("Solid"))
                return foldGroup({solid}, {fillMode, solid});
            if (word == QLatin1String("SimpleGradient"))
                return foldGroup({start, end, basicAngle}, {fillMode, start, end, basicAngle});
            if (word == QLatin1String("AdvancedGradient")) {
                if (resolvedMode == QLatin1String("Linear"))
                    return foldGroup({angle, mode, colors}, {fillMode, angle, mode, colors});
                if (resolvedMode == QLatin1String("Radial"))
                    return foldGroup({x, y, mode, colors}, {fillMode, x, y, mode, colors});
                return; // no gradient mode to go with it: nothing is stored
            }
        } else if (last == solid) {
            if (self.getStylePropertyForKeyPath(path(fillMode)).toString() == QLatin1String("Solid"))
                return clearAll({solid, fillMode});
        } else if (last == start || last == end || last == basicAngle) {
            return foldGroup({start, end, basicAngle}, {start, end, basicAngle});
        } else if (last == mode && word == QLatin1String("Linear")) {
            // The mode is cleared with the others but not tested: it is the value being set,
            // already known to equal the inherited one.
            return foldGroup({angle, colors}, {mode, angle, colors});
        } else if (last == mode && word == QLatin1String("Radial")) {
            return foldGroup({x, y, colors}, {mode, x, y, colors});
        } else if ((last == angle || last == colors) && resolvedMode == QLatin1String("Linear")) {
            return foldGroup({angle, colors}, {mode, angle, colors});
        } else if ((last == x || last == y || last == colors) && resolvedMode == QLatin1String("Radial")) {
            return foldGroup({x, y, colors}, {mode, x, y, colors});
        }
        // Any other fill value stays local although it equals the inherited one.
        return self.storeStyleProperty(value, keyPath);
    }
    if (group == kEffectStyle) {
        static const QStringList reflection{QStringLiteral("drawsReflection"), QStringLiteral("reflectionHeight"),
                                            QStringLiteral("reflectionOffset"), QStringLiteral("reflectionOpacity")};
        static const QStringList shadow{QStringLiteral("drawsShadow"), QStringLiteral("shadowColor"),
                                        QStringLiteral("shadowRadius"), QStringLiteral("shadowXOffset"),
                                        QStringLiteral("shadowYOffset")};
        // For effects the tested and the cleared fields are the same list, so reflection and
        // shadow each go back to inheriting as a whole or not at all.
        if (reflection.contains(last))
            return foldGroup(reflection, reflection);
        if (shadow.contains(last))
            return foldGroup(shadow, shadow);
    }
    // Everything else that equals the inherited value is simply not kept.
    self.storeStyleProperty(QVariant(), keyPath);
}

// Sets a value and keeps the record free of values it would inherit anyway. On the view record of
// a topic, a value that differs from the inherited one is stored and an equal one goes to
// foldValueEqualToInherited(). Plain records, records without a topic and shapes store the value
// as it is given.
void VLDTopicNodeStyleValueSetting::setStyleProperty(VLDTopicNodeStyle &self, const QVariant &value,
                                                     const QString &keyPath, bool disablingThemeEqualization)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    // Comes before the inherited value is looked up, so that cached answers for this key are gone
    // from the topic and the branch below it.
    if (self.isViewRecord())
        self.propertyChanged(keyPath);
    const bool shape = node && node->isShape();
    if (!self.isViewRecord() || !node || shape) {
        self.storeStyleProperty(value, keyPath);
    } else {
        const QVariant inherited = self.getInheritedStylePropertyForKeyPath(keyPath);
        if (!VLDTopicNodeStyle::styleProperty(value, inherited))
            self.storeStyleProperty(value, keyPath);
        else
            self.foldValueEqualToInherited(value, keyPath);
    }
    // Own keys such as opacity hand nothing down through childrenInheritValues, so just dotted
    // paths concern the children.
    if (node && keyPath.contains(QLatin1Char('.')))
        self.updateInheritingChildren(keyPath);
    // Peers are set with the flag true, which keeps them from setting this topic in turn without
    // end.
    if (node && !disablingThemeEqualization)
        self.equalizeThemeEditorPeers(value, keyPath);
}

// Refreshes subtopics that show this fill, line or shape through childrenInheritValues. The flag
// may stand on the topic itself or on an ancestor. Other groups return at once, and so does a
// topic where nobody above has the flag.
void VLDTopicNodeStyleValueSetting::updateInheritingChildren(VLDTopicNodeStyle &self, const QString &keyPath)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    const QString group = groupOf(keyPath);
    if (!node || (group != kFillStyle && group != kLineStyle && group != kShapeStyle))
        return;
    const auto says = [&group](const VLDTopicNodeStyle *style) {
        const auto sub = style ? style->existingSubStyleForKey(group) : nullptr;
        return sub && sub->valueForKey(QStringLiteral("childrenInheritValues")).toBool();
    };
    bool inherits = says(&self);
    for (auto ancestor = node->parent(); ancestor && !inherits; ancestor = ancestor->parent())
        inherits = says(ancestor->view().get());
    if (!inherits)
        return;
    // Children of another type than the topic, such as a callout on an ordinary topic, are passed
    // over.
    for (const auto &child : node->children())
        if (child->topicNodeType() == node->topicNodeType())
            child->recursivelyTriggerUpdateForStyleSetting(keyPath);
}

// In a theme editor document, topics of the same kind of family and the same level get the same
// value. Changing one topic at level 2 of the root's tree, say, also sets the other ordinary
// topics at level 2. In other documents, and for boundaries, nothing happens.
void VLDTopicNodeStyleValueSetting::equalizeThemeEditorPeers(VLDTopicNodeStyle &self, const QVariant &value,
                                                             const QString &keyPath)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    const VLPersistentDocument *document = self.persistentDocument();
    if (!node || !document || document->documentType() != VLPersistentDocument::ThemeEditorDocumentType
        || node->isBoundary())
        return;
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    const NodePtr thisNode = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
    if (keyPath == QLatin1String("fillStyle.solidFillColor") || keyPath == QLatin1String("fillStyle.fillMode")
        || keyPath == QLatin1String("lineStyle.strokeColor")) {
        // A colour set on the topic itself would compete with colours its parent gives to
        // children, so the parent goes back to mode 0, Fixed.
        if (const auto parent = node->parent())
            if (const auto parentView = parent->view())
                if (parentView->childrenColoringMode() != 0)
                    parentView->setChildrenColoringMode(0);
    }
    // Up to the family's root: a floating topic, a callout or shape, or the
    // map's root.
    const auto familyRoot = [](NodePtr current) {
        if (current->isFloatingTopic())
            return current;
        while (!current->isCallout() && !current->isShape()) {
            const NodePtr parent = current->parent();
            if (!parent)
                break;
            current = parent;
            if (current->isFloatingTopic())
                break;
        }
        return current;
    };
    const NodePtr family = familyRoot(thisNode);
    QList<NodePtr> candidates;
    if (family->isFloatingTopic()) {
        // The parent's floating topics are all taken with their branches, so a change in one of
        // them reaches the others. Without a parent there is just this family.
        const NodePtr top = family->parent();
        for (const NodePtr &floating : top ? top->children() : QList<NodePtr>{family})
            if (floating->isFloatingTopic())
                candidates.append(floating->selfAndAllSubtopics());
    } else if (family->isCallout() || family->isShape()) {
        // Callouts and shapes are matched across the whole family of the topic they hang on, as
        // long as their own level is the same. For that, holder is moved up to the top of the
        // family.
        NodePtr holder = family->parent();
        if (holder && !holder->isFloatingTopic())
            holder = familyRoot(holder);
        const int level = family->level();
        for (const NodePtr &each : holder ? holder->selfAndAllSubtopics() : QList<NodePtr>{})
            if ((each->isCallout() || each->isShape()) && each->level() == level)
                candidates.append(each->selfAndAllSubtopics());
    } else {
        // Walks the root's tree level by level and follows just children of the ordinary topic
        // type, so subtopics of callouts or floating topics do not get in.
        QList<NodePtr> pending{family};
        while (!pending.isEmpty()) {
            const NodePtr each = pending.takeFirst();
            candidates.append(each);
            for (const NodePtr &child : each->children())
                if (child->isDefaultTopicType())
                    pending.append(child);
        }
    }
    // The candidates are whole branches; comparing the level leaves the true peers. The topic
    // itself was set by the caller and is skipped.
    const int level = node->level();
    for (const NodePtr &candidate : std::as_const(candidates)) {
        if (candidate.get() == node || candidate->level() != level)
            continue;
        if (const auto view = candidate->view())
            view->setStyleProperty(value, keyPath, true);
    }
}

// A simpler setter for the colour array and the rainbow values, without groups and peers. The
// reference is the inherited value when the theme has an exact structural match for the topic,
// else the class default. A value equal to it is cleared. Shapes and records without a topic store
// what they are given.
void VLDTopicNodeStyleValueSetting::setDefaultOrLocalValue(VLDTopicNodeStyle &self, const QVariant &value,
                                                           const QString &keyPath)
{
    QVariant stored = value;
    VLDTopicNode *node = self.viewRecordTopicNode();
    if (node && !node->isShape()) {
        const auto map = node->derivedMap();
        const std::shared_ptr<VLDTheme> theme = map ? map->theme() : nullptr;
        const QVariant reference = theme && theme->exactStructuralMatchForNode(node)
                                       ? self.getInheritedStylePropertyForKeyPath(keyPath)
                                       : VLDTopicNodeStyle::defaultValueForKeyPath(keyPath);
        if (VLDTopicNodeStyle::styleProperty(value, reference))
            stored = QVariant();
    }
    self.storeStyleProperty(stored, keyPath);
}

void VLDTopicNodeStyleValueSetting::setTopicOpacity(VLDTopicNodeStyle &self, double opacity)
{
    // Rounded as in setOpacity(), so that setStyleProperty() compares at the precision in which
    // opacities are stored.
    self.setStyleProperty(double(float(opacity)), kOpacity);
}

void VLDTopicNodeStyleValueSetting::setTopicTextVerticalPosition(VLDTopicNodeStyle &self, const QString &position)
{
    self.setStyleProperty(position.isEmpty() ? QVariant() : QVariant(position), kTextVerticalPosition);
}

void VLDTopicNodeStyleValueSetting::setTopicTextStyleDictionary(VLDTopicNodeStyle &self,
                                                                const std::optional<QVariantMap> &dictionary)
{
    self.setStyleProperty(dictionary ? QVariant(*dictionary) : QVariant(), kTextStyleDictionary);
}

// Works out the colour that an ancestor's colouring mode gives to this topic; no result means that
// no colour comes from there. forceWrite may be null. It is set to true for modes 1 and 2 and
// otherwise left as it was, so the caller has to give it a starting value.
std::optional<VLThemedColor> VLDTopicNodeStyleValueSetting::effectiveChildrenColorForTopicNode(VLDTopicNode *node,
                                                                                               bool *forceWrite)
{
    if (!node || node->isBoundary() || node->isShape() || node->isCallout())
        return std::nullopt;
    std::shared_ptr<VLDTopicNode> branch = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
    std::shared_ptr<VLDTopicNode> ancestor = node->parent();
    // Climbs to the nearest ancestor that decides: one of another type than ordinary topic, one
    // with a mode other than 0, or one whose mode was chosen. branch follows one step behind and
    // ends as the ancestor's child on the way to the topic, so a whole branch shares one colour.
    while (ancestor) {
        const auto view = ancestor->view();
        if (!ancestor->isDefaultTopicType()
            || (view && (view->isCustomColoringModeSet() || view->childrenColoringMode() != 0)))
            break;
        branch = ancestor;
        ancestor = ancestor->parent();
    }
    if (!ancestor || !ancestor->view())
        return std::nullopt;
    const auto view = ancestor->view();
    const int mode = view->childrenColoringMode();
    // In mode 1, Rainbow, no colour is worked out here. The caller learns just that the mode
    // applies, through forceWrite.
    if (mode == 1) {
        if (forceWrite)
            *forceWrite = true;
        return std::nullopt;
    }
    if (mode != 2)
        return std::nullopt;
    if (forceWrite)
        *forceWrite = true;
    const QVariantList colors = view->childrenColorsetArray();
    // An empty array gives no colour.
    if (colors.isEmpty())
        return std::nullopt;
    int index = 0;
    if (const auto parent = branch->parent()) {
        index = int(parent->children().indexOf(branch));
        if (index < 0) {
            VLLogError(QStringLiteral("Could not find the index of %1").arg(branch->description()));
            index = 0;
        }
    }
    // The colours repeat when there are more children than entries: with three colours, the child
    // at index 4 gets 4 % 3 = 1, the second colour.
    const QVariant entry = colors.at(index % colors.size());
    // Entries may be themed colours, plain colours or the attribute text of a themed colour.
    // Another type gives no colour.
    if (entry.canConvert<VLThemedColor>() && entry.typeId() == qMetaTypeId<VLThemedColor>())
        return entry.value<VLThemedColor>();
    if (entry.typeId() == QMetaType::QColor)
        return VLThemedColor::themedColorForColor(entry.value<QColor>());
    if (entry.typeId() == QMetaType::QString)
        return VLThemedColor::themedColorFromAttributeRepresentation(entry.toString());
    return std::nullopt;
}

// --- Children colouring mode ------------------------------------------------------------------

namespace {
const QString kColoringModePath = QStringLiteral("childrenColoringModeStyle.childrenColoringMode");
const QString kColorsetArrayPath = QStringLiteral("childrenColoringModeStyle.childrenColorsetArray");
const QString kRainbowAnglePath = QStringLiteral("childrenColoringModeStyle.childrenRainbowAngle");
const QString kRainbowSaturationPath = QStringLiteral("childrenColoringModeStyle.childrenRainbowSaturation");
const QString kRainbowBrightnessPath = QStringLiteral("childrenColoringModeStyle.childrenRainbowBrightness");
const QString kRainbowAlternatingPath = QStringLiteral("childrenColoringModeStyle.childrenRainbowAlternating");
const QStringList &coloringModeWords()
{
    // The position in this list is the mode number: Fixed 0, Rainbow 1, ColorArray 2.
    // effectiveChildrenColorForTopicNode() tests these numbers directly, and the words are what is
    // stored, so neither the order nor the spelling can change by itself.
    static const QStringList words{QStringLiteral("Fixed"), QStringLiteral("Rainbow"), QStringLiteral("ColorArray")};
    return words;
}
} // namespace

// Raises on an unknown word, since it serves callers who name a mode. childrenColoringMode() reads
// stored words and falls back to the default instead.
int VLDTopicNodeStyleColoringMode::childrenColoringModeFromString(const QString &word)
{
    const int index = int(coloringModeWords().indexOf(word));
    if (index < 0)
        VLException::raise(QStringLiteral("Invalid coloring mode"),
                           QStringLiteral("The coloring mode '%1' is not a valid value.").arg(word));
    return index;
}

QString VLDTopicNodeStyleColoringMode::stringFromChildrenColoringMode(int mode)
{
    if (mode < 0 || mode >= coloringModeWords().size())
        VLException::raise(QStringLiteral("Invalid coloring mode"),
                           QStringLiteral("The coloring mode %1 is not a valid value.").arg(mode));
    return coloringModeWords().at(mode);
}

// Reads the mode from the topic itself, its theme match or the class default, so that a parent's
// mode does not count for its child. No value at all gives 0, Fixed.
int VLDTopicNodeStyleColoringMode::childrenColoringMode(const VLDTopicNodeStyle &self)
{
    const QVariant value = self.getLocalThemeOrDefaultValueForKeyPath(kColoringModePath);
    if (isNone(value))
        return 0;
    const QString word = value.toString();
    const int index = int(coloringModeWords().indexOf(word));
    if (index >= 0)
        return index;
    // A word a file holds that is no colouring mode reads as the default.
    if (VLDStyleSubRecord::reportOncePerDocument(self.persistentDocument(),
                                                 QStringLiteral("childrenColoringMode=") + word))
        VLLogWarn(QStringLiteral("The stored value '%1' of %2 is not known; the default is used")
                      .arg(word, kColoringModePath));
    // If the class default were not in the list either, its index of -1 would become 0.
    return std::max(
        0, int(coloringModeWords().indexOf(VLDTopicNodeStyle::defaultValueForKeyPath(kColoringModePath).toString())));
}

// Writes to the sub-record directly and not through setStyleProperty(), so the mode is stored even
// when it equals the one from the theme. The custom flag makes a chosen 0 count as well: the climb
// in effectiveChildrenColorForTopicNode() stops at such a topic. An invalid number raises before
// anything is stored.
void VLDTopicNodeStyleColoringMode::setChildrenColoringMode(VLDTopicNodeStyle &self, int mode)
{
    const QString word = VLDTopicNodeStyle::stringFromChildrenColoringMode(mode);
    if (const auto own = self.childrenColoringModeStyle())
        own->setChildrenColoringMode(word);
    self.setIsCustomColoringModeSet(true);
}

QVariantList VLDTopicNodeStyleColoringMode::childrenColorsetArray(const VLDTopicNodeStyle &self)
{
    return self.getLocalThemeOrDefaultValueForKeyPath(kColorsetArrayPath).toList();
}

// An array equal to the reference value is cleared, so the topic goes back to the colours of its
// theme.
void VLDTopicNodeStyleColoringMode::setChildrenColorsetArray(VLDTopicNodeStyle &self, const QVariantList &colors)
{
    self.setDefaultOrLocalValue(colors, kColorsetArrayPath);
}

double VLDTopicNodeStyleColoringMode::childrenRainbowAngle(const VLDTopicNodeStyle &self)
{
    return double(float(self.getLocalThemeOrDefaultValueForKeyPath(kRainbowAnglePath).toDouble()));
}

void VLDTopicNodeStyleColoringMode::setChildrenRainbowAngle(VLDTopicNodeStyle &self, double angle)
{
    // Rounded to float like the value that childrenRainbowAngle() returns, so that setting what
    // was just read does not look like a change. Saturation and brightness follow the same rule.
    self.setDefaultOrLocalValue(double(float(angle)), kRainbowAnglePath);
}

double VLDTopicNodeStyleColoringMode::childrenRainbowSaturation(const VLDTopicNodeStyle &self)
{
    return double(float(self.getLocalThemeOrDefaultValueForKeyPath(kRainbowSaturationPath).toDouble()));
}

void VLDTopicNodeStyleColoringMode::setChildrenRainbowSaturation(VLDTopicNodeStyle &self, double saturation)
{
    self.setDefaultOrLocalValue(double(float(saturation)), kRainbowSaturationPath);
}

double VLDTopicNodeStyleColoringMode::childrenRainbowBrightness(const VLDTopicNodeStyle &self)
{
    return double(float(self.getLocalThemeOrDefaultValueForKeyPath(kRainbowBrightnessPath).toDouble()));
}

void VLDTopicNodeStyleColoringMode::setChildrenRainbowBrightness(VLDTopicNodeStyle &self, double brightness)
{
    self.setDefaultOrLocalValue(double(float(brightness)), kRainbowBrightnessPath);
}

bool VLDTopicNodeStyleColoringMode::childrenRainbowAlternating(const VLDTopicNodeStyle &self)
{
    return self.getLocalThemeOrDefaultValueForKeyPath(kRainbowAlternatingPath).toBool();
}

void VLDTopicNodeStyleColoringMode::setChildrenRainbowAlternating(VLDTopicNodeStyle &self, bool alternating)
{
    self.setDefaultOrLocalValue(alternating, kRainbowAlternatingPath);
}

// Asks an existing record and makes none. A colouring style that was not made yet holds no choice,
// so the answer is false.
bool VLDTopicNodeStyleColoringMode::isCustomColoringModeSet(const VLDTopicNodeStyle &self)
{
    const auto own =
        std::static_pointer_cast<VLDColoringModeStyle>(self.existingSubStyleForKey(kChildrenColoringModeStyle));
    return own && own->isCustomColoringModeSet().toBool();
}

// On a view record the getter makes the colouring style if need be. A plain record without one has
// nowhere to keep the flag, and nothing is stored.
void VLDTopicNodeStyleColoringMode::setIsCustomColoringModeSet(VLDTopicNodeStyle &self, bool custom)
{
    if (const auto own = self.childrenColoringModeStyle())
        own->setIsCustomColoringModeSet(custom);
}
