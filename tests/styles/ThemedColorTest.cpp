/*
 * Checks a colour value that is either a reference into a colour set, the automatic colour, or a
 * fixed colour. The text form is the common thread: it is what is parsed, written, compared,
 * archived and put on the pasteboard, so most checks compare texts. Further tests compute the six
 * variations of a base colour and resolve references against a real colour set. The fixture
 * captures the log, because several kinds of bad input are answered with a replacement value and a
 * message instead of an exception.
 */
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLArray.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

#include <QBuffer>
#include <QDataStream>
#include <QMimeData>

#include "foundation/FoundationTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using ThemedColor = vltest::LogCapture;

// Turns a missing colour into a text of its own, so one comparison covers both the value and its
// absence.
QString text(const std::optional<VLThemedColor> &color)
{
    return color ? color->attributeRepresentation() : QStringLiteral("<none>");
}

// A text that can't be parsed is reported as a failure, but the test goes on with whatever colour
// the object then holds.
VLCalibratedColor hex(const QString &text)
{
    VLCalibratedColor color;
    EXPECT_TRUE(VLCalibratedColor::fromHexARGB(text, &color)) << text.toStdString();
    return color;
}

QStringList variationTexts(const QString &base)
{
    QStringList texts;
    // The position in the result is the variation number, 0 to 5.
    for (int v = 0; v < 6; ++v) {
        const auto color = VLThemedColor::calculatedColorForBaseColor(hex(base), v);
        texts.append(color ? color->hexString() : QStringLiteral("<none>"));
    }
    return texts;
}

} // namespace

TEST_F(ThemedColor, AttributeTextsReadAndWriteBack)
{
    struct Case
    {
        const char *read;
        const char *written;
    };
    // References are read by position: the letters are not checked, so X4Y2AFF is accepted, and a
    // missing, short or unreadable alpha becomes FF. Characters that are no digits count as 0, as
    // in CxVyAFF. Automatic is recognised only in this exact spelling, while hex digits may be in
    // either case and are written in capitals. A # text of the wrong length falls back to C0V0AFF.
    const Case cases[] = {
        {"C4V2AFF", "C4V2AFF"},     {"C4V2", "C4V2AFF"},        {"X4Y2AFF", "C4V2AFF"},   {"C4V2A7F", "C4V2A7F"},
        {"C9V5A00", "C9V5A00"},     {"Automatic", "Automatic"}, {"automatic", "C0V0AFF"}, {"#FF3192D8", "#FF3192D8"},
        {"#ff3192d8", "#FF3192D8"}, {"#7F7F7F7F", "#7F7F7F7F"}, {"#1234", "C0V0AFF"},     {"C4V2AZZ", "C4V2AFF"},
        {"CxVyAFF", "C0V0AFF"},     {"C4V2AF", "C4V2AFF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text(VLThemedColor::themedColorFromAttributeRepresentation(QString::fromLatin1(c.read))),
                  QString::fromLatin1(c.written))
            << c.read;
    }
    // Only a null text gives no colour here; the malformed ones above still give a value.
    EXPECT_FALSE(VLThemedColor::themedColorFromAttributeRepresentation(QString()));
}

TEST_F(ThemedColor, ShortAndOutOfRangeReferencesAreRefusedOrClampedWithAWarning)
{
    EXPECT_FALSE(VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("C4")));
    EXPECT_FALSE(VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("C")));
    // One warning for each of the two refused texts, which are too short to hold a variation.
    EXPECT_EQ(log->lines().size(), 2);

    log->clear();
    // Variation 9 is pulled down to 5, the highest one, and this is logged once.
    const auto clamped = VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("C4V9AFF"));
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->variation(), 5);
    EXPECT_EQ(log->lines().size(), 1);
}

