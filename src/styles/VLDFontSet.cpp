/*
 * Keeps up to five themed fonts, one for each fixed slot, in a dictionary keyed by slot name and
 * mirrors them in the `fonts` child of the record's XML element. Loading reads the `font`
 * children, repairs missing or doubled slots and stores the result through the same setter that
 * replaces the whole set. That setter and the one for a single slot change dictionary and element
 * together, register their undo and announce the change under one key. The named accessors are
 * thin wrappers that address slots by number, so the order of the slot names ties everything
 * together.
 */
#include "styles/VLDFontSet.h"

#include "styles/VLThemedFont.h"

#include "foundation/VLXML.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

VL_LOGGER(VLDFontSet)

namespace {

const QString FontSetElementName = QStringLiteral("font-set");
const QString FontsElementName = QStringLiteral("fonts");
const QString FontElementName = QStringLiteral("font");
// Used in two places: on the set's element it holds the name of the set, on a `font` element the
// name of the slot.
const QString fontSetNameAttribute = QStringLiteral("name");
const QString FontDictKey = QStringLiteral("fontDict");
const QString InvalidArrayException = QStringLiteral("InvalidThemeBaseFontArray");

// The position in this list is the font's theme index, and the accessors below use the numbers 0
// to 4 directly, so reordering the names would move fonts to other slots.
const QStringList &slotNames()
{
    static const QStringList names = {QStringLiteral("Title"), QStringLiteral("Topic1"), QStringLiteral("Topic2"),
                                      QStringLiteral("Callout"), QStringLiteral("Notes")};
    return names;
}

QString fontLabel(const std::shared_ptr<VLThemedFont> &font)
{
    const QString slot = font->name();
    return slot.isEmpty() ? QStringLiteral("without slot") : QStringLiteral("'%1'").arg(slot);
}

// A saved set must come back with a font in every slot.  A font whose slot is
// taken already (a slot name written twice) or that has no slot fills the
// first empty slot; a slot still empty then gets the user's default font, and
// fonts beyond five are left out.  Each repair is logged.  A set that is
// empty or already complete is handed back as it is.
QList<std::shared_ptr<VLThemedFont>> fontsForEverySlot(const QList<std::shared_ptr<VLThemedFont>> &read,
                                                       const QString &setName)
{
    using FontPtr = std::shared_ptr<VLThemedFont>;
    const qsizetype slotCount = slotNames().size();
    // Starts with five null pointers; a null marks a slot that is still empty.
    QList<FontPtr> bySlot(slotCount);
    QList<FontPtr> spare;
    for (const FontPtr &font : read) {
        // A font without an index becomes -1, fails the range test and lands among the spares.
        const int slot = font->themeIndex().value_or(-1);
        if (slot >= 0 && slot < slotCount && !bySlot.at(slot))
            bySlot[slot] = font;
        else
            spare.append(font);
    }
    // A complete set with a sixth font doesn't return here, because its spare still has to be
    // logged and dropped below.
    if (read.isEmpty() || (spare.isEmpty() && !bySlot.contains(nullptr)))
        return read;

    // Example: Title, Topic1, Topic1, Callout, Notes leaves slot 2 empty and the second Topic1
    // spare, so that font becomes Topic2. With only Title and Notes read there is no spare, and
    // slots 1 to 3 get default fonts.
    for (int slot = 0; slot < slotCount; ++slot) {
        if (bySlot.at(slot))
            continue;
        FontPtr font;
        if (!spare.isEmpty()) {
            font = spare.takeFirst();
            VLLogWarn(QStringLiteral("Font set '%1': a font %2 fills the empty slot '%3'")
                          .arg(setName, fontLabel(font), slotNames().at(slot)));
        } else {
            font = VLThemedFont::initWithFont(std::nullopt);
            VLLogWarn(QStringLiteral("Font set '%1': the empty slot '%2' gets the default font")
                          .arg(setName, slotNames().at(slot)));
        }
        // Must come after the warning, which names the font's old slot, and before the list
        // reaches setFontsFromArray, which rejects missing and doubled indexes.
        font->setThemeIndex(slot);
        bySlot[slot] = font;
    }
    for (const FontPtr &font : std::as_const(spare))
        VLLogWarn(QStringLiteral("Font set '%1': a sixth font %2 is left out").arg(setName, fontLabel(font)));
    return bySlot;
}

} // namespace

VLDFontSet::VLDFontSet(Passkey passkey) : VLDNamedSet(passkey) {}

std::shared_ptr<VLDFontSet> VLDFontSet::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDFontSet>(document);
}

std::shared_ptr<VLDFontSet> VLDFontSet::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDFontSet>(element, document);
}

void VLDFontSet::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(FontSetElementName);
    setUpIdentity();
    m_fontDict.clear();
}

// The match is exact and case-sensitive: "Topic2" gives 2, "topic2" gives no index.
std::optional<int> VLDFontSet::indexForThemedName(const QString &name)
{
    const qsizetype index = slotNames().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return int(index);
}

