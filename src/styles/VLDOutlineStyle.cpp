/*
 * Holds a topic's outline numbering settings as four optional values, mirrors them in XML, and
 * turns sequence numbers into text. Loading and the key-value forms both go through the plain
 * setters, which store the value, write the XML and invalidate the map's thumbnails. Once
 * startObserving has run, a change of depth, restart flag or format list reaches
 * numberingKeyChanged, which posts the renumbering notification for the owning topic. setDepth,
 * setUpWithDocument and the destructor together keep a process-wide count of records holding a
 * depth. The number conversions are static and use none of this state.
 */
#include "styles/VLDOutlineStyle.h"

#include "foundation/VLDictionary.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"
#include "styles/VLStyleRecordValues.h"

#include <QScopeGuard>

#include <atomic>

VL_LOGGER(VLDOutlineStyle)

const QString InvalidateChildrenOutlineNumbersNotification = QStringLiteral("InvalidateChildrenOutlineNumbers");

namespace {

const QString OutlineElementName = QStringLiteral("children-outline-numbering-style");
const QString DepthAttribute = QStringLiteral("depth");
const QString RestartNumberingAttribute = QStringLiteral("restart-numbering");
const QString FormatArrayElementName = QStringLiteral("format-array");
const QString FormatItemElementName = QStringLiteral("outline-format");
const QString TextStyleElementName = QStringLiteral("text-style");

const QString DepthKey = QStringLiteral("depth");
const QString FormatArrayKey = QStringLiteral("formatArray");
const QString RestartNumberingKey = QStringLiteral("restartNumbering");
const QString TextStyleDictionaryKey = QStringLiteral("textStyleDictionary");

VLDOutlineStyle::EnsureChildrenNumberingHandler &ensureChildrenNumberingHandler()
{
    // Built on the first call, so a handler can be installed whatever the order in which static
    // objects are set up. It stays empty until then, which is why numberingKeyChanged tests it
    // before calling.
    static VLDOutlineStyle::EnsureChildrenNumberingHandler handler;
    return handler;
}

// The list form of the format list: one `outline-format` per item.
VLXML::ElementPtr formatArrayElement(const VLOutlineFormatList &list)
{
    // Made even for an empty list, which keeps empty apart from absent: populateFromElement reads
    // a bare `format-array` back as an empty list and a missing one as nullopt.
    auto container = VLXMLElement::initWithName(FormatArrayElementName);
    for (const auto &item : list) {
        if (item)
            container->addChild(item->freshXMLElementNamed(FormatItemElementName));
    }
    return container;
}

VLOutlineFormatList formatArrayFromElement(const VLXML::ElementPtr &container)
{
    VLOutlineFormatList list;
    for (const auto &child : container->elementsForName(FormatItemElementName)) {
        // An element that yields no item is logged and left out, so the items after it move up one
        // place: of three elements with the second unreadable, the third becomes entry 1.
        if (auto item = VLOutlineNumberFormatItem::objectWithXMLElement(child))
            list.append(item);
        else
            VLLogWarn(QStringLiteral("Object could not be created from XML element: %1").arg(child->XMLString()));
    }
    return list;
}

} // namespace

VLDOutlineStyle::VLDOutlineStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

namespace {
// How many outline records in the process hold a depth of their own.  While
// none does, nothing anywhere is numbered, which the model asks for before
// it walks a tree's cascade.
std::atomic<int> recordsHoldingADepth{0};
} // namespace

VLDOutlineStyle::~VLDOutlineStyle()
{
    // Gives back this record's share of the count; otherwise anyRecordHoldsADepth would go on
    // answering true after the last such record is gone.
    if (!m_depth.isNull())
        --recordsHoldingADepth;
}

bool VLDOutlineStyle::anyRecordHoldsADepth()
{
    // Relaxed order is enough for the number itself, but a true answer does not make other data
    // written by another thread visible to the caller.
    return recordsHoldingADepth.load(std::memory_order_relaxed) > 0;
}

std::shared_ptr<VLDOutlineStyle> VLDOutlineStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDOutlineStyle>(document);
}

std::shared_ptr<VLDOutlineStyle> VLDOutlineStyle::initWithElement(const ElementPtr &element,
                                                                  VLPersistentDocument *document)
{
    return makeWithElement<VLDOutlineStyle>(element, document);
}

void VLDOutlineStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    element()->setName(OutlineElementName);
    // Lists of these values may also be written and read by class name.
    VLOutlineNumberFormatItem::registerValueClass();
    // Has to come before m_depth is cleared, because the held depth is what tells whether this
    // record is counted. The fields are then reset directly, without the XML writes and thumbnail
    // invalidation of the setters.
    if (!m_depth.isNull())
        --recordsHoldingADepth;
    m_depth = QVariant();
    m_formatArray.reset();
    m_restartNumbering = QVariant();
    m_textStyleDictionary.reset();
}

