/*
 * Checks that a font set keeps its five slots and its XML in step while it is filled, edited,
 * undone, loaded, repaired and compared. The tests read a set twice, once through the object with
 * slotsAndNames and once through its element with elementNames, so a change that reaches just one
 * side fails. Fonts come from a helper that numbers them by slot, which makes a misplaced font
 * visible by name. Where single edits are to be undone one by one, pending events are processed
 * between them. The fixture replaces the shared font catalogue before a test and withdraws it
 * afterwards.
 */
#include "styles/VLDFontSet.h"
#include "styles/VLFontCatalog.h"
#include "styles/VLThemedFont.h"

#include "document/VLPersistentDocument.h"
#include "foundation/FoundationTestSupport.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct FontSet : vltest::LogCapture
{
    VLPersistentDocument document;
    // This reference must stay below the document, because members are initialised in the order of
    // their declaration and it is taken from the document's own undo manager.
    VLUndoManager &undo = *document.undoManager();

    // The log capture is set up first and torn down last, so it surrounds the time in which the
    // test catalogue is installed.
    void SetUp() override
    {
        LogCapture::SetUp();
        // Matching is not under test here; a one-family catalogue keeps the
        // fonts the same on every machine.
        VLFontFace face;
        face.qtFamily = face.family = QStringLiteral("Helvetica");
        face.styleName = QStringLiteral("Regular");
        face.postScriptName = face.fullName = QStringLiteral("Helvetica");
        // The catalogue is shared state outside the fixture. It has to be in place before a test
        // makes its first font, and TearDown takes it out again so that it does not reach tests of
        // other fixtures.
        VLFontCatalog::setShared(std::make_shared<VLFontCatalog>(
            std::vector<VLFontFace>{face}, QFont(QStringLiteral("Helvetica")), QFont(QStringLiteral("Helvetica"))));
    }
    void TearDown() override
    {
        VLFontCatalog::setShared(nullptr);
        LogCapture::TearDown();
    }

    // Five concrete fonts, one per slot, told apart by their display names.
    static QList<VLDFontSet::FontPtr> fonts(const QString &prefix)
    {
        QList<VLDFontSet::FontPtr> list;
        for (int slot = 0; slot < 5; ++slot) {
            auto font = VLThemedFont::initWithFont(QFont(QStringLiteral("Helvetica")));
            // This is a local copy, so the changed display name reaches the font only through the
            // setMacFontAttributes call below.
            VLMacFontAttributes mac = font->macFontAttributes();
            // The name is the prefix followed by the slot number: fonts("a") gives a0 to a4, with
            // a2 meant for Topic2.
            mac.displayName = QStringLiteral("%1%2").arg(prefix).arg(slot);
            font->setMacFontAttributes(mac);
            // The index has to be set here, since setFontsFromArray refuses a font that names no
            // slot.
            font->setThemeIndex(slot);
            list.append(font);
        }
        return list;
    }

    // Gives one entry for each of the five slots, such as "Title=a0", and "-" for an empty one, so
    // a position in the list is the slot number. A font found in a slot must have a display name,
    // because the name is dereferenced without a test.
    static QStringList slotsAndNames(const VLDFontSet &set)
    {
        QStringList list;
        for (int slot = 0; slot < 5; ++slot) {
            const auto font = set.fontAtOffset(slot);
            list.append(font ? QStringLiteral("%1=%2").arg(font->name(), *font->macFontAttributes().displayName)
                             : QStringLiteral("-"));
        }
        return list;
    }

    // Reads the font elements in the order in which they are written, in the same "name=display"
    // form as slotsAndNames. Empty slots leave no placeholder here, so the list gets shorter, and
    // a set without a fonts element gives an empty list.
    static QStringList elementNames(const VLDFontSet &set)
    {
        QStringList list;
        if (const auto container = set.element()->firstElementForName(u"fonts")) {
            for (const auto &font : container->elementsForName(u"font"))
                list.append(font->attributeForName(u"name") + u'=' + font->attributeForName(u"mac-font-display-name"));
        }
        return list;
    }

    // Runs the body and returns the name and reason of the VLException it throws. If nothing is
    // thrown, the marker text below makes the caller's comparison fail with a readable message. An
    // exception of another type is not caught here and fails the test by itself.
    static std::pair<QString, QString> raised(const std::function<void()> &body)
    {
        try {
            body();
        } catch (const VLException &e) {
            return {e.name(), e.reason()};
        }
        return {QStringLiteral("<nothing raised>"), QString()};
    }
};

} // namespace

