/*
 * Keeps a theme as one element whose child elements each hold a style record, and works out which
 * of those styles apply to a topic. Loading, pasting, editing and undo fill the slots through
 * setters that end in setSlot, where the field, the element tree, the undo step and the change
 * announcements are kept in step. To style a topic, its path from the central topic is turned into
 * a list of styles running from general to specific, which the key path lookup then searches from
 * the end. These lists are cached by topic identifier under one lock, and dropped when the
 * resolved style generation moves or the hierarchy is invalidated. A colour or font set that
 * cannot be used is replaced by the default theme's on reading, without changing this theme.
 */
#include "styles/VLDTheme.h"
#include "styles/VLStyleKeyPath.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLDictionary.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedFont.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>

VL_LOGGER(VLDTheme)

const QString VLReloadThemeNotification = QStringLiteral("ReloadThemeNotification");


// The identifier by which fallbackTheme finds a document's default theme. setDefaultVlObjectId
// gives it to a theme, which from then on is the one other themes in its document fall back on.
const QString VLDefaultThemeId = QStringLiteral("c86c7b17-c55f-42c8-956c-ccde466a5115");

namespace {

// Names as they stand in the stored element. setSlot gives a record's element the name of its
// slot, and loading finds the record again by that name alone.
const QString ThemeElementName = QStringLiteral("theme");
const QString IdName = QStringLiteral("id");
const QString NameName = QStringLiteral("name");
const QString ThemeNotesTextStyleName = QStringLiteral("notes-text-style");
const QString ThemeBackgroundStyleName = QStringLiteral("background-style");
const QString CalloutStyleName = QStringLiteral("callout-style");
const QString ColorSetName = QStringLiteral("color-set");
const QString FloatingTopicStyleName = QStringLiteral("floating-topic-style");
const QString FontSetName = QStringLiteral("font-set");
const QString LinkLineStyleName = QStringLiteral("link-line-style");
const QString RootTopicStyleName = QStringLiteral("root-topic-style");
const QString BoundaryStyle1Name = QStringLiteral("boundary-style-1");
const QString BoundaryStyle2Name = QStringLiteral("boundary-style-2");

// These serve both as the keys announced on a change and as the keys of the dictionary form, so a
// changed spelling affects observers and copied themes alike.
const QString BackgroundStyleKey = QStringLiteral("backgroundStyle");
const QString CalloutStyleKey = QStringLiteral("calloutStyle");
const QString ColorSetKey = QStringLiteral("colorSet");
const QString FloatingTopicStyleKey = QStringLiteral("floatingTopicStyle");
const QString FontSetKey = QStringLiteral("fontSet");
const QString LinkLineStyleKey = QStringLiteral("linkLineStyle");
const QString RootTopicStyleKey = QStringLiteral("rootTopicStyle");
const QString BoundaryStyle1Key = QStringLiteral("boundaryStyle1");
const QString BoundaryStyle2Key = QStringLiteral("boundaryStyle2");

// Read only to decide which children to warn about while loading. A child with another name is
// reported and left in the element.
const QStringList &knownChildNames()
{
    static const QStringList names{ThemeNotesTextStyleName, ThemeBackgroundStyleName,
                                   CalloutStyleName,        ColorSetName,
                                   FloatingTopicStyleName,  FontSetName,
                                   LinkLineStyleName,       RootTopicStyleName,
                                   BoundaryStyle1Name,      BoundaryStyle2Name};
    return names;
}

// Exactly ten base colours are needed: a set of nine or eleven is passed over just like a missing
// one.
bool usableColorSet(const VLDColorSet *colorSet)
{
    return colorSet && colorSet->calibratedBaseColors().size() == 10;
}

// A set that exists but has an empty font dictionary counts as unusable, which derivedFontSet
// tells apart from having no set at all.
bool usableFontSet(const VLDFontSet *fontSet)
{
    return fontSet && !fontSet->fontDict().isEmpty();
}

// Both unset, or both set and equal by the given comparison.
template <class T, class Equal>
bool sameSlot(const std::shared_ptr<T> &one, const std::shared_ptr<T> &other, Equal &&equal)
{
    // Past this test both pointers are set, so the comparison may take references.
    if (!one || !other)
        return !one && !other;
    return equal(*one, *other);
}

} // namespace

VLDTheme::VLDTheme(Passkey passkey) : VLDataObject(passkey) {}

VLDTheme::~VLDTheme() = default;

std::shared_ptr<VLDTheme> VLDTheme::initWithDocument(VLPersistentDocument *document)
{
    return initWithDocument(document, false);
}

std::shared_ptr<VLDTheme> VLDTheme::initWithDocument(VLPersistentDocument *document, bool generatingDefaultTheme)
{
    auto theme = makeWithDocument<VLDTheme>(document);
    if (generatingDefaultTheme)
        theme->generateDefaultTheme();
    return theme;
}

std::shared_ptr<VLDTheme> VLDTheme::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDTheme>(element, document);
}

// A new theme starts with a fresh identifier, written to the field and the attribute directly
// instead of through setVlObjectId, so that making a theme leaves no undo step for it.
void VLDTheme::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(ThemeElementName);
    m_vlObjectId = generateUUID();
    writeAttribute(IdName, m_vlObjectId);
}

// --- Loading ---------------------------------------------------------------------------

