/*
 * Checks a font value that names a slot of a font set, carries concrete font attributes, or both,
 * and the search that turns such attributes into an available font. Most tests replace the shared
 * font catalogue with a small fixed one, read a font from XML and compare the PostScript name of
 * the face that was found. Others cover the written attributes, equality and the lookup of slots
 * through a font set. The final test removes the replacement and works with the fonts installed on
 * the machine.
 */
#include "styles/VLDFontSet.h"
#include "styles/VLFontCatalog.h"
#include "styles/VLThemedFont.h"

#include "document/VLPersistentDocument.h"
#include "foundation/FoundationTestSupport.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "support/LogCapture.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

VLFontFace face(const char *family, const char *style, const char *postScript, int weight, bool italic = false,
                bool fixedPitch = false)
{
    VLFontFace f;
    f.qtFamily = f.family = QString::fromLatin1(family);
    f.styleName = QString::fromLatin1(style);
    f.postScriptName = QString::fromLatin1(postScript);
    // Regular is left out of the full name, so Helvetica Regular is just Helvetica, while Avenir
    // Next with Heavy becomes Avenir Next Heavy, the display name that one matching case searches
    // for.
    f.fullName = f.styleName == QStringLiteral("Regular") ? f.family : f.family + u' ' + f.styleName;
    f.weight = weight;
    f.italic = italic;
    f.fixedPitch = fixedPitch;
    return f;
}

// A small, fixed set of fonts so that every matching step is predictable.
std::shared_ptr<const VLFontCatalog> fakeCatalog()
{
    // The gaps matter as much as the entries. No family has a Book face, Gill Sans has only
    // weights 400 and 700, Avenir Next has none between 700 and 900 and nothing below 400, and
    // only Courier is fixed-pitch. Adding a face can change which one the cases below reach.
    std::vector<VLFontFace> faces = {
        face("Helvetica", "Regular", "Helvetica", 400),
        face("Helvetica", "Bold", "Helvetica-Bold", 700),
        face("Helvetica", "Light", "Helvetica-Light", 300),
        face("Helvetica", "Oblique", "Helvetica-Oblique", 400, true),
        face("Avenir Next", "Regular", "AvenirNext-Regular", 400),
        face("Avenir Next", "Medium", "AvenirNext-Medium", 500),
        face("Avenir Next", "Demi Bold", "AvenirNext-DemiBold", 600),
        face("Avenir Next", "Bold", "AvenirNext-Bold", 700),
        face("Avenir Next", "Heavy", "AvenirNext-Heavy", 900),
        face("Avenir Next Condensed", "Regular", "AvenirNextCondensed-Regular", 400),
        face("Gill Sans", "Regular", "GillSans", 400),
        face("Gill Sans", "Bold", "GillSans-Bold", 700),
        face("Courier", "Regular", "Courier", 400, false, true),
    };
    QFont defaultFont(QStringLiteral("Helvetica"));
    QFont fixed(QStringLiteral("Courier"));
    // Arial is the one family with a substitute; an empty text means that there is none.
    return std::make_shared<VLFontCatalog>(std::move(faces), defaultFont, fixed, [](const QString &family) {
        return family == QStringLiteral("Arial") ? QStringLiteral("Helvetica") : QString();
    });
}

// The catalogue is shared state, so it is installed before each test and removed after it. Fonts
// must be read inside a test body, when the fixed set is in place.
struct ThemedFont : vltest::LogCapture
{
    void SetUp() override
    {
        LogCapture::SetUp();
        VLFontCatalog::setShared(fakeCatalog());
    }
    void TearDown() override
    {
        // Null takes the fixed set away again, so tests without this fixture do not see it.
        VLFontCatalog::setShared(nullptr);
        LogCapture::TearDown();
    }

    // Gives null when the element describes no font, which several tests expect.
    static std::shared_ptr<VLThemedFont> read(const QString &xml)
    {
        return VLThemedFont::objectWithXMLElement(VLXMLElement::initWithXMLString(xml));
    }

    // The face a matched font stands for, by PostScript name.
    static QString matched(const std::shared_ptr<VLThemedFont> &font)
    {
        // Both failures get a text of their own, so a comparison shows whether no font was found
        // or one outside the catalogue.
        if (!font || !font->baseFont())
            return QStringLiteral("<no font>");
        const VLFontFace *f = VLFontCatalog::shared()->faceForFont(*font->baseFont());
        return f ? f->postScriptName : QStringLiteral("<not in catalogue: %1>").arg(font->baseFont()->family());
    }
};

} // namespace