std::shared_ptr<VLDStyleSubRecord> VLDOutlineStyle::makeEmptyRecord() const
{
    return initWithDocument(nullptr);
}

void VLDOutlineStyle::populateFromElement()
{
    const ElementPtr own = element();
    setDepth(integerAttribute(own, DepthAttribute));
    // The setter is called for a missing child too, with nullopt, so a list held from before does
    // not survive reading an element that has none.
    const ElementPtr formats = own ? VLXML::elementForName(own, FormatArrayElementName) : nullptr;
    setFormatArray(formats ? std::optional<VLOutlineFormatList>(formatArrayFromElement(formats)) : std::nullopt);
    setRestartNumbering(booleanAttribute(own, RestartNumberingAttribute));
    const ElementPtr textStyle = own ? VLXML::elementForName(own, TextStyleElementName) : nullptr;
    setTextStyleDictionary(VLDictionary::textDictionaryFromBaseElement(textStyle));
}

// --- Values -------------------------------------------------------------------------

void VLDOutlineStyle::setDepth(const QVariant &depth)
{
    // Counted as held while the change is announced (numbering is then
    // worked out in full), settled on every way out, a refused value
    // included.
    const bool held = !m_depth.isNull();
    // From null to 2 the count rises here and the guard leaves it. From 2 to 3 neither touches it,
    // from 2 to null only the guard lowers it, and from null to null the two cancel out.
    if (!held)
        ++recordsHoldingADepth;
    // Declared before the value is converted below, so that an exception thrown by the conversion
    // also passes through it. It looks at m_depth as finally stored, not at the argument.
    const auto recount = qScopeGuard([this] {
        if (m_depth.isNull())
            --recordsHoldingADepth;
    });
    setAttributeValue(&VLDOutlineStyle::setDepth, DepthKey, m_depth, VLStyleRecordValues::integer(depth, DepthKey),
                      DepthAttribute, VLAttributeForm::integerNumber);
    invalidateThumbnailsOfMap();
}

void VLDOutlineStyle::setFormatArray(const std::optional<VLOutlineFormatList> &formatArray)
{
    setValue(&VLDOutlineStyle::setFormatArray, FormatArrayKey, m_formatArray, formatArray,
             [this](const std::optional<VLOutlineFormatList> &stored) {
                 writeChildElement(FormatArrayElementName, stored ? formatArrayElement(*stored) : nullptr);
             });
    invalidateThumbnailsOfMap();
}

void VLDOutlineStyle::setRestartNumbering(const QVariant &restartNumbering)
{
    setAttributeValue(&VLDOutlineStyle::setRestartNumbering, RestartNumberingKey, m_restartNumbering,
                      VLStyleRecordValues::boolean(restartNumbering, RestartNumberingKey), RestartNumberingAttribute,
                      VLAttributeForm::booleanNumber);
    invalidateThumbnailsOfMap();
}

void VLDOutlineStyle::setTextStyleDictionary(const std::optional<QVariantMap> &textStyleDictionary)
{
    setValue(&VLDOutlineStyle::setTextStyleDictionary, TextStyleDictionaryKey, m_textStyleDictionary,
             textStyleDictionary, [this](const std::optional<QVariantMap> &stored) {
                 // Stays null for an absent dictionary, while a present but empty one still gets
                 // its `text-style` element.
                 ElementPtr textStyle;
                 if (stored) {
                     textStyle = VLXMLElement::initWithName(TextStyleElementName);
                     VLDictionary::writeTextStyleDictionaryToElement(*stored, textStyle);
                 }
                 writeChildElement(TextStyleElementName, textStyle);
             });
    invalidateThumbnailsOfMap();
}

QVariant VLDOutlineStyle::formatArrayValue() const
{
    // Absent becomes a null QVariant and an empty list a non-null one. setFormatArrayValue relies
    // on that difference to restore the same state.
    if (!m_formatArray)
        return QVariant();
    QVariantList list;
    for (const auto &item : *m_formatArray)
        list.append(QVariant::fromValue(item));
    return list;
}

void VLDOutlineStyle::setFormatArrayValue(const QVariant &value)
{
    if (value.isNull()) {
        setFormatArray(std::nullopt);
        return;
    }
    VLOutlineFormatList list;
    // A non-null value that is not convertible to a list gives no entries here, so it is stored as
    // an empty list rather than as absent. Entries that hold no item are dropped.
    for (const QVariant &entry : value.toList()) {
        const auto item = entry.value<std::shared_ptr<VLOutlineNumberFormatItem>>();
        if (item)
            list.append(item);
    }
    setFormatArray(list);
}

QVariant VLDOutlineStyle::textStyleDictionaryValue() const
{
    return m_textStyleDictionary ? QVariant(*m_textStyleDictionary) : QVariant();
}