void VLDTheme::populateFromElement()
{
    // An element without an identifier does not clear the one the theme already has.
    const QString identifier = attributeValue(IdName);
    if (!identifier.isEmpty())
        m_vlObjectId = identifier;
    // The two can differ here only when the attribute was empty and the field was not; the element
    // then receives the field's identifier, so both agree from here on.
    if (identifier != m_vlObjectId)
        writeAttribute(IdName, m_vlObjectId);
    m_name = attributeValue(NameName);
    const ElementPtr notes = childElement(ThemeNotesTextStyleName);
    m_notesTextStyleDictionary =
        notes ? VLDictionary::textDictionaryFromBaseElement(notes) : std::optional<QVariantMap>();

    const ElementPtr own = element();
    const auto children = own ? own->childElements() : std::vector<ElementPtr>();
    if (children.empty())
        VLLogWarn(QStringLiteral("Theme %1 (%2) has no styles; it loads empty").arg(m_name, m_vlObjectId));
    for (const ElementPtr &child : children)
        if (!knownChildNames().contains(child->name()))
            VLLogWarn(QStringLiteral("Unknown style element %1 in theme %2 is skipped").arg(child->name(), m_name));

    VLPersistentDocument *document = persistentDocument();
    // Gives null for an absent child, and the setter called with it then empties the slot. Loading
    // again into a filled theme therefore leaves no old record behind.
    const auto style = [this, document](const QString &name) -> StylePtr {
        const ElementPtr child = childElement(name);
        return child ? VLDTopicNodeStyle::initWithElement(child, document, true) : nullptr;
    };
    // Each record is made from a child that already stands in this theme's element, so setSlot
    // finds it in place and the order of the children in the file is kept.
    const ElementPtr background = childElement(ThemeBackgroundStyleName);
    setBackgroundStyle(background ? VLDFillStyle::initWithElement(background, document) : nullptr);
    setCalloutStyle(style(CalloutStyleName));
    const ElementPtr colors = childElement(ColorSetName);
    setColorSet(colors ? VLDColorSet::initWithElement(colors, document) : nullptr);
    setFloatingTopicStyle(style(FloatingTopicStyleName));
    const ElementPtr fonts = childElement(FontSetName);
    setFontSet(fonts ? VLDFontSet::initWithElement(fonts, document) : nullptr);
    const ElementPtr linkLine = childElement(LinkLineStyleName);
    setLinkLineStyle(linkLine ? VLDLineStyle::initWithElement(linkLine, document) : nullptr);
    setRootTopicStyle(style(RootTopicStyleName));
    setBoundaryStyle1(style(BoundaryStyle1Name));
    setBoundaryStyle2(style(BoundaryStyle2Name));
    invalidateThemeStyleHierarchy();
}

void VLDTheme::startObserving()
{
    // The guard keeps a second call from registering the notification twice;
    // populateFromDictionary calls this as well, whether or not the theme is observing already.
    if (isObserving())
        return;
    VLDataObject::startObserving();
    addNotificationCenterObserverForSelector<Self>(&Self::invalidateThemeStyleHierarchy,
                                                   VLInvalidateThemeStyleHierarchy);
}

// The slots are emptied before the theme itself is detached. Undo runs the steps last first, so
// the theme is back in its place before its slots are filled again.
void VLDTheme::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    clearSlots();
    VLDataObject::prepareForDeletion();
}

// The position recorded for each slot is the one at the moment of its own removal. With the
// background at 0 and the callout at 1, the background leaves from 0 and the callout then also
// from 0; undone in reverse, the callout returns to 0 and the background is put before it, which
// moves the callout back to 1.
void VLDTheme::clearSlots()
{
    setBackgroundStyle(nullptr);
    setCalloutStyle(nullptr);
    setColorSet(nullptr);
    setFloatingTopicStyle(nullptr);
    setFontSet(nullptr);
    setLinkLineStyle(nullptr);
    setRootTopicStyle(nullptr);
    setBoundaryStyle1(nullptr);
    setBoundaryStyle2(nullptr);
}

// --- Own values ----------------------------------------------------------------------------

void VLDTheme::setVlObjectId(const QString &identifier)
{
    // The undoable way to change the identifier. Since isEqual goes by the identifier alone, a
    // change here also changes which themes this one is equal to.
    setAttributeValue(&Self::setVlObjectId, QStringLiteral("vlObjectId"), m_vlObjectId, identifier, IdName,
                      VLAttributeForm::text);
}

void VLDTheme::setDefaultVlObjectId()
{
    setVlObjectId(VLDefaultThemeId);
}

void VLDTheme::setName(const QString &name)
{
    setAttributeValue(&Self::setName, QStringLiteral("name"), m_name, name, NameName, VLAttributeForm::text);
}

void VLDTheme::setNotesTextStyleDictionary(const std::optional<QVariantMap> &dictionary)
{
    // The element is written anew from the whole dictionary at each change instead of being
    // edited. An unset dictionary leaves child null, which is how writeChildElement is told that
    // there is nothing to store.
    setValue(&Self::setNotesTextStyleDictionary, QStringLiteral("notesTextStyleDictionary"), m_notesTextStyleDictionary,
             dictionary, [this](const std::optional<QVariantMap> &stored) {
                 ElementPtr child;
                 if (stored) {
                     child = VLXMLElement::initWithName(ThemeNotesTextStyleName);
                     VLDictionary::writeTextStyleDictionaryToElement(*stored, child);
                 }
                 writeChildElement(ThemeNotesTextStyleName, child);
             });
}