TEST_F(ThemedFont, SlotReferencesReadAndWriteOnlyTheirName)
{
    const auto font = read(QStringLiteral("<font name=\"Topic1\"/>"));
    ASSERT_TRUE(font);
    // Slots are numbered from 0 in the order Title, Topic1, Topic2, Callout, Notes, which makes
    // Topic1 1 and Notes 4.
    EXPECT_EQ(font->themeIndex(), 1);
    EXPECT_EQ(font->name(), QStringLiteral("Topic1"));
    // A slot alone has no font; it gets one only from a font set.
    EXPECT_FALSE(font->baseFont());
    EXPECT_EQ(font->freshXMLElementNamed(QStringLiteral("font"))->XMLString(),
              QStringLiteral("<font name=\"Topic1\"/>"));

    EXPECT_EQ(VLThemedFont::themedFontNamed(QStringLiteral("Notes"))->themeIndex(), 4);
    EXPECT_FALSE(VLThemedFont::initWithThemedName(QStringLiteral("Body")));
    EXPECT_TRUE(
        log->containsMessage(QStringLiteral("Illegal theme name - must be Title, Topic1, Topic2, Callout, or Notes")));

    // Neither slot nor font attributes: no font.
    EXPECT_FALSE(read(QStringLiteral("<font/>")));
    // Body is not a slot name, and without any font attribute there is nothing else to go by, so
    // the result is null and not a default font.
    EXPECT_FALSE(read(QStringLiteral("<font name=\"Body\"/>")));
    EXPECT_FALSE(VLThemedFont::objectWithXMLElement(nullptr));
}

TEST_F(ThemedFont, ConcreteFontsWriteTheirAttributesInOrderAndReadBackEqual)
{
    const auto font =
        VLThemedFont::initWithFont(VLFontCatalog::shared()->fontWithName(QStringLiteral("Helvetica-Bold")));
    // The weight 9 is the file's number for 700. No Windows attributes appear, because the font
    // never had any.
    const auto element = font->freshXMLElementNamed(QStringLiteral("font"));
    EXPECT_EQ(
        element->XMLString(),
        QStringLiteral("<font mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica-Bold\" mac-font-face=\"Bold\" "
                       "mac-font-display-name=\"Helvetica Bold\" mac-font-weight=\"9\"/>"));
    const auto back = VLThemedFont::objectWithXMLElement(element);
    EXPECT_EQ(*back, *font);
    EXPECT_EQ(matched(back), QStringLiteral("Helvetica-Bold"));

    // The attributes are given in a mixed order to show that writing has its own: slot name,
    // Windows group, mac group. A mac weight alone is enough to have the mac family and name
    // written too, as empty texts.
    const auto windows =
        read(QStringLiteral("<font name=\"Title\" mac-font-weight=\"5\" windows-font-style=\"FixedPitch\" "
                            "windows-font-weight=\"400\" windows-font-name=\"Courier New\"/>"));
    EXPECT_EQ(windows->freshXMLElementNamed(QStringLiteral("font"))->XMLString(),
              QStringLiteral("<font name=\"Title\" windows-font-name=\"Courier New\" windows-font-weight=\"400\" "
                             "windows-font-style=\"FixedPitch\" mac-font-family=\"\" mac-font-name=\"\" "
                             "mac-font-weight=\"5\"/>"));

    // The default font when none is given; style words from the face.
    const auto fallback = VLThemedFont::initWithFont(std::nullopt);
    EXPECT_EQ(fallback->macFontAttributes().postScriptName, QStringLiteral("Helvetica"));
    // The default font records a PostScript name but no face.
    EXPECT_FALSE(fallback->macFontAttributes().face);
    // The style word comes from the fixed-pitch flag of the catalogue's face, not from the QFont.
    EXPECT_EQ(VLThemedFont::initWithFont(QFont(QStringLiteral("Courier")))->macFontAttributes().style,
              QStringLiteral("FixedPitch"));
}