void VLDOutlineStyle::setTextStyleDictionaryValue(const QVariant &value)
{
    // Only a null value means absent; any other value that is not a map becomes an empty
    // dictionary.
    setTextStyleDictionary(value.isNull() ? std::nullopt : std::optional<QVariantMap>(value.toMap()));
}

// --- Reactions ------------------------------------------------------------------------

void VLDOutlineStyle::setEnsureChildrenNumberingEnabledHandler(EnsureChildrenNumberingHandler handler)
{
    // One handler serves the whole process: a later call replaces the earlier handler, and an
    // empty function switches the step off.
    ensureChildrenNumberingHandler() = std::move(handler);
}

void VLDOutlineStyle::startObserving()
{
    // A second call must not register the observers again, or each change would be handled twice.
    if (isObserving())
        return;
    VLDStyleSubRecord::startObserving();
    // The text style is reported to the owner but gets no observer below: it affects how a number
    // looks, not which number or characters are shown.
    observeKeysForOwner({DepthKey, RestartNumberingKey, FormatArrayKey, TextStyleDictionaryKey});
    addObserver(this, DepthKey, &VLDOutlineStyle::depthChanged, {}, VLKeyValueObservingOptionInitial);
    addObserver(this, RestartNumberingKey, &VLDOutlineStyle::restartNumberingChanged, {},
                VLKeyValueObservingOptionInitial);
    addObserver(this, FormatArrayKey, &VLDOutlineStyle::formatArrayChanged, {}, VLKeyValueObservingOptionInitial);
}

void VLDOutlineStyle::numberingKeyChanged(const QString &key)
{
    VLDTopicNode *topic = viewRecordTopicNode();
    if (!topic)
        return;
    if (key == DepthKey) {
        // -2 stands in for an unset depth, as in defaultValueForKey. Null, -2 and 0 therefore skip
        // the handler, while 2 or -1 calls it.
        const qint64 depth = m_depth.isNull() ? -2 : m_depth.toLongLong();
        if ((depth > 0 || depth == -1) && ensureChildrenNumberingHandler()) {
            // The shared pointer keeps the style alive during the call. The handler runs before
            // the notification is posted, so the renumbering already sees what it has switched on.
            if (const std::shared_ptr<VLDataObject> style = topicNodeStyleObject())
                ensureChildrenNumberingHandler()(style.get());
        }
    }
    // The topic node answers this by pushing fresh numbers down its branch,
    // which is also what a changed format list asks for.
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateChildrenOutlineNumbersNotification, topic);
}