TEST_F(ThemedColor, FormsAndFields)
{
    // A default-made value is already a valid opaque reference with index and variation 0.
    const VLThemedColor plain;
    EXPECT_TRUE(plain.isReference());
    EXPECT_FALSE(plain.themeIndex());
    EXPECT_EQ(plain.alpha(), 1.0);
    EXPECT_EQ(plain.attributeRepresentation(), QStringLiteral("C0V0AFF"));

    const VLThemedColor automatic = VLThemedColor::automaticColor();
    EXPECT_TRUE(automatic.isAutomatic());
    EXPECT_TRUE(automatic.isFromTheme());
    EXPECT_EQ(automatic.baseColor(), QColor(Qt::black)); // held but never used

    // An invalid QColor gives no value at all, not a black one.
    EXPECT_FALSE(VLThemedColor::themedColorForColor(QColor()));
    const auto fixed = VLThemedColor::themedColorForColor(QColor(0x31, 0x92, 0xD8));
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->isFromTheme());
    // A concrete colour equal to a colour-set entry stays a fixed colour.
    EXPECT_EQ(fixed->attributeRepresentation(), QStringLiteral("#FF3192D8"));
    // A component of 0.5 is 127.5 of 255 and is cut to 127, written 7F; rounding up would give 80.
    EXPECT_EQ(VLThemedColor::themedColorForColor(VLCalibratedColor(0.5, 0.5, 0.5, 0.5)).attributeRepresentation(),
              QStringLiteral("#7F7F7F7F"));

    // The factories shift their index into the colour set's numbering: text 1 becomes C2,
    // background 1 becomes C3, and accent 5 becomes C9, with accents starting at C4.
    EXPECT_EQ(VLThemedColor::textColor(1, 3).attributeRepresentation(), QStringLiteral("C2V3AFF"));
    EXPECT_EQ(VLThemedColor::backgroundColor(1, 0).attributeRepresentation(), QStringLiteral("C3V0AFF"));
    EXPECT_EQ(VLThemedColor::accentColor(5, 5).attributeRepresentation(), QStringLiteral("C9V5AFF"));
    // The variation comes first and the index second here, the reverse of the factories above, so
    // (2, 4) is C4V2.
    EXPECT_EQ(VLThemedColor::themedColorWithVariation(2, 4, 0.5).attributeRepresentation(), QStringLiteral("C4V2A7F"));

    // Returns the reason of the exception, or a marker text when nothing is raised, so both
    // outcomes can be compared as strings.
    const auto raisedReason = [](auto &&body) {
        try {
            body();
        } catch (const VLException &e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSInternalInconsistencyException"));
            return e.reason();
        }
        return QStringLiteral("<nothing raised>");
    };
    EXPECT_EQ(raisedReason([] { VLThemedColor::textColor(2, 0); }),
              QStringLiteral("Invalid VLThemedColor index. Valid indices are 0 or 1"));
    // The index 0 is valid in this call; it is the variation 6 that is refused, with the same
    // message as a bad index.
    EXPECT_EQ(raisedReason([] { VLThemedColor::backgroundColor(0, 6); }),
              QStringLiteral("Invalid VLThemedColor index. Valid indices are 0 or 1"));
    EXPECT_EQ(raisedReason([] { VLThemedColor::accentColor(6, 0); }),
              QStringLiteral("Invalid VLThemedColor index. Valid indices are from 0 to 5"));
}

TEST_F(ThemedColor, EqualityIsByTextAndEveryHashIsTheSame)
{
    const VLThemedColor made = VLThemedColor::themedColorWithVariation(2, 4);
    // The text has no alpha, yet the colour equals the one made in code, because both are written
    // as C4V2AFF.
    const auto read = VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("C4V2"));
    ASSERT_TRUE(read);
    EXPECT_EQ(made, *read);
    const VLThemedColor copy = made;
    EXPECT_EQ(copy, made);
    EXPECT_NE(made, VLThemedColor::themedColorWithVariation(2, 4, 0.5));
    EXPECT_EQ(qHash(made), qHash(VLThemedColor::automaticColor()));

    // With one hash for all values the set has to tell them apart by equality alone. The two equal
    // references collapse into one entry, leaving two.
    QSet<VLThemedColor> set{made, *read, VLThemedColor::automaticColor()};
    EXPECT_EQ(set.size(), 2);
}

TEST_F(ThemedColor, ElementsAndArchivesCarryTheText)
{
    const VLThemedColor color = VLThemedColor::accentColor(0, 0);
    const auto element = color.freshXMLElementNamed(QStringLiteral("color"));
    EXPECT_EQ(element->XMLString(), QStringLiteral("<color>C4V0AFF</color>"));
    EXPECT_EQ(VLThemedColor::objectWithXMLElement(element), color);
    EXPECT_FALSE(VLThemedColor::objectWithXMLElement(nullptr));

    QByteArray data;
    {
        // The writing stream ends with this block, so the bytes are complete before they are read.
        QDataStream out(&data, QIODevice::WriteOnly);
        out << VLThemedColor::themedColorWithVariation(3, 7, 0.5);
    }
    QDataStream in(data);
    VLThemedColor decoded;
    in >> decoded;
    EXPECT_EQ(decoded.attributeRepresentation(), QStringLiteral("C7V3A7F"));
}

