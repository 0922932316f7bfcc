/*
 * Stores how a line is stroked and keeps most of its values in step with attributes of the
 * record's element. Setters normalise their input, store it through the base class helpers under a
 * key, and then refresh thumbnails, with children included in the decision through
 * childrenInheritValues. Terminator values take a separate path that posts a notification and
 * writes no attribute. Loading feeds the element's attributes and the older terminator children
 * through the same setters. Comparison, defaults and observing work by the same keys, so these
 * parts have to agree on them.
 */
#include "styles/VLDLineStyle.h"

#include "foundation/VLNumber.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTheme.h"
#include "styles/VLStyleRecordValues.h"

#include <optional>

VL_LOGGER(VLDLineStyle)


namespace {

// The keys are spelled like the Q_PROPERTY names in the header. A new value key also needs a
// branch in defaultValueForKey and valueForStyleKey, a place in isEqualToLineStyle and, if the
// owner is to hear of it, an entry in startObserving.
const QString LineChildrenInheritValuesKey = QStringLiteral("childrenInheritValues");
const QString DrawsStrokeKey = QStringLiteral("drawsStroke");
const QString LineCapKey = QStringLiteral("lineCap");
const QString LineDashKey = QStringLiteral("lineDash");
const QString LineEndTerminatorKey = QStringLiteral("lineEndTerminator");
const QString LineEndTerminatorScaleKey = QStringLiteral("lineEndTerminatorScale");
const QString LineJoinKey = QStringLiteral("lineJoin");
const QString LineStartTerminatorKey = QStringLiteral("lineStartTerminator");
const QString LineStartTerminatorScaleKey = QStringLiteral("lineStartTerminatorScale");
const QString StrokeColorKey = QStringLiteral("strokeColor");
const QString StrokeWidthKey = QStringLiteral("strokeWidth");

// Saved names are mostly shorter than the keys: strokeColor is saved as "color", lineCap as "cap".
// The four terminator keys have no counterpart here because their setters write no attribute.
const QString LineChildrenInheritValuesAttribute = QStringLiteral("children-inherit-values");
const QString DrawsStrokeAttribute = QStringLiteral("draws-stroke");
const QString CapAttribute = QStringLiteral("cap");
const QString DashAttribute = QStringLiteral("dash");
const QString JoinAttribute = QStringLiteral("join");
const QString LineColorAttribute = QStringLiteral("color");
const QString StrokeWidthAttribute = QStringLiteral("stroke-width");

// The dash as the 8-bit character code the line drawing reads (kept signed,
// as read from a file), or nothing when the value is no such character: a
// character above U+00FF, or one below U+0020, which an attribute cannot carry
// (it would be written as an empty or a blank value).  An empty text is none.
std::optional<QVariant> dashCharacterCode(const QVariant &value)
{
    // Three results have to be told apart: nullopt means refused, a null QVariant inside the
    // optional means no dash, and an int is the code. The test on the text also catches a null
    // QString, for which isEmpty() is true.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        return QVariant();
    int code = 0;
    if (value.typeId() == QMetaType::QString) {
        // Only the first character counts, even for digits: the text "97" gives '9', code 57,
        // while the number 97 gives 'a'.
        code = value.toString().at(0).unicode();
    } else {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // Accepts both the signed and the unsigned form of a byte. Written as a negated range so
        // that NaN, for which both comparisons are false, is refused too.
        if (!ok || !(number >= -128 && number < 256))
            return std::nullopt;
        // Drops a fraction and brings a negative code to its unsigned form, so the range test
        // below treats both alike: -23 becomes 233, and 233 stays 233.
        code = int(number) & 0xFF;
    }
    if (code < 0x20 || code > 0xFF)
        return std::nullopt;
    // Codes above 127 turn negative: "é" is U+00E9, 233, and is kept as -23. The number -23 or 233
    // ends at the same value, so equal dashes compare equal however they were given.
    return QVariant(int(static_cast<signed char>(code)));
}

} // namespace