TEST_F(FontSet, SlotTable)
{
    const QStringList names = {QStringLiteral("Title"), QStringLiteral("Topic1"), QStringLiteral("Topic2"),
                               QStringLiteral("Callout"), QStringLiteral("Notes")};
    // Both directions are checked for the same index, so the two lookups must agree on the order
    // Title, Topic1, Topic2, Callout, Notes.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(VLDFontSet::themedNameForIndex(i), names.at(i));
        EXPECT_EQ(VLDFontSet::indexForThemedName(names.at(i)), i);
    }
    // Five is the first index past the last slot and gives an empty name.
    EXPECT_TRUE(VLDFontSet::themedNameForIndex(5).isEmpty());
    // The spelling differs from "Title" in its case alone, so this pins down that the lookup is
    // case-sensitive.
    EXPECT_FALSE(VLDFontSet::indexForThemedName(QStringLiteral("title")));
}

TEST_F(FontSet, FillingAllSlotsWritesTheElementAndUndoes)
{
    auto set = VLDFontSet::initWithDocument(&document);
    EXPECT_EQ(set->element()->name(), QStringLiteral("font-set"));
    EXPECT_EQ(set->element()->attributeForName(u"id"), set->vlObjectId());
    // A new set has its element and identifier at once but holds no fonts until they are given to
    // it.
    EXPECT_TRUE(set->fontDict().isEmpty());

    // The first filling is kept off the undo stack. The undo further down therefore goes from the
    // b fonts back to the a fonts and cannot empty the set.
    undo.disableUndoRegistration();
    set->setFontsFromArray(fonts(QStringLiteral("a")));
    undo.enableUndoRegistration();
    const QStringList first = {QStringLiteral("Title=a0"), QStringLiteral("Topic1=a1"), QStringLiteral("Topic2=a2"),
                               QStringLiteral("Callout=a3"), QStringLiteral("Notes=a4")};
    EXPECT_EQ(slotsAndNames(*set), first);
    // The same list fits both views, which shows that the font elements are written in slot order.
    EXPECT_EQ(elementNames(*set), first);
    EXPECT_EQ(set->calloutLabelFont()->name(), QStringLiteral("Callout"));

    set->setFontsFromArray(fonts(QStringLiteral("b")));
    // Processing events ends the undo step of the edit before it, so the following undo takes back
    // this one replacement.
    vltest::processEvents();
    EXPECT_EQ(slotsAndNames(*set).first(), QStringLiteral("Title=b0"));
    undo.undo();
    EXPECT_EQ(slotsAndNames(*set), first);
    EXPECT_EQ(elementNames(*set), first);

    // An empty list is accepted although a list of four raises. It clears the slots and removes
    // the font elements, and one undo brings the five fonts back.
    set->setFontsFromArray({});
    vltest::processEvents();
    EXPECT_TRUE(set->fontDict().isEmpty());
    EXPECT_TRUE(elementNames(*set).isEmpty());
    undo.undo();
    EXPECT_EQ(slotsAndNames(*set), first);
}