TEST_F(ThemedFont, MatchingFollowsTheFallbackChain)
{
    struct Case
    {
        const char *xml;
        const char *face;
    };
    // Each row is built so that the steps before the one it tests fail. GillSansMT-Bold is
    // unknown, so family and face decide. For QqZzk-Bold neither the name nor the family Gill
    // Serif is known, and the family's first word, Gill, leads to Gill Sans. With AvenirQq-Bold
    // the leading part Avenir of the name is enough. Reordering the search would send some rows to
    // another face.
    const Case cases[] = {
        // Found by PostScript name: used as it is, whatever weight is asked.
        {R"(<font mac-font-family="Helvetica" mac-font-name="Helvetica-Light" mac-font-weight="9"/>)",
         "Helvetica-Light"},
        // Family and face, then display name.
        {R"(<font mac-font-family="Gill Sans" mac-font-face="Bold" mac-font-name="GillSansMT-Bold"/>)",
         "GillSans-Bold"},
        {R"(<font mac-font-family="X" mac-font-name="Y" mac-font-display-name="Avenir Next Heavy"/>)",
         "AvenirNext-Heavy"},
        // Family with face converts the default font to the family.
        {R"(<font mac-font-family="Avenir Next" mac-font-face="Book" mac-font-name="AvenirNext-Book"/>)",
         "AvenirNext-Regular"},
        // Unknown name and a two-word family without face: the name, its
        // leading capitals and lower case, the family, its first word.
        {R"(<font mac-font-family="Gill Serif" mac-font-name="QqZzk-Bold"/>)", "GillSans"},
        {R"(<font mac-font-family="Nothing Here" mac-font-name="AvenirQq-Bold"/>)", "AvenirNext-Regular"},
        // A family fontconfig maps to a metric-compatible one.
        {R"(<font mac-font-family="Arial" mac-font-name="ArialMT"/>)", "Helvetica"},
        // Nothing matches: the default font, or the fixed-pitch one.
        {R"(<font mac-font-family="Qqqq" mac-font-name="Qqqq"/>)", "Helvetica"},
        {R"(<font mac-font-family="Qqqq" mac-font-name="Qqqq" mac-font-style="FixedPitch"/>)", "Courier"},
        // Style words convert to the family's face of that width.
        {R"(<font mac-font-family="Avenir Next" mac-font-face="Book" mac-font-style="Condensed"/>)",
         "AvenirNextCondensed-Regular"},
        // Windows records: name, best match, substitute; weights mapped.
        {R"(<font windows-font-name="Gill Sans" windows-font-weight="700"/>)", "GillSans-Bold"},
        {R"(<font windows-font-name="Arial" windows-font-weight="700"/>)", "Helvetica-Bold"},
        {R"(<font windows-font-name="Arial" windows-font-weight="0"/>)", "Helvetica"},
        // 650 is not on the table and stays on the 100–900 scale; between
        // 600 and 700 the heavier face wins.
        {R"(<font windows-font-name="Avenir Next" windows-font-weight="650"/>)", "AvenirNext-Bold"},
        {R"(<font windows-font-name="Avenir Next" windows-font-weight="600"/>)", "AvenirNext-DemiBold"},
    };
    // The XML serves as the failure label, since the rows have no names.
    for (const Case &c : cases)
        EXPECT_EQ(matched(read(QString::fromLatin1(c.xml))), QString::fromLatin1(c.face)) << c.xml;
}

TEST_F(ThemedFont, WeightGoesToTheNearestFaceNotTheHeaviest)
{
    struct Case
    {
        // Weight as written in files, on a scale where 5 stands for 400, 8 for 600 and 9 for 700.
        int macWeight;
        const char *face;
    };
    // Stepping fifteen times would end at Heavy (or Regular) for every one
    // of these.
    const Case cases[] = {{6, "AvenirNext-Medium"}, {7, "AvenirNext-DemiBold"}, {8, "AvenirNext-DemiBold"},
                          {9, "AvenirNext-Bold"},   {12, "AvenirNext-Heavy"},   {3, "AvenirNext-Regular"}};
    for (const Case &c : cases) {
        // Book matches no face, so the search goes through the family and the weight gets its say;
        // a known PostScript name would be used whatever the weight. For example 6 leads to Medium
        // at 500, 12 to Heavy at 900, and 3 to Regular, as the family has nothing lighter.
        const QString xml = QStringLiteral("<font mac-font-family=\"Avenir Next\" mac-font-face=\"Book\" "
                                           "mac-font-weight=\"%1\"/>")
                                .arg(c.macWeight);
        EXPECT_EQ(matched(read(xml)), QString::fromLatin1(c.face)) << c.macWeight;
    }
    EXPECT_EQ(VLThemedFont::macWeightForWindowsWeight(700), 9);
    EXPECT_EQ(VLThemedFont::macWeightForWindowsWeight(600), 8);
    // A weight outside the table comes back unchanged, so the result can be on either scale and
    // callers have to cope with both.
    EXPECT_EQ(VLThemedFont::macWeightForWindowsWeight(650), 650);
    EXPECT_EQ(VLThemedFont::macWeightForWeight(700), 9);
    EXPECT_EQ(VLThemedFont::weightForMacWeight(5), 400);
}