VLDLineStyle::VLDLineStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDLineStyle::~VLDLineStyle() = default;

std::shared_ptr<VLDLineStyle> VLDLineStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDLineStyle>(document);
}

std::shared_ptr<VLDLineStyle> VLDLineStyle::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDLineStyle>(element, document);
}

void VLDLineStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    element()->setName(QStringLiteral("line-style"));
}

std::shared_ptr<VLDStyleSubRecord> VLDLineStyle::makeEmptyRecord() const
{
    return initWithDocument(nullptr);
}

const QStringList &VLDLineStyle::validLineCaps()
{
    static const QStringList caps{QStringLiteral("Butt"), QStringLiteral("Round"), QStringLiteral("Square")};
    return caps;
}

const QStringList &VLDLineStyle::validLineJoins()
{
    static const QStringList joins{QStringLiteral("Miter"), QStringLiteral("Round"), QStringLiteral("Bevel")};
    return joins;
}

// --- Setters ---------------------------------------------------------------------

void VLDLineStyle::refreshThumbnails(bool childrenInheritValuesChanged)
{
    const bool inherits = !m_childrenInheritValues.isNull() && m_childrenInheritValues.toBool();
    invalidateThumbnails(childrenInheritValuesChanged || inherits);
}

// Expects a value that the caller has already converted, and a plain function that turns it into
// the attribute's text. Not for childrenInheritValues, whose change has to refresh with true.
void VLDLineStyle::setNumberAttribute(void (VLDLineStyle::*setter)(const QVariant &), const QString &key,
                                      QVariant &field, const QVariant &value, const QString &attribute,
                                      QString (*form)(const QVariant &))
{
    setAttributeValue(setter, key, field, value, attribute, form);
    refreshThumbnails(false);
}

void VLDLineStyle::setChildrenInheritValues(const QVariant &childrenInheritValues)
{
    setAttributeValue(&Self::setChildrenInheritValues, LineChildrenInheritValuesKey, m_childrenInheritValues,
                      VLStyleRecordValues::boolean(childrenInheritValues, LineChildrenInheritValuesKey),
                      LineChildrenInheritValuesAttribute, VLAttributeForm::booleanNumber);
    refreshThumbnails(true);
}

void VLDLineStyle::setDrawsStroke(const QVariant &drawsStroke)
{
    setNumberAttribute(&Self::setDrawsStroke, DrawsStrokeKey, m_drawsStroke,
                       VLStyleRecordValues::boolean(drawsStroke, DrawsStrokeKey), DrawsStrokeAttribute,
                       VLAttributeForm::booleanNumber);
}

void VLDLineStyle::setLineCap(const QString &lineCap)
{
    // An empty text becomes null and skips the word check, so clearing the cap never raises.
    const QString value = emptyAsNull(lineCap);
    // The check stands before setAttributeValue, so a refused word leaves field, attribute and
    // thumbnails alone. keepsStoredWord is asked only for a word missing from the list.
    if (!value.isNull() && !validLineCaps().contains(value) && !keepsStoredWord(value, LineCapKey))
        VLException::raise(
            QStringLiteral("InvalidLineCap"),
            QStringLiteral("The line cap '%1' is not valid. Valid values are Butt, Round, Square").arg(value));
    setAttributeValue(&Self::setLineCap, LineCapKey, m_lineCap, value, CapAttribute, VLAttributeForm::text);
    refreshThumbnails(false);
}

void VLDLineStyle::setLineJoin(const QString &lineJoin)
{
    const QString value = emptyAsNull(lineJoin);
    // Joins have their own list: "Round" is valid for caps and joins alike, but "Bevel" only here
    // and "Butt" only for caps.
    if (!value.isNull() && !validLineJoins().contains(value) && !keepsStoredWord(value, LineJoinKey))
        VLException::raise(
            QStringLiteral("InvalidLineJoin"),
            QStringLiteral("Line join mode '%1' is not a valid value. Acceptable values are Miter, Round, Bevel")
                .arg(value));
    setAttributeValue(&Self::setLineJoin, LineJoinKey, m_lineJoin, value, JoinAttribute, VLAttributeForm::text);
    refreshThumbnails(false);
}