// The empty string for an index outside 0 to 4 doubles as the validity test in setFontsFromArray
// and fontAtOffset.
QString VLDFontSet::themedNameForIndex(int index)
{
    if (index < 0 || index >= slotNames().size())
        return {};
    return slotNames().at(index);
}

// ---- loading -----------------------------------------------------------------

void VLDFontSet::populateFromElement()
{
    // Without a `fonts` child the dictionary stays as it is; an empty one goes through the setter
    // with an empty list.
    if (const ElementPtr fonts = VLXML::elementForName(element(), FontsElementName)) {
        QList<FontPtr> read;
        for (const ElementPtr &child : fonts->elementsForName(FontElementName)) {
            // An unreadable font is only logged and skipped; the gap it leaves is filled by
            // fontsForEverySlot.
            if (FontPtr font = VLThemedFont::objectWithXMLElement(child))
                read.append(font);
            else
                VLLogError(QStringLiteral("Object could not be created from XML element: %1").arg(child->XMLString()));
        }
        // The name only serves the repair warnings. It is taken straight from the attributes, with
        // `id` as fallback, because readIdentity runs after the fonts are stored.
        const ElementPtr own = element();
        setFontsFromArray(fontsForEverySlot(read, own->hasAttributeForName(fontSetNameAttribute)
                                                      ? own->attributeForName(fontSetNameAttribute)
                                                      : own->attributeForName(QStringLiteral("id"))));
    }

    readIdentity();
}

// ---- slots -----------------------------------------------------------------------

void VLDFontSet::setFontsFromArray(const QList<FontPtr> &fonts)
{
    // An empty list is allowed and clears the set. All checks run before the first change, so a
    // rejected list leaves dictionary, element and undo untouched.
    if (fonts.size() != 0 && fonts.size() != 5)
        VLException::raise(InvalidArrayException, QStringLiteral("Theme font set initialization requires exactly 5 "
                                                                 "VLThemedFont objects to be specified"));
    QList<int> taken;
    for (const FontPtr &font : fonts) {
        if (!font)
            VLException::raise(InvalidArrayException,
                               QStringLiteral("Theme font set initialization requires VLThemedFont objects"));
        const int slot = font->themeIndex().value_or(-1);
        if (themedNameForIndex(slot).isEmpty())
            VLException::raise(InvalidArrayException,
                               QStringLiteral("Theme font set initialization requires valid VLThemedFont objects"));
        // Two fonts for one slot would leave the set, and what it writes, a
        // font short.
        if (taken.contains(slot))
            VLException::raise(InvalidArrayException,
                               QStringLiteral("Theme font set initialization requires one VLThemedFont object per "
                                              "slot"));
        taken.append(slot);
    }

    willChangeValueForKey(FontDictKey);

    QList<FontPtr> previous;
    for (auto it = m_fontDict.cbegin(); it != m_fontDict.cend(); ++it) {
        // The dictionary key decides the slot: a font stored under "Callout" gets index 3, which
        // the index check needs when undo passes the list back in.
        it.value()->setThemeIndex(indexForThemedName(it.key()));
        previous.append(it.value());
    }
    // The list is captured by value, so the undo step keeps the replaced fonts alive. Undoing runs
    // this method again, which registers the opposite step.
    registerUndo<VLDFontSet>(QString(), [previous](VLDFontSet &self) { self.setFontsFromArray(previous); });

    m_fontDict.clear();
    for (const FontPtr &font : fonts)
        m_fontDict.insert(themedNameForIndex(*font->themeIndex()), font);

    // Removes every `fonts` child, not just the first, so that no stale copy remains beside the
    // new one.
    while (const ElementPtr old = VLXML::elementForName(element(), FontsElementName))
        old->detach();
    if (const ElementPtr own = element()) {
        auto container = VLXMLElement::initWithName(FontsElementName);
        // Written in slot order; readers key the fonts by their names.
        for (const QString &slot : slotNames()) {
            if (const FontPtr font = m_fontDict.value(slot))
                container->addChild(font->freshXMLElementNamed(FontElementName));
        }
        // Added even when no font was written, so a cleared set keeps an empty `fonts` element.
        own->addChild(container);
    }

    didChangeValueForKey(FontDictKey);
}