void VLDOutlineStyle::depthChanged(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
{
    numberingKeyChanged(DepthKey);
}

void VLDOutlineStyle::restartNumberingChanged(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
{
    numberingKeyChanged(RestartNumberingKey);
}

void VLDOutlineStyle::formatArrayChanged(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
{
    numberingKeyChanged(FormatArrayKey);
}

// --- Comparison --------------------------------------------------------------------------

bool VLDOutlineStyle::isEqualToOutlineStyle(const VLDataObject *other) const
{
    // The cast gives null both for a null argument and for a record of another class, so either
    // compares unequal.
    const auto *that = dynamic_cast<const VLDOutlineStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    if (fieldDiffers(DepthKey, m_depth, that->m_depth))
        return false;
    if (fieldDiffers(RestartNumberingKey, m_restartNumbering, that->m_restartNumbering))
        return false;
    // Presence is compared first, so an absent list differs from an empty one, and the dereference
    // of the other list below needs no test of its own.
    if (m_formatArray.has_value() != that->m_formatArray.has_value())
        return false;
    if (m_formatArray && !VLOutlineFormatListsAreEqual(*m_formatArray, *that->m_formatArray))
        return false;
    if (m_textStyleDictionary.has_value() != that->m_textStyleDictionary.has_value())
        return false;
    return !m_textStyleDictionary || *m_textStyleDictionary == *that->m_textStyleDictionary;
}

// --- Class operations -------------------------------------------------------------------------

QVariant VLDOutlineStyle::defaultValueForKey(const QString &key)
{
    if (key == FormatArrayKey)
        return QVariantList();
    if (key == DepthKey)
        return QVariant::fromValue<qint64>(-2);
    if (key == RestartNumberingKey)
        return QVariant(false);
    if (key == TextStyleDictionaryKey)
        return QVariant();
    // Leaves by raising an exception, which is why no return follows.
    raiseUnknownKey(key);
}

QString VLDOutlineStyle::convertNumber(int number, const QString &setting)
{
    // Digits can also write zero and negative numbers, for which the letter and Roman forms give
    // null.
    if (setting == QLatin1String("Numeric"))
        return QString::number(number);
    if (setting == QLatin1String("AlphaUpperCase")) {
        const QString letters = convertNumberToLetters(number);
        // Null has to stay null through the change of case, since formattedNumber takes it as the
        // sign to fall back to digits.
        return letters.isNull() ? QString() : letters.toUpper();
    }
    if (setting == QLatin1String("AlphaLowerCase"))
        return convertNumberToLetters(number);
    if (setting == QLatin1String("RomanUpperCase")) {
        const QString roman = convertNumberToRomanNumerals(number);
        return roman.isNull() ? QString() : roman.toUpper();
    }
    if (setting == QLatin1String("RomanLowerCase"))
        return convertNumberToRomanNumerals(number);
    VLLogError(QStringLiteral("Unknown number format: %1").arg(setting.isNull() ? QStringLiteral("(null)") : setting));
    return QString();
}

QString VLDOutlineStyle::convertNumberToLetters(int number)
{
    // Two letters would reach "zz" at 702, but the form stops at "za".
    if (number <= 0 || number > 677)
        return QString();
    // Counting from zero makes the division come out: 26 gives m = 25 and "z", 27 gives m = 26 and
    // "aa", and 677 gives m = 676 and "za".
    const int m = number - 1;
    QString letters;
    // The first letter is one lower than the quotient because the first 26 numbers have none: for
    // m = 26 the quotient 1 must give 'a'.
    if (m >= 26)
        letters.append(QChar(u'a' + (m / 26) - 1));
    letters.append(QChar(u'a' + (m % 26)));
    return letters;
}

QString VLDOutlineStyle::convertNumberToRomanNumerals(int number)
{
    // The upper bound keeps the position within the seven rows of the table and the millions digit
    // at 4 or less, as that row has no five or ten symbol.
    if (number < 1 || number > 4999999)
        return QString();
    // One, five and ten symbol of each decimal position, units first.  From
    // the thousands on the five and ten symbols are the upper-case forms
    // (V = 5,000, X = 10,000, ...); the case of the whole text is decided by
    // the number format afterwards.
    struct Symbols
    {
        const char *one;
        const char *five;
        const char *ten;
    };
    static const Symbols symbols[7] = {
        {"i", "v", "x"}, {"x", "l", "c"}, {"c", "d", "m"}, {"m", "V", "X"},
        {"X", "L", "C"}, {"C", "D", "M"}, {"M", "", ""},
    };
    const QString digits = QString::number(number);
    QString roman;
    for (int i = 0; i < digits.size(); ++i) {
        // Digits are read from the left but the table starts at the units. For 1994 the positions
        // run 3, 2, 1, 0 and add "m", "cm", "xc" and "iv".
        const int position = int(digits.size()) - 1 - i;
        const int digit = digits.at(i).digitValue();
        const Symbols &s = symbols[position];
        // Six thousand and more count their thousands with I after the V.
        const QString one = QString::fromLatin1(position == 3 && digit >= 6 ? "I" : s.one);
        const QString five = QString::fromLatin1(s.five);
        const QString ten = QString::fromLatin1(s.ten);
        switch (digit) {
        case 0:
            // A zero adds nothing, so 1005 is just "m" and "v".
            break;
        case 1:
        case 2:
        case 3:
            roman += one.repeated(digit);
            break;
        case 4:
            // Thousands and millions repeat the symbol, so 4000 is "mmmm"; the other positions
            // subtract from five, so 40 is "xl".
            roman += (position == 3 || position == 6) ? one.repeated(4) : one + five;
            break;
        case 5:
            roman += five;
            break;
        case 6:
        case 7:
        case 8:
            // Five plus the remainder: 70 gives "l" and two "x". For 6000 the replaced symbol
            // makes it "V" and "I".
            roman += five + one.repeated(digit - 5);
            break;
        case 9:
            // Uses the symbol chosen above, so 900 is "cm" but 9000 is "ix".
            roman += one + ten;
            break;
        }
    }
    return roman.toLower();
}

QString VLDOutlineStyle::formattedNumber(int number, const std::optional<VLOutlineLevelFormat> &format)
{
    if (!format || !format->levelFormatStyle)
        return QString::number(number);
    const VLOutlineNumberFormatItem &item = *format->levelFormatStyle;
    QString converted = convertNumber(number, item.numberFormat());
    // Done before any prefix or suffix is added, so the digits are decorated like a converted
    // number: 700 in a letter format with the suffix ")" becomes "700)".
    if (converted.isNull())
        converted = QString::number(number);
    // With "RomanUpperCase" and the suffix ")", number 4 reads "IV)" at the level the item was
    // defined for and plain "IV" where the item is reused deeper down.
    if (format->levelDifference != 0)
        return converted;
    QString text;
    if (!item.prefix().isEmpty())
        text += item.prefix();
    text += converted;
    if (!item.suffix().isEmpty())
        text += item.suffix();
    return text;
}