void VLDLineStyle::setLineDash(const QVariant &lineDash)
{
    // A letter given as text is kept as its character code, like a read one.
    // A character that cannot be kept as one byte is refused, not cut down to
    // another letter or to an empty attribute.
    const std::optional<QVariant> value = dashCharacterCode(lineDash);
    // Tests whether the optional holds anything, not whether there is a dash: a null QVariant
    // inside it passes and clears the dash below.
    if (!value) {
        VLLogWarn(QStringLiteral("The line dash '%1' is not a character from U+0020 to U+00FF; the dash is left as it "
                                 "was")
                      .arg(lineDash.toString()));
        return;
    }
    // The lambda captures nothing, which lets it convert to the function pointer that
    // setNumberAttribute takes. A capture would stop this from compiling.
    setNumberAttribute(&Self::setLineDash, LineDashKey, m_lineDash, *value, DashAttribute,
                       [](const QVariant &dash) { return VLNumber::charStringValue(dash); });
}

// Uses setValue rather than setAttributeValue, so nothing is written to the element; the callback
// posts the notification instead, with this record as its sender. The callback holds
// notificationName by reference and must therefore not be kept beyond this call.
void VLDLineStyle::setTerminatorValue(void (VLDLineStyle::*setter)(const QVariant &), const QString &key,
                                      QVariant &field, const QVariant &value, const QString &notificationName)
{
    setValue(setter, key, field, value, [this, &notificationName](const QVariant &) {
        VLNotificationCenter::defaultCenter().postNotificationName(notificationName, this);
    });
    refreshThumbnails(false);
}

void VLDLineStyle::setLineStartTerminator(const QVariant &terminator)
{
    setTerminatorValue(&Self::setLineStartTerminator, LineStartTerminatorKey, m_lineStartTerminator,
                       VLStyleRecordValues::integer(terminator, LineStartTerminatorKey), VLLineStartTerminatorChanged);
}

void VLDLineStyle::setLineEndTerminator(const QVariant &terminator)
{
    setTerminatorValue(&Self::setLineEndTerminator, LineEndTerminatorKey, m_lineEndTerminator,
                       VLStyleRecordValues::integer(terminator, LineEndTerminatorKey), VLLineEndTerminatorChanged);
}

void VLDLineStyle::setLineStartTerminatorScale(const QVariant &scale)
{
    setTerminatorValue(&Self::setLineStartTerminatorScale, LineStartTerminatorScaleKey, m_lineStartTerminatorScale,
                       VLStyleRecordValues::number(scale, LineStartTerminatorScaleKey),
                       VLLineStartTerminatorScaleChanged);
}

void VLDLineStyle::setLineEndTerminatorScale(const QVariant &scale)
{
    setTerminatorValue(&Self::setLineEndTerminatorScale, LineEndTerminatorScaleKey, m_lineEndTerminatorScale,
                       VLStyleRecordValues::number(scale, LineEndTerminatorScaleKey), VLLineEndTerminatorScaleChanged);
}

void VLDLineStyle::setStrokeColor(const std::optional<VLThemedColor> &strokeColor)
{
    // Calls setValue directly because the field is an optional colour, not a QVariant as
    // setNumberAttribute expects. With no colour, writeAttribute gets a null text.
    setValue(&Self::setStrokeColor, StrokeColorKey, m_strokeColor, strokeColor,
             [this](const std::optional<VLThemedColor> &stored) {
                 writeAttribute(LineColorAttribute, stored ? stored->attributeRepresentation() : QString());
             });
    refreshThumbnails(false);
}