TEST_F(ThemedFont, EqualityIgnoresTheFoundFont)
{
    const auto a = read(QStringLiteral("<font mac-font-family=\"Gill Sans\" mac-font-name=\"GillSans\"/>"));
    auto b = read(QStringLiteral("<font mac-font-family=\"Gill Sans\" mac-font-name=\"GillSans\"/>"));
    // Gives one of the two a clearly different found font; only the described attributes may count
    // in the comparison.
    b->setBaseFont(QFont(QStringLiteral("Courier")));
    EXPECT_EQ(*a, *b);
    // The slot does count, so from here on the two differ.
    b->setThemeIndex(2);
    EXPECT_NE(*a, *b);
    EXPECT_NE(*read(QStringLiteral("<font mac-font-name=\"GillSans\"/>")), *a); // fewer fields
    // The fonts are unequal at this point and still share a hash, so hash containers must rely on
    // equality to separate them.
    EXPECT_EQ(qHash(*a), qHash(*b));
}

TEST_F(ThemedFont, ResolvesThroughTheFontSet)
{
    VLPersistentDocument document;
    auto set = VLDFontSet::initWithDocument(&document);
    const auto concrete = VLThemedFont::initWithFont(VLFontCatalog::shared()->fontWithName(QStringLiteral("GillSans")));
    // Only this slot is filled, so Topic2 resolves and Notes has nothing to give.
    set->setTopic2Font(concrete);

    const auto slot = VLThemedFont::themedFontNamed(QStringLiteral("Topic2"));
    ASSERT_TRUE(slot->fontForFontSet(set.get()));
    EXPECT_EQ(slot->fontForFontSet(set.get())->family(), QStringLiteral("Gill Sans"));
    EXPECT_FALSE(VLThemedFont::themedFontNamed(QStringLiteral("Notes"))->fontForFontSet(set.get()));
    // The message is written at debug level, so it is required only when that level is enabled for
    // this logger.
    EXPECT_TRUE(log->containsMessage(QStringLiteral("No matching font found in font set!"))
                || !VLLogger::loggerNamed(QStringLiteral("VLThemedFont")).isDebugEnabled());

    log->clear();
    // A missing set gives no font and two messages, one for the call and one for the class of the
    // object.
    EXPECT_FALSE(slot->fontForFontSet(nullptr));
    EXPECT_TRUE(
        log->containsMessage(QStringLiteral("Error calling fontForFontSet: no font set specified for theme font")));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("The font set object is of class nil")));
    // Without a set even a concrete font gives none.
    log->clear();
    // The concrete font has a font of its own, but the set is required before that is looked at;
    // with a set it resolves further down.
    EXPECT_FALSE(concrete->fontForFontSet(nullptr));
    EXPECT_FALSE(concrete->fontOfSize(12.0, false, false, nullptr));
    EXPECT_TRUE(
        log->containsMessage(QStringLiteral("Error calling fontForFontSet: no font set specified for theme font")));
    EXPECT_TRUE(concrete->fontForFontSet(set.get()));

    const auto bold = slot->fontOfSize(18.0, true, false, set.get());
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->pointSizeF(), 18.0);
    // Bold must lead to the real bold face of the family, not just to a flag on the regular one.
    EXPECT_EQ(VLFontCatalog::shared()->faceForFont(*bold)->postScriptName, QStringLiteral("GillSans-Bold"));
    // The fixed set has no italic Gill Sans, yet the returned font must still ask for italic.
    const auto italic = slot->fontOfSize(12.0, false, true, set.get());
    EXPECT_TRUE(italic->italic());

    // Courier is only there to be overruled: the family comes from the slot, while size and
    // underline come from this font.
    QFont attributes(QStringLiteral("Courier"));
    attributes.setPointSizeF(31.0);
    attributes.setUnderline(true);
    const auto withAttributes = slot->fontWithAttributes(attributes, set.get());
    EXPECT_EQ(withAttributes->family(), QStringLiteral("Gill Sans"));
    EXPECT_EQ(withAttributes->pointSizeF(), 31.0);
    EXPECT_TRUE(withAttributes->underline());
}