// The font goes in as a themed font made from the name "Topic1" and the colour as the word
// "Automatic", so no concrete font or colour is fixed at this point.
QVariantMap VLDTheme::baseTextAttributesDictionary()
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("VLAttribute:NSFont(Themed)"),
                      QVariant::fromValue(VLThemedFont::initWithThemedName(QStringLiteral("Topic1"))));
    dictionary.insert(QStringLiteral("VLAttribute:font-color"), QStringLiteral("Automatic"));
    return dictionary;
}

// --- Slots ---------------------------------------------------------------------------------

template <class T>
void VLDTheme::setSlot(std::shared_ptr<T> &field, const std::shared_ptr<T> &value, const QString &key,
                       const QString &elementName, void (VLDTheme::*setter)(const std::shared_ptr<T> &))
{
    // Compares the records by address, not by content: another record with equal values still
    // replaces the old one. Setting the same record again must stop here, or the steps below would
    // prepare for deletion the very record that is to stay.
    if (value == field)
        return;
    willChangeValueForKey(key);
    // A copy, because field is a reference that is overwritten below. The undo step holds this
    // copy and so keeps the old record alive.
    const std::shared_ptr<T> old = field;
    const ElementPtr own = element();
    // The position has to be read before the old record is prepared for deletion, as that can take
    // its element out of the tree. It is -1 when there is no old element or it does not stand
    // directly under this theme.
    const ElementPtr oldElement = old ? old->element() : nullptr;
    // Undo puts the old element back where it stood.
    const int oldIndex =
        (oldElement && own && oldElement->hasParent() && oldElement->parent() == own) ? oldElement->index() : -1;
    // Undo goes through the public setter, so it also registers its own reverse step for redo and
    // does whatever else that setter does, such as resetting the warning flag of a colour set.
    registerUndo<Self>(QString(), [setter, old, oldIndex](Self &self) {
        // The setter takes only the record, so the position travels through this member. It must
        // be back at -1 afterwards, or the next ordinary change would insert its element at an old
        // position.
        self.m_restoreIndex = oldIndex;
        (self.*setter)(old);
        self.m_restoreIndex = -1;
    });
    if (old)
        old->prepareForDeletion();
    field = value;
    if (value) {
        // The record takes over this theme's document, whatever it was made with, and does so
        // before it begins to observe.
        value->setPersistentDocument(persistentDocument());
        value->startObserving();
    }
    // Only line and fill styles are given a link back to the theme. The test is made while
    // compiling, so the other record types need no setTheme for this template to build.
    if constexpr (std::is_same_v<T, VLDLineStyle>) {
        if (value)
            value->setTheme(sharedAs<Self>());
    }
    // Without an element the slot still changes and announces itself; only the work on the tree is
    // left out.
    if (own) {
        // The slot's element: a record read from this theme's element stays
        // where it stands; any other replaces the slot's child, at the index
        // undo gives, else last.
        const ElementPtr newElement = value ? value->element() : nullptr;
        // Parent and name must both fit. An element of this theme named "root-topic-style" that is
        // set as the callout style is not in place: it is taken out, renamed and inserted again.
        const bool inPlace =
            newElement && newElement->hasParent() && newElement->parent() == own && newElement->name() == elementName;
        if (!inPlace) {
            // The old record's own element goes first. If it no longer stands here, the first
            // child with the slot's name is removed in its stead, so that the new element does not
            // end up behind a leftover one.
            if (oldElement && oldElement->hasParent() && oldElement->parent() == own)
                oldElement->detach();
            else if (const ElementPtr stale = own->firstElementForName(elementName))
                stale->detach();
            if (newElement) {
                // An element has one parent at a time, so a record taken from another tree leaves
                // that tree here.
                if (newElement->hasParent())
                    newElement->detach();
                newElement->setName(elementName);
                // An index equal to the child count is still valid and puts the element last. One
                // beyond it, say 3 when only 2 children are left, falls through to adding at the
                // end.
                if (m_restoreIndex >= 0 && m_restoreIndex <= own->childCount())
                    own->insertChild(newElement, m_restoreIndex);
                else
                    own->addChild(newElement);
            }
        }
    }
    if constexpr (std::is_same_v<T, VLDFillStyle>) {
        if (value)
            value->setTheme(sharedAs<Self>());
    }
    // Comes before the did-change, so that an observer that looks a value up again at once does
    // not get one resolved with the old record.
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    didChangeValueForKey(key);
}

void VLDTheme::setBackgroundStyle(const FillStylePtr &style)
{
    setSlot(m_backgroundStyle, style, BackgroundStyleKey, ThemeBackgroundStyleName, &Self::setBackgroundStyle);
}

void VLDTheme::setCalloutStyle(const StylePtr &style)
{
    setSlot(m_calloutStyle, style, CalloutStyleKey, CalloutStyleName, &Self::setCalloutStyle);
}

void VLDTheme::setColorSet(const ColorSetPtr &colorSet)
{
    setSlot(m_colorSet, colorSet, ColorSetKey, ColorSetName, &Self::setColorSet);
    // Lets the next unusable set be reported again. Undo and redo pass through this setter too, so
    // the flag is also reset by them.
    m_warnedColorSet = false;
}