void VLDLineStyle::setStrokeWidth(const QVariant &strokeWidth)
{
    setNumberAttribute(&Self::setStrokeWidth, StrokeWidthKey, m_strokeWidth,
                       VLStyleRecordValues::number(strokeWidth, StrokeWidthKey), StrokeWidthAttribute,
                       VLAttributeForm::cgFloatNumber);
}

QVariant VLDLineStyle::strokeColorValue() const
{
    return colorVariant(m_strokeColor);
}

void VLDLineStyle::setStrokeColorValue(const QVariant &value)
{
    // When readColorValue answers false, the setter is not called and the present colour stays.
    std::optional<VLThemedColor> color;
    if (readColorValue(value, color))
        setStrokeColor(color);
}

// --- Links --------------------------------------------------------------------------

void VLDLineStyle::setTheme(const std::shared_ptr<VLDTheme> &theme)
{
    const std::shared_ptr<VLDTheme> old = m_theme.lock();
    if (old == theme)
        return;
    const QString key = QStringLiteral("theme");
    willChangeValueForKey(key);
    // The undo step holds the old theme weakly and does not keep it alive; if it is gone by then,
    // undoing clears the link. Undoing calls setTheme again, which registers the opposite step in
    // turn.
    registerUndo<Self>(QString(),
                       [weakOld = std::weak_ptr<VLDTheme>(old)](Self &self) { self.setTheme(weakOld.lock()); });
    m_theme = theme;
    didChangeValueForKey(key);
}

// Goes through setTheme, so dropping a live theme is undoable and announced like any other change
// of the link.
void VLDLineStyle::clearOwnerLinks()
{
    setTheme(nullptr);
    VLDStyleSubRecord::clearOwnerLinks();
}

// --- Defaults and comparison ---------------------------------------------------------

QVariant VLDLineStyle::defaultValueForKey(const QString &key)
{
    if (key == DrawsStrokeKey)
        return true;
    if (key == StrokeWidthKey)
        return 1.0;
    if (key == StrokeColorKey)
        return QVariant::fromValue(VLThemedColor::textColor(0, 0));
    // An int, in the same form as dashCharacterCode stores it (97), so that a default and a stored
    // dash can be compared.
    if (key == LineDashKey)
        return int('a');
    if (key == LineCapKey)
        return QStringLiteral("Butt");
    if (key == LineJoinKey)
        return QStringLiteral("Round");
    if (key == LineStartTerminatorKey || key == LineEndTerminatorKey)
        return 0;
    if (key == LineStartTerminatorScaleKey || key == LineEndTerminatorScaleKey)
        return 1.0;
    if (key == LineChildrenInheritValuesKey)
        return false;
    raiseUnknownKey(key);
}

QVariant VLDLineStyle::valueForStyleKey(const QString &key) const
{
    if (key == LineChildrenInheritValuesKey)
        return m_childrenInheritValues;
    if (key == DrawsStrokeKey)
        return m_drawsStroke;
    if (key == LineCapKey)
        return textVariant(m_lineCap);
    if (key == LineDashKey)
        return m_lineDash;
    if (key == LineEndTerminatorKey)
        return m_lineEndTerminator;
    if (key == LineEndTerminatorScaleKey)
        return m_lineEndTerminatorScale;
    if (key == LineJoinKey)
        return textVariant(m_lineJoin);
    if (key == LineStartTerminatorKey)
        return m_lineStartTerminator;
    if (key == LineStartTerminatorScaleKey)
        return m_lineStartTerminatorScale;
    if (key == StrokeColorKey)
        return colorVariant(m_strokeColor);
    if (key == StrokeWidthKey)
        return m_strokeWidth;
    // An unknown key gives a null QVariant, the same answer as an unset value, whereas
    // defaultValueForKey raises for it.
    return QVariant();
}