TEST_F(ThemedColor, PasteboardPrefersItsOwnTypeAndRefusesDamagedXML)
{
    const VLThemedColor color = VLThemedColor::accentColor(2, 1);
    const QString written = QString::fromUtf8(color.pasteboardData());
    EXPECT_TRUE(written.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), Qt::CaseInsensitive))
        << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("<VLThemedColor>C6V1AFF</VLThemedColor>")));

    QMimeData both;
    // The platform colour is deliberately a different one, red, so the result shows which of the
    // two formats was read.
    color.writeToMimeData(&both, QColor(Qt::red));
    EXPECT_EQ(both.formats().first(), VLThemedColorPboardType);
    EXPECT_EQ(VLThemedColor::themedColorFromPasteboard(&both), color);

    // Without the own type a plain platform colour is taken as a fixed colour, even though this
    // one could match a colour-set entry.
    QMimeData platformOnly;
    platformOnly.setColorData(QColor(0x31, 0x92, 0xD8));
    EXPECT_EQ(text(VLThemedColor::themedColorFromPasteboard(&platformOnly)), QStringLiteral("#FF3192D8"));

    QMimeData damaged;
    // The closing tag is missing; the readable part must not be used.
    damaged.setData(VLThemedColorPboardType, QByteArray("<VLThemedColor>C4V0AFF"));
    EXPECT_FALSE(VLThemedColor::themedColorFromPasteboard(&damaged));

    QMimeData external;
    external.setData(
        VLThemedColorPboardType,
        QByteArray("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><VLThemedColor>&e;</VLThemedColor>"));
    // The entity is never expanded, so nothing of the file can come in.
    EXPECT_FALSE(text(VLThemedColor::themedColorFromPasteboard(&external)).contains(QStringLiteral("root")));

    QMimeData empty;
    EXPECT_FALSE(VLThemedColor::themedColorFromPasteboard(&empty));
}