void VLDTheme::setFloatingTopicStyle(const StylePtr &style)
{
    setSlot(m_floatingTopicStyle, style, FloatingTopicStyleKey, FloatingTopicStyleName, &Self::setFloatingTopicStyle);
}

void VLDTheme::setFontSet(const FontSetPtr &fontSet)
{
    setSlot(m_fontSet, fontSet, FontSetKey, FontSetName, &Self::setFontSet);
    m_warnedFontSet = false;
}

void VLDTheme::setLinkLineStyle(const LineStylePtr &style)
{
    setSlot(m_linkLineStyle, style, LinkLineStyleKey, LinkLineStyleName, &Self::setLinkLineStyle);
}

void VLDTheme::setRootTopicStyle(const StylePtr &style)
{
    setSlot(m_rootTopicStyle, style, RootTopicStyleKey, RootTopicStyleName, &Self::setRootTopicStyle);
}

void VLDTheme::setBoundaryStyle1(const StylePtr &style)
{
    setSlot(m_boundaryStyle1, style, BoundaryStyle1Key, BoundaryStyle1Name, &Self::setBoundaryStyle1);
}

void VLDTheme::setBoundaryStyle2(const StylePtr &style)
{
    setSlot(m_boundaryStyle2, style, BoundaryStyle2Key, BoundaryStyle2Name, &Self::setBoundaryStyle2);
}

// --- Derived sets -----------------------------------------------------------------------------

namespace {

// The theme the document falls back on: its default theme, when that is
// another theme.
const VLDTheme *fallbackTheme(const VLDTheme *theme)
{
    // Null when the theme has no document, the document has no root or no default theme, or this
    // theme is itself the default one. The last case keeps a theme from falling back on itself.
    const VLPersistentDocument *document = theme->persistentDocument();
    const VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    const VLDTheme *fallback = root ? root->findThemeById(VLDefaultThemeId) : nullptr;
    return fallback == theme ? nullptr : fallback;
}

} // namespace

// Tries the theme's own set, then the default theme's, then the built-in one. The default theme is
// asked for its plain colorSet, not its derived one, so the search goes one step and cannot
// recurse.
VLDTheme::ColorSetPtr VLDTheme::derivedColorSet() const
{
    if (usableColorSet(m_colorSet.get()))
        return m_colorSet;
    // This getter runs often while styles are resolved, so the warning is given once and then held
    // back until setColorSet is called.
    if (!m_warnedColorSet) {
        m_warnedColorSet = true;
        VLLogWarn(QStringLiteral("Theme %1 (%2) holds no usable colour set; the default theme's is used")
                      .arg(m_name, m_vlObjectId));
    }
    if (const VLDTheme *fallback = fallbackTheme(this))
        if (usableColorSet(fallback->colorSet().get()))
            return fallback->colorSet();
    // The built-in default colours, made once per thread (documents of other
    // threads resolve their own).
    thread_local const ColorSetPtr builtIn = [] {
        // Belongs to no document. Each caller on a thread gets this same record, so a change made
        // to the result would show in all themes there that fall back on it.
        const ColorSetPtr colors = VLDColorSet::initWithDocument(nullptr);
        colors->setName(QStringLiteral("Business Blue"));
        for (const QString &text : VLDColorSet::standardColorTexts()) {
            VLCalibratedColor color;
            // A text that cannot be read as a colour is left out without stopping the others.
            if (VLCalibratedColor::fromHexARGB(text, &color))
                colors->addBaseColor(color);
        }
        return colors;
    }();
    return builtIn;
}

// Unlike the colour set there is no built-in last resort: the result is null when neither this
// theme nor the default one has a usable set, and callers must expect that.
VLDTheme::FontSetPtr VLDTheme::derivedFontSet() const
{
    if (usableFontSet(m_fontSet.get()))
        return m_fontSet;
    const VLDTheme *fallback = fallbackTheme(this);
    const FontSetPtr fallbackSet = fallback && usableFontSet(fallback->fontSet().get()) ? fallback->fontSet() : nullptr;
    // A theme without a font set at all is ordinary (the user's font
    // applies); only a set that cannot be used is worth a word.
    if (m_fontSet && !m_warnedFontSet) {
        m_warnedFontSet = true;
        VLLogWarn(QStringLiteral("Theme %1 (%2) holds no usable font set; the default theme's is used")
                      .arg(m_name, m_vlObjectId));
    }
    return fallbackSet;
}

// --- Comparison ---------------------------------------------------------------------------------