// The built-in "Default" set names Arial and Palatino; on Linux they must
// come out as their metric-compatible stand-ins, which the set-up installs.
TEST(InstalledFonts, BuiltInFamiliesFindMetricCompatibleFaces)
{
    // This test has no fixture, so it makes sure itself that no replacement catalogue is in place.
    VLFontCatalog::setShared(nullptr);
    const QStringList families = QFontDatabase::families();
    // Compares the beginning of the name without regard to case, so longer family names count as
    // well.
    const auto installed = [&](const QString &family) {
        return std::any_of(families.cbegin(), families.cend(),
                           [&](const QString &f) { return f.startsWith(family, Qt::CaseInsensitive); });
    };
    if (!installed(QStringLiteral("Liberation Sans")) && !installed(QStringLiteral("Arimo")))
        GTEST_SKIP() << "no Arial stand-in installed (scripts/setup.sh installs one)";

    const auto arial = VLThemedFont::objectWithXMLElement(VLXMLElement::initWithXMLString(QStringLiteral(
        "<font name=\"Title\" mac-font-family=\"Arial\" mac-font-name=\"ArialMT\" mac-font-display-name=\"Arial\" "
        "mac-font-weight=\"5\"/>")));
    ASSERT_TRUE(arial && arial->baseFont());
    // QFontInfo tells which family Qt really uses. The QFont itself would only repeat the family
    // that was asked for.
    const QString arialFamily = QFontInfo(*arial->baseFont()).family();
    EXPECT_TRUE(arialFamily.startsWith(QStringLiteral("Liberation Sans"))
                || arialFamily.startsWith(QStringLiteral("Arimo")))
        << arialFamily.toStdString();

    const auto bold = VLThemedFont::objectWithXMLElement(VLXMLElement::initWithXMLString(
        QStringLiteral("<font mac-font-family=\"Arial\" mac-font-name=\"Arial-BoldMT\" mac-font-weight=\"9\"/>")));
    ASSERT_TRUE(bold && bold->baseFont());
    EXPECT_EQ(QFontInfo(*bold->baseFont()).weight(), QFont::Bold);

    if (installed(QStringLiteral("P052")) || installed(QStringLiteral("TeX Gyre Pagella"))) {
        const auto palatino = VLThemedFont::objectWithXMLElement(VLXMLElement::initWithXMLString(
            QStringLiteral("<font name=\"Notes\" mac-font-family=\"Palatino\" mac-font-name=\"Palatino-Roman\" "
                           "mac-font-face=\"Roman\" mac-font-weight=\"5\"/>")));
        ASSERT_TRUE(palatino && palatino->baseFont());
        const QString family = QFontInfo(*palatino->baseFont()).family();
        EXPECT_TRUE(family.startsWith(QStringLiteral("P052")) || family.startsWith(QStringLiteral("TeX Gyre Pagella")))
            << family.toStdString();
        EXPECT_FALSE(QFontInfo(*palatino->baseFont()).italic());
    }

    // A font made here reads back as the very same face.
    const auto made = VLThemedFont::initWithFont(QFont(QStringLiteral("DejaVu Sans")));
    const auto element = made->freshXMLElementNamed(QStringLiteral("font"));
    const auto back = VLThemedFont::objectWithXMLElement(element);
    EXPECT_EQ(*back, *made);
    // Equality ignores the found font, so the family in use is checked separately. It holds only
    // where DejaVu Sans is installed.
    EXPECT_EQ(QFontInfo(*back->baseFont()).family(), QStringLiteral("DejaVu Sans"));
}