TEST_F(FontSet, WrongArraysRaiseBeforeAnythingChanges)
{
    auto set = VLDFontSet::initWithDocument(&document);
    set->setFontsFromArray(fonts(QStringLiteral("a")));
    // The text is taken after a valid filling and compared at the end, when four refused calls
    // have gone by. A check that ran after the first slot had been written would leave a
    // difference here.
    const QString before = set->element()->XMLString();

    auto four = fonts(QStringLiteral("x"));
    four.removeLast();
    EXPECT_EQ(raised([&] { set->setFontsFromArray(four); }),
              std::make_pair(QStringLiteral("InvalidThemeBaseFontArray"),
                             QStringLiteral("Theme font set initialization requires exactly 5 VLThemedFont objects to "
                                            "be specified")));
    // The count is right in this case, so the null entry in the middle has to be found by looking
    // at the entries themselves.
    auto withNull = fonts(QStringLiteral("x"));
    withNull[2] = nullptr;
    EXPECT_EQ(raised([&] { set->setFontsFromArray(withNull); }).second,
              QStringLiteral("Theme font set initialization requires VLThemedFont objects"));
    auto withoutSlot = fonts(QStringLiteral("x"));
    // A list gives no slot by position: the fifth font is refused once its index is gone, even
    // though Notes is the one slot left for it.
    withoutSlot[4]->setThemeIndex(std::nullopt);
    EXPECT_EQ(raised([&] { set->setFontsFromArray(withoutSlot); }).second,
              QStringLiteral("Theme font set initialization requires valid VLThemedFont objects"));
    auto twoTitles = fonts(QStringLiteral("x"));
    // Two fonts now claim slot 0 and none claims slot 1. Neither the count nor the index of a
    // single font shows this, so it needs a check across the whole list.
    twoTitles[1]->setThemeIndex(0);
    EXPECT_EQ(raised([&] { set->setFontsFromArray(twoTitles); }).second,
              QStringLiteral("Theme font set initialization requires one VLThemedFont object per slot"));
    EXPECT_EQ(set->element()->XMLString(), before);
}

TEST_F(FontSet, ReplacingOneSlotKeepsTheOthersInPlace)
{
    auto set = VLDFontSet::initWithDocument(&document);
    undo.disableUndoRegistration();
    set->setFontsFromArray(fonts(QStringLiteral("a")));
    undo.enableUndoRegistration();

    auto replacement = fonts(QStringLiteral("n")).at(0);
    // Without an index of its own, the font can get its slot only from the setter that is called
    // next.
    replacement->setThemeIndex(std::nullopt);
    set->setTopic2Font(replacement);
    vltest::processEvents();
    // The setter writes its own slot into the font it is given, here 2 for Topic2, so the caller
    // need not prepare the font as for setFontsFromArray.
    EXPECT_EQ(replacement->themeIndex(), 2);
    const QStringList replaced = {QStringLiteral("Title=a0"), QStringLiteral("Topic1=a1"), QStringLiteral("Topic2=n0"),
                                  QStringLiteral("Callout=a3"), QStringLiteral("Notes=a4")};
    EXPECT_EQ(slotsAndNames(*set), replaced);
    EXPECT_EQ(elementNames(*set), replaced);

    // Null empties the slot. Its font element goes too, which leaves four elements and no
    // placeholder.
    set->setNotesFont(nullptr);
    vltest::processEvents();
    EXPECT_FALSE(set->notesFont());
    EXPECT_EQ(elementNames(*set).size(), 4);

    // The two edits were separated by processEvents, so the first undo restores Notes and the
    // second one restores the old Topic2 font.
    undo.undo();
    EXPECT_EQ(set->notesFont()->name(), QStringLiteral("Notes"));
    undo.undo();
    EXPECT_EQ(slotsAndNames(*set).at(2), QStringLiteral("Topic2=a2"));

    // A slot name that is none of the five changes nothing.
    set->setThemedFont(replacement, QStringLiteral("Body"));
    EXPECT_EQ(set->fontDict().size(), 5);
}