bool VLDTheme::isEqualToTheme(const VLDTheme *other, bool ignoreId) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // By default two themes are equal when they share a non-empty identifier, whatever they
    // contain: an edited copy with the same identifier is equal, and a theme with identical
    // contents under another one is not. Two different themes without identifiers are never equal
    // in this mode.
    if (!ignoreId)
        return !m_vlObjectId.isEmpty() && m_vlObjectId == other->m_vlObjectId;
    if (m_name != other->m_name && !(m_name.isEmpty() && other->m_name.isEmpty()))
        return false;
    if (bool(m_notesTextStyleDictionary) != bool(other->m_notesTextStyleDictionary))
        return false;
    if (m_notesTextStyleDictionary) {
        // The dictionaries are compared in their written form, so two that are stored as the same
        // element count as equal even if their values in memory differ.
        const ElementPtr mine = VLXMLElement::initWithName(ThemeNotesTextStyleName);
        const ElementPtr theirs = VLXMLElement::initWithName(ThemeNotesTextStyleName);
        VLDictionary::writeTextStyleDictionaryToElement(*m_notesTextStyleDictionary, mine);
        VLDictionary::writeTextStyleDictionaryToElement(*other->m_notesTextStyleDictionary, theirs);
        if (!mine->isEqual(*theirs))
            return false;
    }
    const auto records = [](const VLDataObject &one, const VLDataObject &two) { return one.isEqual(&two); };
    if (!sameSlot(m_backgroundStyle, other->m_backgroundStyle, records))
        return false;
    if (!sameSlot(m_calloutStyle, other->m_calloutStyle, records))
        return false;
    if (!sameSlot(m_colorSet, other->m_colorSet,
                  [](const VLDColorSet &one, const VLDColorSet &two) { return one.isEqualToColorSet(&two, true); }))
        return false;
    if (!sameSlot(m_floatingTopicStyle, other->m_floatingTopicStyle, records))
        return false;
    if (!sameSlot(m_fontSet, other->m_fontSet,
                  [](const VLDFontSet &one, const VLDFontSet &two) { return one.isEqualToFontSet(&two, true); }))
        return false;
    if (!sameSlot(m_linkLineStyle, other->m_linkLineStyle, records))
        return false;
    if (!sameSlot(m_rootTopicStyle, other->m_rootTopicStyle, records))
        return false;
    return true;
}

bool VLDTheme::isEqual(const VLDataObject *other) const
{
    // The cast gives null for an object of another class, which isEqualToTheme answers with false.
    return isEqualToTheme(qobject_cast<const VLDTheme *>(other), false);
}

// --- Dictionary form -------------------------------------------------------------------------------

QVariantMap VLDTheme::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    // The identifier travels in the copy under its own key, apart from the element that the base
    // form may carry.
    dictionary.insert(QStringLiteral("originalObjectId"), m_vlObjectId);
    const auto add = [&dictionary](const QString &key, const std::shared_ptr<VLDataObject> &record) {
        if (!record)
            return;
        // A record with an empty form leaves no key behind, and populateFromDictionary takes a
        // missing key to mean that the slot is to be left alone.
        const QVariantMap form = record->dictionaryRepresentation();
        if (!form.isEmpty())
            dictionary.insert(key, form);
    };
    add(BackgroundStyleKey, m_backgroundStyle);
    add(CalloutStyleKey, m_calloutStyle);
    add(ColorSetKey, m_colorSet);
    add(FloatingTopicStyleKey, m_floatingTopicStyle);
    add(FontSetKey, m_fontSet);
    add(LinkLineStyleKey, m_linkLineStyle);
    add(RootTopicStyleKey, m_rootTopicStyle);
    add(BoundaryStyle1Key, m_boundaryStyle1);
    add(BoundaryStyle2Key, m_boundaryStyle2);
    return dictionary;
}

bool VLDTheme::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                      VLPersistentDocument *document, ElementPtr withElement)
{
    // Set first, because the records made further down take their document from
    // persistentDocument().
    setPersistentDocument(document);
    // An element given by the caller wins over the one inside the dictionary. With neither, the
    // identifier, the name and the notes style all become empty.
    const ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    // The identifier is the copied theme's, written without an undo step.
    m_vlObjectId = source ? source->attributeForName(IdName) : QString();
    writeAttribute(IdName, m_vlObjectId.isEmpty() ? QString() : m_vlObjectId);
    setName(source ? source->attributeForName(NameName) : QString());
    const ElementPtr notes = source ? VLXML::elementForName(source, ThemeNotesTextStyleName) : nullptr;
    setNotesTextStyleDictionary(notes ? VLDictionary::textDictionaryFromBaseElement(notes)
                                      : std::optional<QVariantMap>());

    // Takes the child out of the source tree, so that a record can adopt it as its own element.
    // The source loses these children in the process.
    const auto sourceChild = [&source](const QString &name) -> ElementPtr {
        ElementPtr child = source ? VLXML::elementForName(source, name) : nullptr;
        if (child && child->hasParent())
            child->detach();
        return child;
    };
    // Fills one slot if the dictionary has its key; otherwise the slot keeps what it held and the
    // freshly made record is dropped unused.
    const auto fill = [&](const QString &key, const QString &name, const std::shared_ptr<VLDataObject> &record,
                          auto install) {
        if (!dictionary.contains(key))
            return;
        // The empty record goes into its slot before it is filled, so it already has its document
        // and its place in this theme when the values arrive.
        install();
        const ElementPtr child = sourceChild(name);
        // Topic-node styles are filled through their own five-argument form, the other records
        // through the one they share as data objects.
        if (auto *style = qobject_cast<VLDTopicNodeStyle *>(record.get()))
            style->populateFromDictionary(dictionary.value(key).toMap(), inSameDocument, persistentDocument(), child,
                                          true);
        else
            record->populateFromDictionary(dictionary.value(key).toMap(), inSameDocument, persistentDocument(), child);
        // The record keeps the slot's element name wherever its element
        // came from.
        if (record->element())
            record->element()->setName(name);
    };
    VLPersistentDocument *own = persistentDocument();
    const auto themeStyle = [own] { return VLDTopicNodeStyle::initWithDocument(own); };
    {
        const FillStylePtr record = VLDFillStyle::initWithDocument(own);
        fill(BackgroundStyleKey, ThemeBackgroundStyleName, record, [&] { setBackgroundStyle(record); });
    }
    {
        const StylePtr record = themeStyle();
        fill(CalloutStyleKey, CalloutStyleName, record, [&] { setCalloutStyle(record); });
    }
    {
        const ColorSetPtr record = VLDColorSet::initWithDocument(own);
        fill(ColorSetKey, ColorSetName, record, [&] { setColorSet(record); });
    }
    {
        const StylePtr record = themeStyle();
        fill(FloatingTopicStyleKey, FloatingTopicStyleName, record, [&] { setFloatingTopicStyle(record); });
    }
    {
        const FontSetPtr record = VLDFontSet::initWithDocument(own);
        fill(FontSetKey, FontSetName, record, [&] { setFontSet(record); });
    }
    {
        const LineStylePtr record = VLDLineStyle::initWithDocument(own);
        fill(LinkLineStyleKey, LinkLineStyleName, record, [&] { setLinkLineStyle(record); });
    }
    {
        const StylePtr record = themeStyle();
        fill(RootTopicStyleKey, RootTopicStyleName, record, [&] { setRootTopicStyle(record); });
    }
    {
        const StylePtr record = themeStyle();
        fill(BoundaryStyle1Key, BoundaryStyle1Name, record, [&] { setBoundaryStyle1(record); });
    }
    {
        const StylePtr record = themeStyle();
        fill(BoundaryStyle2Key, BoundaryStyle2Name, record, [&] { setBoundaryStyle2(record); });
    }
    // Lists worked out while the slots were being replaced may still name the previous styles, so
    // they are dropped before the theme starts to observe.
    invalidateThemeStyleHierarchy();
    startObserving();
    return true;
}