TEST_F(ThemedColor, VariationsMatchTheirTextsDigitForDigit)
{
    // Each row lists the results for variations 0 to 5, where variation 0 is the base itself.
    struct Case
    {
        const char *base;
        QStringList texts;
    };
    // There are three patterns. Very dark bases give only lighter variations and very light ones
    // only darker, while those in between give three lighter and then two darker. Results are cut,
    // not rounded: half of white is 127.5 and is written 7F. The texts must match exactly, so a
    // change in the order or precision of the arithmetic can break a row.
    const Case cases[] = {
        // Very dark: brightness from (1 − B).
        {"#FF000000", {"#FF000000", "#FF7F7F7F", "#FF595959", "#FF3F3F3F", "#FF262626", "#FF0C0C0C"}},
        // Very light: greys 0.95f, 0.85f, 0.75, 0.65f, 0.5 of B.
        {"#FFFFFFFF", {"#FFFFFFFF", "#FFF3F3F3", "#FFD9D9D9", "#FFBFBFBF", "#FFA6A6A6", "#FF7F7F7F"}},
        {"#FF0A0B0C", {"#FF0A0B0C", "#FFE3E5E7", "#FFBABEC3", "#FF7A8086", "#FF3F4449", "#FF1E2124"}},
        {"#FF404668", {"#FF404668", "#FFBEC4E1", "#FF969DC3", "#FF7279A5", "#FF272D4E", "#FF1A1E34"}},
        {"#FF3192D8", {"#FF3192D8", "#FFABD7F8", "#FF80C1F0", "#FF58ACE8", "#FF1868A2", "#FF10456C"}},
        {"#FFD5D9F2", {"#FFD5D9F2", "#FFB8BDDA", "#FF999DB6", "#FF666979", "#FF33343C", "#FF141518"}},
        {"#FFF6EC96", {"#FFF6EC96", "#FFDED26D", "#FFB9AF5B", "#FF7B743C", "#FF3D3A1E", "#FF18170C"}},
        {"#FFDB5077", {"#FFDB5077", "#FFF8B9CB", "#FFF195AF", "#FFEA7394", "#FFA43152", "#FF6D2136"}},
        // The base colour's alpha is kept.
        {"#80FF0000", {"#80FF0000", "#80FF9999", "#80FF6666", "#80FF3333", "#80BF0000", "#807F0000"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(variationTexts(QString::fromLatin1(c.base)), c.texts) << c.base;
}

TEST_F(ThemedColor, VariationFailuresAreLoggedNotRaised)
{
    EXPECT_FALSE(VLThemedColor::calculatedColorForBaseColor(std::optional<VLCalibratedColor>(), 1));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Can not calculate the color from a nil base color.")));
    // A variation past 5 yields opaque red, whatever the base is, together with a logged error.
    const auto red = VLThemedColor::calculatedColorForBaseColor(hex(QStringLiteral("#FF3192D8")), 6);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->hexString(), QStringLiteral("#FFFF0000"));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Error calculating theme color")));
    // The QColor overload reports a missing base with an invalid colour, where the other one
    // returns an empty optional.
    EXPECT_FALSE(VLThemedColor::calculatedColorForBaseColor(QColor(), 2).isValid());
}

TEST_F(ThemedColor, ResolvesAgainstTheColorSetOnlyWhenDrawn)
{
    VLPersistentDocument document;
    // The standard colours are added in their own order, because a reference finds its base colour
    // by position.
    auto colorSet = VLDColorSet::initWithDocument(&document);
    for (const QString &t : VLDColorSet::standardColorTexts())
        colorSet->addBaseColor(hex(t));

    // White is the background unless a test passes another, which matters only for the automatic
    // colour checked below.
    const auto resolved = [&](const VLThemedColor &color, const QColor &background = QColor(Qt::white)) {
        const auto c = color.calibratedColorWithColorSet(colorSet.get(), background);
        return c ? c->hexString() : QStringLiteral("<none>");
    };
    // Entry 4 at variation 2 gives the text that the table above lists for base #FF3192D8.
    EXPECT_EQ(resolved(VLThemedColor::themedColorWithVariation(2, 4)), QStringLiteral("#FF80C1F0"));
    // The alpha of the reference goes into the result: 0.5 becomes 7F.
    EXPECT_EQ(resolved(VLThemedColor::themedColorWithVariation(2, 4, 0.5)), QStringLiteral("#7F80C1F0"));
    // Automatic contrasts with the background, black on white and white on black.
    EXPECT_EQ(resolved(VLThemedColor::automaticColor()), QStringLiteral("#FF000000"));
    EXPECT_EQ(resolved(VLThemedColor::automaticColor(), QColor(Qt::black)), QStringLiteral("#FFFFFFFF"));
    EXPECT_EQ(resolved(*VLThemedColor::themedColorForColor(QColor(0, 255, 0, 128))), QStringLiteral("#8000FF00"));

    // A reference outside the table is drawn with the nearest entry, not raised.
    VLThemedColor outside = VLThemedColor::themedColorWithVariation(7, 12);
    // Index 12 and variation 7 are each brought to their highest value, 9 and 5. The reference
    // keeps its own text, which the message quotes.
    EXPECT_EQ(resolved(outside), resolved(VLThemedColor::themedColorWithVariation(5, 9)));
    EXPECT_TRUE(log->containsMessage(
        QStringLiteral("Themed colour C12V7AFF lies outside the colour set; the nearest entry is used")));

    // Without a set only fixed colours resolve.
    EXPECT_FALSE(VLThemedColor::automaticColor().colorWithColorSet(nullptr).isValid());
    EXPECT_FALSE(VLThemedColor::accentColor(0, 0).colorWithColorSet(nullptr).isValid());
    EXPECT_EQ(VLThemedColor::themedColorForColor(QColor(Qt::blue))->colorWithColorSet(nullptr), QColor(Qt::blue));
}

TEST_F(ThemedColor, ListsOfThemedColoursReadAndWriteThroughTheValueClassRegistry)
{
    // Reading the list below finds the class by its name, so it has to be registered first.
    VLThemedColor::registerValueClass();
    VLThemedColor::registerValueClass(); // safe to call again
    const QVariantList colors = {QVariant::fromValue(VLThemedColor::accentColor(0, 0)),
                                 QVariant::fromValue(VLThemedColor::automaticColor())};
    const auto element = VLArray::freshXMLElementNamed(colors, QStringLiteral("colors"), QStringLiteral("color"));
    EXPECT_EQ(element->XMLString(), QStringLiteral("<colors><color>C4V0AFF</color><color>Automatic</color></colors>"));
    const auto back = VLArray::objectWithXMLElement(element, QStringLiteral("VLThemedColor"), QStringLiteral("color"));
    ASSERT_TRUE(back);
    // The colours are compared as values inside their variants, so both the reference and the
    // automatic colour must survive the trip.
    EXPECT_EQ(*back, colors);
}