TEST_F(FontSet, LoadsFromItsElement)
{
    // Notes stands first although its slot is 4. The loop below can pass only if the slot is taken
    // from the name attribute and not from the position of the element.
    const QString xml =
        QStringLiteral("<font-set name=\"Default\" id=\"FS1\"><fonts>"
                       "<font name=\"Notes\" mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica\"/>"
                       "<font name=\"Title\" mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica\"/>"
                       "<font name=\"Topic1\" mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica\"/>"
                       "<font name=\"Topic2\" mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica\"/>"
                       "<font name=\"Callout\" mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica\"/>"
                       "</fonts></font-set>");
    auto set = VLDFontSet::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
    EXPECT_EQ(set->vlObjectId(), QStringLiteral("FS1"));
    EXPECT_EQ(set->name(), QStringLiteral("Default"));
    EXPECT_EQ(set->fontDict().size(), 5);
    for (int slot = 0; slot < 5; ++slot) {
        // This has to be an ASSERT, because the next two lines dereference the font.
        ASSERT_TRUE(set->fontAtOffset(slot));
        EXPECT_EQ(set->fontAtOffset(slot)->themeIndex(), slot);
        EXPECT_TRUE(set->fontAtOffset(slot)->baseFont());
    }
    // The identifier is written before the name although the text that was read had them the other
    // way round.
    EXPECT_TRUE(set->element()->XMLString().startsWith(QStringLiteral("<font-set id=\"FS1\" name=\"Default\">")));

    // A set without a single font stays empty when read; the filling of missing slots starts only
    // when there is at least one font. A missing name attribute reads as a null name.
    auto empty = VLDFontSet::initWithElement(
        VLXMLElement::initWithXMLString(QStringLiteral("<font-set><fonts/></font-set>")), &document);
    EXPECT_TRUE(empty->fontDict().isEmpty());
    EXPECT_TRUE(empty->name().isNull());
}