// --- Textures ----------------------------------------------------------------------------------------

void VLDTheme::removeAllTextureImages()
{
    if (m_backgroundStyle)
        m_backgroundStyle->setTextureImage(nullptr);
    recursivelyRemoveTextureImagesFromStyle(m_calloutStyle);
    recursivelyRemoveTextureImagesFromStyle(m_floatingTopicStyle);
    recursivelyRemoveTextureImagesFromStyle(m_rootTopicStyle);
    recursivelyRemoveTextureImagesFromStyle(m_boundaryStyle1);
    recursivelyRemoveTextureImagesFromStyle(m_boundaryStyle2);
}

// Goes down both branches a style can have, its callout style and the defaults for its children,
// and ends each where no further style exists.
void VLDTheme::recursivelyRemoveTextureImagesFromStyle(const StylePtr &style)
{
    if (!style)
        return;
    if (const auto fill = style->fillStyle())
        if (fill->textureImage())
            fill->setTextureImage(nullptr);
    recursivelyRemoveTextureImagesFromStyle(style->calloutStyle());
    recursivelyRemoveTextureImagesFromStyle(style->childrenDefaultStyle());
}

QVariant VLDTheme::getInheritedStylePropertyForKeyPath(const QString &keyPath) const
{
    // Answers from the background fill alone, not from the topic styles. A theme without a
    // background passes null here.
    return VLDFillStyle::backgroundValueForKeyPath(m_backgroundStyle.get(), keyPath, metaObject()->className());
}

// --- Style hierarchy ------------------------------------------------------------------------------------

namespace {

// A theme style and the topic type it styles, while a hierarchy is
// collected: 0 Topic, 1 Callout (shapes too), 3 FloatingTopic.
struct VLNodeTypeStyleTuple
{
    VLDTheme::StylePtr style;
    int topicType = 0;
};

} // namespace

// Writes its cache without locking, so the caller must hold m_hierarchyLock; computeHierarchy is
// reached with it held.
bool VLDTheme::holdsStyle(const StylePtr &style) const
{
    if (!style)
        return false;
    // Emptiness is worked out once per style while the hierarchies stand
    // (an empty style's sub-records compare with fresh records).
    const auto found = m_styleHoldsValues.constFind(style.get());
    if (found != m_styleHoldsValues.constEnd())
        return found.value();
    const bool holds = !style->isEmptyStyle();
    // The key is a plain address and does not keep the style alive. The entries are therefore
    // cleared along with the hierarchies, before an address could come to stand for another style.
    m_styleHoldsValues.insert(style.get(), holds);
    return holds;
}

VLDTheme::StyleList VLDTheme::getThemeStyleHierarchyForTopicNode(const VLDTopicNode *node) const
{
    if (!node)
        return {};
    // Held through the computation as well, which is what lets holdsStyle and shareHierarchy use
    // their caches without a lock of their own.
    const QMutexLocker locker(&m_hierarchyLock);
    if (!m_cachedThemeStyleHierarchies)
        m_cachedThemeStyleHierarchies.emplace();
    // Which level styles count depends on whether they hold values: an
    // edit of a style record makes the hierarchies be worked out again.
    const quint64 generation = VLDTopicNodeStyle::resolvedStyleGeneration();
    // The three caches rest on the same styles and are always cleared together. Keeping the record
    // of which styles hold values, for instance, would rebuild the lists from outdated answers.
    if (generation != m_hierarchyGeneration) {
        m_cachedThemeStyleHierarchies->clear();
        m_distinctHierarchies.clear();
        m_styleHoldsValues.clear();
        m_hierarchyGeneration = generation;
    }
    // The entry is tied to the identifier, not to the place in the tree. A topic that moves to
    // another level keeps its old list until the hierarchy is invalidated or the generation moves.
    const QString identifier = node->vlObjectId();
    const auto found = m_cachedThemeStyleHierarchies->constFind(identifier);
    if (found != m_cachedThemeStyleHierarchies->constEnd())
        return found.value();
    StyleList hierarchy = computeHierarchy(node);
    shareHierarchy(hierarchy);
    m_cachedThemeStyleHierarchies->insert(identifier, hierarchy);
    return hierarchy;
}