// Puts one font into the slot named by `key`, or empties that slot when the font is null.
void VLDFontSet::setThemedFont(const FontPtr &font, const QString &key)
{
    const std::optional<int> slot = indexForThemedName(key);
    if (!slot) {
        VLLogError(QStringLiteral("Illegal theme name - must be Title, Topic1, Topic2, Callout, or Notes"));
        return;
    }

    // Nothing below returns early, so this call is always paired with the didChange at the end;
    // the unknown-key exit lies before it.
    willChangeValueForKey(FontDictKey);
    if (font)
        font->setThemeIndex(slot);

    const FontPtr previous = m_fontDict.value(key);
    // If the slot was empty, `previous` is null and undoing removes the font again.
    registerUndo<VLDFontSet>(QString(), [previous, key](VLDFontSet &self) { self.setThemedFont(previous, key); });

    if (font)
        m_fontDict.insert(key, font);
    else
        m_fontDict.remove(key);

    if (const ElementPtr fonts = VLXML::elementForName(element(), FontsElementName, true)) {
        // `key` is one of the five slot names, checked above.
        for (const ElementPtr &child : fonts->elementsForName(FontElementName)) {
            // The old element is found by its slot name, not by position, since empty slots shift
            // the positions.
            if (child->attributeForName(fontSetNameAttribute) == key) {
                child->detach();
                break;
            }
        }
        if (font) {
            // Counted after the old element is gone. Setting Topic2 (slot 2) in a full set leaves
            // Title, Topic1, Callout, Notes, so the new element goes before Callout; for Notes, 4
            // < 4 fails and it is appended.
            const auto remaining = fonts->elementsForName(FontElementName);
            auto fontElement = font->freshXMLElementNamed(FontElementName);
            if (*slot < int(remaining.size()))
                fonts->insertChild(fontElement, remaining.at(size_t(*slot))->index());
            else
                fonts->addChild(fontElement);
        }
    }

    didChangeValueForKey(FontDictKey);
}

void VLDFontSet::setTitleFont(const FontPtr &font)
{
    setThemedFont(font, slotNames().at(0));
}
void VLDFontSet::setTopic1Font(const FontPtr &font)
{
    setThemedFont(font, slotNames().at(1));
}
void VLDFontSet::setTopic2Font(const FontPtr &font)
{
    setThemedFont(font, slotNames().at(2));
}
// The slot behind this accessor is named "Callout", in the dictionary as well as in the XML.
void VLDFontSet::setCalloutLabelFont(const FontPtr &font)
{
    setThemedFont(font, slotNames().at(3));
}
void VLDFontSet::setNotesFont(const FontPtr &font)
{
    setThemedFont(font, slotNames().at(4));
}

VLDFontSet::FontPtr VLDFontSet::titleFont() const
{
    return fontAtOffset(0);
}
VLDFontSet::FontPtr VLDFontSet::topic1Font() const
{
    return fontAtOffset(1);
}
VLDFontSet::FontPtr VLDFontSet::topic2Font() const
{
    return fontAtOffset(2);
}
VLDFontSet::FontPtr VLDFontSet::calloutLabelFont() const
{
    return fontAtOffset(3);
}
VLDFontSet::FontPtr VLDFontSet::notesFont() const
{
    return fontAtOffset(4);
}

VLDFontSet::FontPtr VLDFontSet::fontAtOffset(int index) const
{
    const QString slot = themedNameForIndex(index);
    // Null for an index out of range and for an empty slot alike, so callers of the getters must
    // expect null.
    return slot.isEmpty() ? nullptr : m_fontDict.value(slot);
}

QVariantMap VLDFontSet::fontDictVariant() const
{
    QVariantMap map;
    // The variants hold shared pointers to the set's own fonts, not copies; changing one changes
    // the set.
    for (auto it = m_fontDict.cbegin(); it != m_fontDict.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}

// ---- comparison ------------------------------------------------------------------

bool VLDFontSet::isEqualToFontSet(const VLDFontSet *other, bool ignoringId) const
{
    // The code below dereferences `other` unchecked, so it relies on compareIdentity to decide the
    // case of a null `other`.
    if (const std::optional<bool> decided = compareIdentity(other, ignoringId))
        return *decided;
    // With equal counts it is enough to look up this set's keys in the other; a key missing there
    // yields null and ends in false.
    if (m_fontDict.size() != other->m_fontDict.size())
        return false;
    for (auto it = m_fontDict.cbegin(); it != m_fontDict.cend(); ++it) {
        const FontPtr mine = it.value();
        const FontPtr theirs = other->m_fontDict.value(it.key());
        if (!mine || !theirs || !mine->isEqualToThemedFont(*theirs))
            return false;
    }
    return true;
}

bool VLDFontSet::isEqual(const VLDataObject *other) const
{
    // The cast gives null for an object of another class, which is passed on to the identity
    // comparison.
    return isEqualToFontSet(qobject_cast<const VLDFontSet *>(other));
}

QString VLDFontSet::description() const
{
    QStringList entries;
    for (auto it = m_fontDict.cbegin(); it != m_fontDict.cend(); ++it)
        entries.append(QStringLiteral("%1 = %2").arg(it.key(), it.value() ? it.value()->description() : QString()));
    // The three texts are filled in by one arg call, so a "%1" inside a set or font name is not
    // replaced in turn.
    return QStringLiteral("%1: Name: %2, Dictionary: {%3}")
        .arg(VLDataObject::description(), nameForDescription(), entries.join(QStringLiteral("; ")));
}