// Whatever a file holds, a set that is not empty is read with a font in every
// slot, and what it then writes reads back unchanged without a repair.
TEST_F(FontSet, ReadingRepairsASetToFiveFonts)
{
    // `fonts` lists slot name and display name of each `font` element.
    struct Case
    {
        const char *what;
        std::vector<std::pair<const char *, const char *>> fonts;
        // Expected in both views after reading, so a repair has to reach the element as well as
        // the object.
        QStringList expected;
        // Number of messages the first read logs for this set.
        int warnings;
    };
    // Builds one font element. An empty slot text leaves the name attribute out altogether, which
    // is how the case of a font without slot is made.
    const auto font = [](const char *slot, const char *display) {
        QString xml = QStringLiteral("<font");
        if (*slot)
            xml += QStringLiteral(" name=\"%1\"").arg(QLatin1String(slot));
        return xml
               + QStringLiteral(" mac-font-family=\"Helvetica\" mac-font-name=\"Helvetica\" "
                                "mac-font-display-name=\"%1\"/>")
                     .arg(QLatin1String(display));
    };
    const QStringList complete = {QStringLiteral("Title=t"), QStringLiteral("Topic1=a"), QStringLiteral("Topic2=b"),
                                  QStringLiteral("Callout=c"), QStringLiteral("Notes=n")};
    // A font whose slot is taken or missing moves to a free slot: with Title written twice, the
    // second one, "a", becomes Topic1 and one warning is logged. With three fonts, Topic1 and
    // Callout get the default font and a warning each, hence 2. With six fonts no slot is free for
    // the second Topic2, so "x" is dropped with one warning.
    const std::vector<Case> cases{
        {"complete", {{"Notes", "n"}, {"Title", "t"}, {"Topic1", "a"}, {"Topic2", "b"}, {"Callout", "c"}}, complete, 0},
        {"a slot name written twice",
         {{"Title", "t"}, {"Title", "a"}, {"Topic2", "b"}, {"Callout", "c"}, {"Notes", "n"}},
         complete,
         1},
        {"a font without slot",
         {{"Title", "t"}, {"", "a"}, {"Topic2", "b"}, {"Callout", "c"}, {"Notes", "n"}},
         complete,
         1},
        {"three fonts",
         {{"Title", "t"}, {"Topic2", "b"}, {"Notes", "n"}},
         {QStringLiteral("Title=t"), QStringLiteral("Topic1=Helvetica"), QStringLiteral("Topic2=b"),
          QStringLiteral("Callout=Helvetica"), QStringLiteral("Notes=n")},
         2},
        {"six fonts",
         {{"Title", "t"}, {"Topic1", "a"}, {"Topic2", "b"}, {"Topic2", "x"}, {"Callout", "c"}, {"Notes", "n"}},
         complete,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString xml = QStringLiteral("<font-set name=\"Read\"><fonts>");
        for (const auto &[slot, display] : c.fonts)
            xml += font(slot, display);
        xml += QStringLiteral("</fonts></font-set>");

        // Messages of the case before must not be counted for this one.
        log->clear();
        auto set = VLDFontSet::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
        EXPECT_EQ(slotsAndNames(*set), c.expected);
        EXPECT_EQ(elementNames(*set), c.expected);
        int warnings = 0;
        // Only messages that begin with the name of this set count, so other log output does not
        // disturb the number.
        for (const QString &message : log->messages())
            warnings += message.startsWith(QStringLiteral("Font set 'Read':")) ? 1 : 0;
        EXPECT_EQ(warnings, c.warnings);

        log->clear();
        // The set is read again from its written text, not from the element object, so the
        // comparison covers what a file would hold. The log was cleared just before, which makes a
        // second repair show up as a message.
        auto again =
            VLDFontSet::initWithElement(VLXMLElement::initWithXMLString(set->element()->XMLString()), &document);
        EXPECT_EQ(slotsAndNames(*again), c.expected);
        EXPECT_EQ(again->element()->XMLString(), set->element()->XMLString());
        EXPECT_TRUE(log->messages().filter(QStringLiteral("Font set")).isEmpty());
    }

    // A set left with an empty slot by an edit is written with four fonts;
    // it still opens, with the default font in that slot.
    auto edited = VLDFontSet::initWithDocument(&document);
    edited->setFontsFromArray(fonts(QStringLiteral("e")));
    edited->setTopic2Font(nullptr);
    auto reopened =
        VLDFontSet::initWithElement(VLXMLElement::initWithXMLString(edited->element()->XMLString()), &document);
    EXPECT_EQ(reopened->fontDict().size(), 5);
    EXPECT_EQ(slotsAndNames(*reopened).at(2), QStringLiteral("Topic2=Helvetica"));
}

TEST_F(FontSet, ComparisonByIdentifierOrByNameAndFonts)
{
    auto a = VLDFontSet::initWithDocument(&document);
    auto b = VLDFontSet::initWithDocument(&document);
    // The two calls make separate font objects with the same contents, so the equality below
    // cannot rest on shared pointers.
    a->setFontsFromArray(fonts(QStringLiteral("a")));
    b->setFontsFromArray(fonts(QStringLiteral("a")));
    // Equal fonts are not enough in this mode: two sets without a name do not count as having the
    // same name.
    EXPECT_FALSE(a->isEqualToFontSet(b.get(), true)); // no names
    a->setName(QStringLiteral("Default"));
    b->setName(QStringLiteral("Default"));
    EXPECT_TRUE(a->isEqualToFontSet(b.get(), true));
    EXPECT_TRUE(a->isEqual(b.get()));
    // One differing font, z0 in place of a0, is enough to make the sets unequal although the names
    // still match.
    b->setTitleFont(fonts(QStringLiteral("z")).at(0));
    EXPECT_FALSE(a->isEqualToFontSet(b.get(), true));

    // The twin shares the identifier and has neither name nor fonts. It is equal in the default
    // mode, which goes by identifier, and unequal in the mode that looks at name and fonts.
    const QString sameId = QStringLiteral("<font-set id=\"%1\"/>").arg(a->vlObjectId());
    auto twin = VLDFontSet::initWithElement(VLXMLElement::initWithXMLString(sameId), &document);
    EXPECT_TRUE(a->isEqualToFontSet(twin.get()));
    EXPECT_FALSE(a->isEqualToFontSet(twin.get(), true));
    EXPECT_TRUE(a->description().contains(QStringLiteral("Name: Default")));
}