// Builds the list from general to specific. Take a root style R whose children defaults D1 hold
// values while those of D1 are empty: a topic three levels down steps to D1 at the first level and
// stays there for the next two, which gives R, D1.
VLDTheme::StyleList VLDTheme::computeHierarchy(const VLDTopicNode *node) const
{
    using Node = VLDTopicNode;
    // A floating topic has a single candidate, and neither the root style nor any level style is
    // considered for it.
    if (node->isFloatingTopic())
        return m_floatingTopicStyle ? StyleList{m_floatingTopicStyle} : StyleList{};
    // The path from the central topic down to the node.
    QList<const Node *> path;
    std::shared_ptr<Node> keep; // holds the ancestors while they are walked
    for (const Node *each = node; each;) {
        path.prepend(each);
        keep = each->parent();
        each = keep.get();
        if (each && path.size() > 100000)
            break; // a cycle would be a broken tree; never loop for ever
    }
    // The theme-wide callout and root styles come first and so are the last resort for their type.
    // Either may be null here; the final filter removes such entries.
    QList<VLNodeTypeStyleTuple> tuples{{m_calloutStyle, Node::CalloutType}, {m_rootTopicStyle, Node::TopicType}};
    StylePtr current = m_rootTopicStyle;
    int type = Node::TopicType;
    StylePtr callout = m_calloutStyle;
    for (const Node *each : std::as_const(path)) {
        if (!each->parent()) {
            // The central topic: nothing changes.
        } else if (each->isFloatingTopic()) {
            // A floating ancestor restarts the descent: the levels below it are looked up from the
            // floating style instead of the root style.
            current = m_floatingTopicStyle;
            type = Node::FloatingTopicType;
        } else if (each->isDefaultTopicType()) {
            const StylePtr defaults = current ? current->childrenDefaultStyle() : nullptr;
            // Defaults without values do not count as a level. The current style and type stay as
            // they were, so deeper topics continue from the last level that had something to say.
            if (holdsStyle(defaults)) {
                current = defaults;
                type = Node::TopicType;
                // Remembered for callouts further down whose own level offers no callout style.
                const StylePtr levelCallout = defaults->calloutStyle();
                if (holdsStyle(levelCallout))
                    callout = levelCallout;
            }
        } else if (each->isCallout() || each->isShape()) {
            // Prefers the callout style of the level the callout hangs on, else the nearest one
            // met on the way. With theme callout M and first-level defaults D1 that hold a callout
            // style K, a callout on a first-level topic collects M, R, D1, K, of which the filter
            // keeps M, K.
            const StylePtr own = current ? current->calloutStyle() : nullptr;
            if (holdsStyle(own)) {
                current = own;
                callout = own;
            } else {
                current = callout;
            }
            type = Node::CalloutType;
        }
        // A level that changed nothing adds no second entry for the same style.
        if (current != tuples.last().style)
            tuples.append({current, type});
    }
    // Shapes are styled as callouts. The filter also drops unset styles, so callers may use each
    // entry of the list without a null test.
    const int wanted = node->isShape() ? int(Node::CalloutType) : node->topicNodeType();
    StyleList hierarchy;
    for (const VLNodeTypeStyleTuple &tuple : std::as_const(tuples))
        if (tuple.topicType == wanted && tuple.style)
            hierarchy.append(tuple.style);
    return hierarchy;
}

// Only key paths beginning with "fillStyle" can be refused, and only by a style whose shape type
// is "Line" or "Flexiline". "childrenDefaultStyle.fillStyle" begins differently and passes, as
// does any path for a style that has no shape record.
bool VLDTheme::canInheritPropertyFromStyle(const VLDTopicNodeStyle *style, const QString &keyPath)
{
    if (!style || !keyPath.startsWith(QStringLiteral("fillStyle")))
        return true;
    const auto shape =
        std::dynamic_pointer_cast<VLDShapeStyle>(style->existingSubStyleForKey(QStringLiteral("shapeStyle")));
    if (!shape)
        return true;
    const QString type = shape->shapeType();
    return type != QStringLiteral("Line") && type != QStringLiteral("Flexiline");
}