bool VLDLineStyle::isEqualToLineStyle(const VLDataObject *other) const
{
    const auto *that = qobject_cast<const VLDLineStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    // This record's value goes first and the other's second. The order matters because
    // fieldDiffers is not symmetric.
    const auto differs = [this, that](const QString &key) {
        return fieldDiffers(key, valueForStyleKey(key), that->valueForStyleKey(key));
    };
    if (differs(DrawsStrokeKey))
        return false;
    // An unset drawsStroke counts as true, in line with its class default. When it is false, the
    // nine drawing values are skipped: two records that draw no stroke, with widths 1 and 5, are
    // still equal if childrenInheritValues agrees.
    const bool drawsStroke = m_drawsStroke.isNull() ? true : m_drawsStroke.toBool();
    if (drawsStroke) {
        for (const QString &key :
             {LineCapKey, LineDashKey, LineEndTerminatorKey, LineEndTerminatorScaleKey, LineJoinKey,
              LineStartTerminatorKey, LineStartTerminatorScaleKey, StrokeColorKey, StrokeWidthKey}) {
            if (differs(key))
                return false;
        }
    }
    // Compared even without a stroke, since the flag concerns the children and not the drawing of
    // this line.
    return !differs(LineChildrenInheritValuesKey);
}

// --- Loading and observing -------------------------------------------------------------

void VLDLineStyle::readLegacyTerminator(const QString &childName, void (VLDLineStyle::*typeSetter)(const QVariant &),
                                        void (VLDLineStyle::*scaleSetter)(const QVariant &))
{
    const ElementPtr child = element()->firstElementForName(childName);
    if (!child)
        return;
    (this->*typeSetter)(integerAttribute(child, QStringLiteral("type")));
    (this->*scaleSetter)(numberAttribute(child, QStringLiteral("scale")));
    child->detach();
}

void VLDLineStyle::populateFromElement()
{
    // Has to live until the end of the method, so that it spans every setter call below.
    const StoredFormReading reading(*this);
    const ElementPtr own = element();
    // Read first, because each later setter consults this flag when it refreshes thumbnails.
    setChildrenInheritValues(booleanAttribute(own, LineChildrenInheritValuesAttribute));
    setDrawsStroke(booleanAttribute(own, DrawsStrokeAttribute));
    setLineCap(textAttribute(own, CapAttribute));
    // A dash that cannot be kept reads as none, and the element says so too.
    const QString dash = own->attributeForName(DashAttribute);
    // A text that is empty passes this test and clears the dash; only a character that cannot be
    // kept, such as "Ω" (U+03A9), takes the other branch.
    if (dashCharacterCode(dash)) {
        setLineDash(dash);
    } else {
        VLLogWarn(
            QStringLiteral("The line dash '%1' is not a character from U+0020 to U+00FF; it is not kept").arg(dash));
        // Passing the refused text to setLineDash would leave the earlier dash in place, so the
        // field is cleared explicitly.
        setLineDash(QVariant());
        own->removeAttributeForName(DashAttribute);
    }
    readLegacyTerminator(QStringLiteral("end-terminator"), &Self::setLineEndTerminator,
                         &Self::setLineEndTerminatorScale);
    readLegacyTerminator(QStringLiteral("start-terminator"), &Self::setLineStartTerminator,
                         &Self::setLineStartTerminatorScale);
    setLineJoin(textAttribute(own, JoinAttribute));
    setStrokeColor(VLThemedColor::themedColorFromAttributeRepresentation(own->attributeForName(LineColorAttribute)));
    setStrokeWidth(numberAttribute(own, StrokeWidthAttribute));
}

void VLDLineStyle::startObserving()
{
    // Makes a second call do nothing, so the ten keys are not registered with the owner again
    // while observing is on.
    if (isObserving())
        return;
    VLDStyleSubRecord::startObserving();
    observeKeysForOwner({DrawsStrokeKey, StrokeWidthKey, StrokeColorKey, LineDashKey, LineCapKey, LineJoinKey,
                         LineStartTerminatorKey, LineEndTerminatorKey, LineStartTerminatorScaleKey,
                         LineEndTerminatorScaleKey});
}