VLDTheme::StylePtr VLDTheme::getThemeStyleMatchForTopicNode(const VLDTopicNode *node, const QString &keyPath) const
{
    const StyleList hierarchy = getThemeStyleHierarchyForTopicNode(node);
    // The key path taken apart once for the program's life.
    const VLStyleKeyPath &path = VLStyleKeyPath::intern(keyPath);
    const QString &group = path.group;
    // From the end, so the most specific style that holds the value wins over the general ones.
    for (auto it = hierarchy.crbegin(); it != hierarchy.crend(); ++it) {
        const StylePtr &style = *it;
        if (!canInheritPropertyFromStyle(style.get(), keyPath))
            continue;
        bool held = false;
        if (!path.dotted) {
            // A key without a dot belongs to the style itself, so here the value must really be
            // set.
            held = !style->ownStylePropertyForKeyPath(keyPath).isNull();
        } else if (!path.nestedRest) {
            // The existence of the group's record is enough; the single value is not looked at. A
            // style can thus be returned for a key that its record leaves unset.
            held = bool(style->existingSubStyleForKey(group));
        } else {
            // The record that holds the group ("fillStyle", or deeper
            // "childrenDefaultStyle.fillStyle").
            const QStringList parts = group.split(QLatin1Char('.'));
            // Steps from record to record, for "childrenDefaultStyle.fillStyle" first to the
            // children defaults and then to their fill. A missing record, or one on the way that
            // is no topic-node style, means that the value is not held, and the next style is
            // tried.
            std::shared_ptr<VLDataObject> record = style;
            for (const QString &part : parts) {
                const auto *holder = qobject_cast<const VLDTopicNodeStyle *>(record.get());
                record = holder ? holder->existingSubStyleForKey(part) : nullptr;
                if (!record)
                    break;
            }
            held = bool(record);
        }
        if (held)
            return style;
    }
    return nullptr;
}

// Follows the structure strictly, where computeHierarchy is lenient: a style without values still
// counts as a level, and a missing level gives null instead of staying with the one above.
VLDTheme::StylePtr VLDTheme::exactStructuralMatchForNode(const VLDTopicNode *node) const
{
    if (!node)
        return nullptr;
    using Node = VLDTopicNode;
    // The chain owns its nodes, so they live through the walk. The node must itself be held by a
    // shared pointer for shared_from_this to work.
    QList<std::shared_ptr<Node>> chain{std::static_pointer_cast<Node>(const_cast<Node *>(node)->shared_from_this())};
    const auto parentIsCallout = [](const Node *each) {
        const auto parent = each->parent();
        return parent && parent->isCallout();
    };
    // The chain ends with the topic directly below a callout, and what lies above is ignored. For
    // N under T under a callout it is N, T: T then takes the root style's children defaults and N
    // the defaults of those, as if the callout were a central topic.
    if (!parentIsCallout(node)) {
        for (auto ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
            chain.append(ancestor);
            if (parentIsCallout(ancestor.get()))
                break;
        }
    }
    StylePtr style = m_rootTopicStyle;
    // The chain was gathered upwards, so it is walked backwards to go from the outermost topic
    // down to the node.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        const Node *each = it->get();
        if (!each->parent())
            continue;
        if (each->isFloatingTopic()) {
            style = m_floatingTopicStyle;
        } else if (each->isDefaultTopicType()) {
            const StylePtr defaults = style ? style->childrenDefaultStyle() : nullptr;
            // A level that is not there has no exact match, so the search gives up here.
            if (!defaults)
                return nullptr;
            style = defaults;
        } else if (each->isCallout() || each->isShape()) {
            const StylePtr own = style ? style->calloutStyle() : nullptr;
            // Callouts are the exception to the strict rule: without a callout style on their
            // level they take the theme's general one, which may be null.
            style = own ? own : m_calloutStyle;
        } else {
            return nullptr;
        }
    }
    return style;
}

// Forwards to the plain form; what the notification carries is not used, so any such notification
// clears this theme's lists.
void VLDTheme::invalidateThemeStyleHierarchy(const VLNotification &)
{
    invalidateThemeStyleHierarchy();
}

void VLDTheme::invalidateThemeStyleHierarchy()
{
    // The same lock as for reading, so the lists are never cleared while one is being worked out.
    const QMutexLocker locker(&m_hierarchyLock);
    if (m_cachedThemeStyleHierarchies)
        m_cachedThemeStyleHierarchies->clear();
    m_distinctHierarchies.clear();
    m_styleHoldsValues.clear();
}

void VLDTheme::shareHierarchy(StyleList &hierarchy) const
{
    // A large map holds a hierarchy for each topic, nearly all equal to a
    // few others: an equal one cached before is taken instead.  The search
    // stays short: past a few dozen different ones, the rest keep their own.
    static constexpr qsizetype MostShared = 32;
    for (const StyleList &known : std::as_const(m_distinctHierarchies)) {
        // Equal means the same style records in the same order, not records with equal values.
        if (known == hierarchy) {
            // QList shares its data on assignment, so all topics with this list then refer to one
            // block of memory.
            hierarchy = known;
            return;
        }
    }
    // With 32 lists remembered, a further different one is no longer added for sharing, though the
    // caller still caches it for its topic.
    if (m_distinctHierarchies.size() < MostShared)
        m_distinctHierarchies.append(hierarchy);
}

int VLDTheme::cachedThemeStyleHierarchyCount() const
{
    const QMutexLocker locker(&m_hierarchyLock);
    // Counts topics, not different lists: a hundred topics that share one list count as a hundred.
    return m_cachedThemeStyleHierarchies ? int(m_cachedThemeStyleHierarchies->size()) : 0;
}

QString VLDTheme::description() const
{
    return QStringLiteral("%1 (%2)").arg(VLDataObject::description(), m_name);
}
