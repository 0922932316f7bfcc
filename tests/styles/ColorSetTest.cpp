/*
 * Checks that a VLDColorSet keeps its list of at most ten base colours in step with its XML
 * element, its table of variations and the undo history. Tests build a set from the standard texts
 * or from XML, change it, then often read it back twice, from the list and from the element, so
 * that a change reaching just one of them shows. Sets are built with undo registration off, and
 * processEvents() after a change closes the undo step, so the next undo() takes back that step
 * alone. Log messages count as results too, because refused insertions and damaged lists are
 * reported there.
 */
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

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

// Serves as input and as expected output, so the texts must have the form hexString() gives: alpha
// first, upper case. The order matters as well: the lookup and preview tests expect #FF3192D8 at
// index 4.
const char *const StandardTexts[] = {"#FF000000", "#FFFFFFFF", "#FF404668", "#FFD5D9F2", "#FF3192D8",
                                     "#FF6A80CC", "#FF3FB8C1", "#FFE69940", "#FFDB5077", "#FFF6EC96"};

struct ColorSet : vltest::LogCapture
{
    // Must stay declared above `undo`, which is bound to this document's manager while the members
    // are initialised in order.
    VLPersistentDocument document;
    VLUndoManager &undo = *document.undoManager();

    static VLCalibratedColor hex(const char *text)
    {
        VLCalibratedColor color;
        VLCalibratedColor::fromHexARGB(QString::fromLatin1(text), &color);
        return color;
    }

    // Registration is off while the ten colours go in, so a test starts with nothing to undo;
    // InsertionBeyondTenIsRefusedAndNameIsUndoable depends on that for canUndo(). It has to be on
    // again before the return, or the changes under test would leave no undo step.
    std::shared_ptr<VLDColorSet> standardSet()
    {
        undo.disableUndoRegistration();
        auto set = VLDColorSet::initWithDocument(&document);
        for (const char *text : StandardTexts)
            set->addBaseColor(hex(text));
        undo.enableUndoRegistration();
        return set;
    }

    std::shared_ptr<VLDColorSet> load(const QString &xml)
    {
        auto element = VLXMLElement::initWithXMLString(xml);
        EXPECT_TRUE(element);
        return VLDColorSet::initWithElement(element, &document);
    }

    // Takes the standard texts in turn and starts over after ten: a count of 11 ends with a second
    // #FF000000, a count of 9 leaves out #FFF6EC96.
    static QString colorsXML(int count, bool lowerCase = false)
    {
        QString xml = QStringLiteral("<base-colors>");
        for (int i = 0; i < count; ++i) {
            QString text = QString::fromLatin1(StandardTexts[i % 10]);
            xml += QStringLiteral("<color>%1</color>").arg(lowerCase ? text.toLower() : text);
        }
        return xml + QStringLiteral("</base-colors>");
    }

    static QStringList texts(const VLDColorSet &set)
    {
        QStringList list;
        for (const VLCalibratedColor &c : set.calibratedBaseColors())
            list.append(c.hexString());
        return list;
    }

    // Reads the colours from the element instead of the list. A missing base-colors child and an
    // empty one both give an empty list, so a test that cares about the difference has to look for
    // the child itself.
    static QStringList elementTexts(const VLDColorSet &set)
    {
        QStringList list;
        const auto container = set.element()->firstElementForName(u"base-colors");
        if (container) {
            for (const auto &child : container->elementsForName(u"color"))
                list.append(child->stringValue());
        }
        return list;
    }
};

QStringList standardList()
{
    QStringList list;
    for (const char *text : StandardTexts)
        list.append(QString::fromLatin1(text));
    return list;
}

} // namespace

TEST_F(ColorSet, NewSetIsEmptyWithAnIdentifierAndLooksUpRed)
{
    auto set = VLDColorSet::initWithDocument(&document);
    EXPECT_EQ(set->element()->name(), QStringLiteral("color-set"));
    EXPECT_EQ(set->vlObjectId().size(), 36);
    EXPECT_EQ(set->element()->attributeForName(u"id"), set->vlObjectId());
    EXPECT_FALSE(set->element()->hasAttributeForName(u"name"));
    EXPECT_EQ(set->element()->childCount(), 0);
    EXPECT_TRUE(set->themedColorArray().isEmpty());
    // With no colours at all, a lookup at index 0 answers opaque red and logs a message; in a full
    // set a bad index raises instead (see LookupRangesAndAlpha).
    EXPECT_EQ(set->calibratedColorAtIndex(0, 0, 1.0).hexString(), QStringLiteral("#FFFF0000"));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Not enough colors in color set!")));
}

TEST_F(ColorSet, LoadsIntoTheNormalForm)
{
    auto set = load(QStringLiteral("<color-set name=\"Ocean\" id=\"ABC\">%1</color-set>").arg(colorsXML(10, true)));
    EXPECT_EQ(set->vlObjectId(), QStringLiteral("ABC"));
    EXPECT_EQ(set->name(), QStringLiteral("Ocean"));
    EXPECT_EQ(texts(*set), standardList());
    EXPECT_EQ(elementTexts(*set), standardList());
    // Upper-case texts, `id` before `name`.
    EXPECT_TRUE(set->element()->XMLString().startsWith(
        QStringLiteral("<color-set id=\"ABC\" name=\"Ocean\"><base-colors><color>#FF000000</color>")))
        << set->element()->XMLString().toStdString();
    EXPECT_EQ(set->themedColorArray().size(), 10);
    EXPECT_EQ(set->themedColorArray().at(4).size(), 6);
    // Each text is nine characters long, so the first 18 are the first two colours in list order.
    EXPECT_EQ(set->colorSetHash().left(18), QStringLiteral("#FF000000#FFFFFFFF"));
    EXPECT_TRUE(log->lines().isEmpty());

    // An element without identifier gets the one made at creation.
    auto unnamed = load(QStringLiteral("<color-set>%1</color-set>").arg(colorsXML(10)));
    EXPECT_EQ(unnamed->element()->attributeForName(u"id"), unnamed->vlObjectId());
    EXPECT_FALSE(unnamed->vlObjectId().isEmpty());
    EXPECT_TRUE(unnamed->name().isNull());
}

TEST_F(ColorSet, DamagedColourListsFallBackOrAreCut)
{
    // Just one of the two texts can be read, and the list is then replaced as a whole, not filled
    // up: #FF112233 is gone too. As the element has no name, the set also takes the name Business
    // Blue; the next case shows that a name already there is kept.
    auto nine = load(QStringLiteral("<color-set id=\"N\"><base-colors><color>#FF112233</color>"
                                    "<color>garbage</color></base-colors></color-set>"));
    EXPECT_EQ(texts(*nine), standardList());
    EXPECT_EQ(nine->name(), QStringLiteral("Business Blue"));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Replacing erroneously read base colors with the standard set")));
    EXPECT_TRUE(std::any_of(log->messages().cbegin(), log->messages().cend(), [](const QString &m) {
        return m.startsWith(QStringLiteral("Read 1 colors from the following element (instead of 10): "));
    }));

    auto named = load(QStringLiteral("<color-set name=\"Mine\">%1</color-set>").arg(colorsXML(9)));
    EXPECT_EQ(named->name(), QStringLiteral("Mine"));
    EXPECT_EQ(texts(*named), standardList());

    log->clear();
    // The first ten of the eleven are the standard texts, so the colours alone cannot tell a cut
    // list from a replaced one. The null name can: a replacement would have set Business Blue.
    auto eleven = load(QStringLiteral("<color-set>%1</color-set>").arg(colorsXML(11)));
    EXPECT_EQ(texts(*eleven), standardList());
    EXPECT_EQ(elementTexts(*eleven), standardList());
    EXPECT_TRUE(eleven->name().isNull());
    EXPECT_EQ(log->messages().count(QStringLiteral("Trying to add more than 10 colors to the color set!")), 1);
}

TEST_F(ColorSet, LookupRangesAndAlpha)
{
    auto set = standardSet();
    // Turns the outcome into a text: the name of the exception, or a marker when the lookup
    // succeeds, so that both can be compared in the same way.
    const auto raised = [&](int index, int variation) {
        try {
            set->colorAtIndex(index, variation, 1.0);
        } catch (const VLException &e) {
            return e.name();
        }
        return QStringLiteral("<nothing raised>");
    };
    EXPECT_EQ(raised(10, 0), QStringLiteral("Invalid VLThemeColorSet Index"));
    EXPECT_EQ(raised(-1, 0), QStringLiteral("Invalid VLThemeColorSet Index"));
    EXPECT_EQ(raised(0, 6), QStringLiteral("Invalid VLThemeColorSet Variation Index"));
    EXPECT_EQ(raised(9, 5), QStringLiteral("<nothing raised>"));
    EXPECT_EQ(set->calibratedColorAtIndex(9, 5, 1.0).hexString(), QStringLiteral("#FF18170C"));
    // The alpha passed in ends up in the result: 0.5 * 255 is 127.5, expected as 7F (127) and not
    // 80.
    EXPECT_EQ(set->calibratedColorAtIndex(4, 0, 0.5).hexString(), QStringLiteral("#7F3192D8"));
    // The table keeps the base colour's alpha.
    EXPECT_EQ(set->themedColorArray().at(4).at(0).alpha(), 1.0);
}

TEST_F(ColorSet, AutomaticPicksTheMostContrastingTextOrBackgroundColour)
{
    auto set = standardSet();
    EXPECT_EQ(set->mostContrastingCalibratedColorForColor(hex("#FFFFFFFF"))->hexString(), QStringLiteral("#FF000000"));
    EXPECT_EQ(set->mostContrastingCalibratedColorForColor(hex("#FF000000"))->hexString(), QStringLiteral("#FFFFFFFF"));
    EXPECT_EQ(set->mostContrastingColorForColor(QColor(Qt::white)), QColor(Qt::black));
    EXPECT_EQ(set->mostContrastingColorForPercievedBrightness(0.0), QColor(Qt::white));

    // Accents never take part: with dark text and background colours and
    // white accents, a black background gets the lightest variation of black.
    undo.disableUndoRegistration();
    auto dark = VLDColorSet::initWithDocument(&document);
    // Indexes 0 to 3 become black and the accents from 4 on white. If accents were considered, the
    // answer below would be #FFFFFFFF.
    for (int i = 0; i < 10; ++i)
        dark->addBaseColor(i < 4 ? hex("#FF000000") : hex("#FFFFFFFF"));
    undo.enableUndoRegistration();
    EXPECT_EQ(dark->mostContrastingCalibratedColorForColor(hex("#FF000000"))->hexString(), QStringLiteral("#FF7F7F7F"));
}

TEST_F(ColorSet, RemovingADuplicateTakesTheFirstInListAndElementAndUndoes)
{
    auto set = standardSet();
    undo.disableUndoRegistration();
    set->removeAllBaseColors();
    for (const char *text : {"#FF111111", "#FF222222", "#FF111111"})
        set->addBaseColor(hex(text));
    undo.enableUndoRegistration();

    // Two entries match. Taking the first leaves 222222, 111111; taking the last would leave
    // 111111, 222222, so the order tells which one went.
    set->removeBaseColor(hex("#FF111111"));
    vltest::processEvents();
    const QStringList after = {QStringLiteral("#FF222222"), QStringLiteral("#FF111111")};
    EXPECT_EQ(texts(*set), after);
    EXPECT_EQ(elementTexts(*set), after);

    set->removeBaseColor(hex("#FF999999")); // not in the set: nothing
    EXPECT_EQ(texts(*set), after);

    undo.undo();
    const QStringList before = {QStringLiteral("#FF111111"), QStringLiteral("#FF222222"), QStringLiteral("#FF111111")};
    EXPECT_EQ(texts(*set), before);
    EXPECT_EQ(elementTexts(*set), before);
}

// Undo takes out exactly what was inserted, wherever an equal colour stands.
TEST_F(ColorSet, UndoOfAnInsertionRemovesItByPosition)
{
    // Black stands at 0 and 2, and the loop inserts a third black at each position from 0 to 9,
    // the last being an append. Inserted at 3, the list starts black, white, black, black; an undo
    // that removed the first equal colour would leave white in front, which differs from this
    // list.
    const QStringList nine = {QStringLiteral("#FF000000"), QStringLiteral("#FFFFFFFF"), QStringLiteral("#FF000000"),
                              QStringLiteral("#FFD5D9F2"), QStringLiteral("#FF3192D8"), QStringLiteral("#FF6A80CC"),
                              QStringLiteral("#FF3FB8C1"), QStringLiteral("#FFE69940"), QStringLiteral("#FFDB5077")};
    for (int index = 0; index <= 9; ++index) {
        SCOPED_TRACE(index);
        undo.disableUndoRegistration();
        auto set = VLDColorSet::initWithDocument(&document);
        for (const QString &text : nine)
            set->addBaseColor(hex(qPrintable(text)));
        undo.enableUndoRegistration();

        set->insertObject(hex("#FF000000"), index);
        vltest::processEvents();
        QStringList inserted = nine;
        inserted.insert(index, QStringLiteral("#FF000000"));
        EXPECT_EQ(texts(*set), inserted);

        undo.undo();
        EXPECT_EQ(texts(*set), nine);
        EXPECT_EQ(elementTexts(*set), nine);
        undo.redo();
        EXPECT_EQ(texts(*set), inserted);
        EXPECT_EQ(elementTexts(*set), inserted);
        // Checks that lookups follow the redo as well. For an insertion at 0 or 1 entry 1 is now
        // black, while before the redo it was white.
        EXPECT_EQ(set->calibratedColorAtIndex(1, 0, 1.0).hexString(), inserted.at(1));
        // The undo manager is shared by all turns of the loop, so the steps of this turn's set
        // must not be left for the next one.
        undo.removeAllActions();
    }
}

TEST_F(ColorSet, UndoOfRemoveAllRestoresTheOrderAndTheTable)
{
    auto set = standardSet();
    const QString key = set->colorSetHash();
    set->removeAllBaseColors();
    vltest::processEvents();
    EXPECT_TRUE(texts(*set).isEmpty());
    // Asked for directly because elementTexts() cannot tell a missing base-colors child from an
    // empty one: removing all colours takes the child away too.
    EXPECT_FALSE(set->element()->firstElementForName(u"base-colors"));
    EXPECT_TRUE(set->themedColorArray().isEmpty());
    EXPECT_TRUE(set->colorSetHash().isEmpty());

    undo.undo();
    EXPECT_EQ(texts(*set), standardList());
    EXPECT_EQ(elementTexts(*set), standardList());
    EXPECT_EQ(set->themedColorArray().size(), 10);
    EXPECT_EQ(set->colorSetHash(), key);

    undo.redo();
    EXPECT_TRUE(texts(*set).isEmpty());
}

TEST_F(ColorSet, InsertionBeyondTenIsRefusedAndNameIsUndoable)
{
    auto set = standardSet();
    const QString refused = QStringLiteral("Trying to add more than 10 colors to the color set!");
    // A full set takes no colour at any position, nor an appended one.
    for (int index : {10, 0, 4, 9}) {
        SCOPED_TRACE(index);
        // Cleared in each turn so that the count of 1 below belongs to this insertion alone.
        log->clear();
        set->insertObject(hex("#FF123456"), index);
        EXPECT_EQ(texts(*set), standardList());
        EXPECT_EQ(elementTexts(*set), standardList());
        EXPECT_EQ(set->themedColorArray().size(), 10);
        EXPECT_EQ(count(refused), 1);
    }
    set->addBaseColor(hex("#FF123456"));
    EXPECT_EQ(texts(*set), standardList());
    // Neither the five refused colours nor the set-up has left an undo step.
    EXPECT_FALSE(undo.canUndo());

    // Below ten the index alone decides.
    set->removeBaseColor(hex("#FFF6EC96"));
    vltest::processEvents();
    // With nine colours the valid positions are 0 to 9, 9 being an append. Position 10 lies past
    // the end, so nothing is inserted although there is room for one more.
    set->insertObject(hex("#FF123456"), 10);
    EXPECT_EQ(texts(*set).size(), 9);
    set->insertObject(hex("#FF123456"), 0);
    EXPECT_EQ(texts(*set).first(), QStringLiteral("#FF123456"));
    EXPECT_EQ(texts(*set).size(), 10);
    vltest::processEvents();
    // The first undo takes #FF123456 out of position 0, the second puts #FFF6EC96 back at the end.
    // The ignored insertion at 10 needs no undo of its own.
    undo.undo();
    undo.undo();
    EXPECT_EQ(texts(*set), standardList());

    set->setName(QStringLiteral("Sea"));
    vltest::processEvents();
    EXPECT_EQ(set->element()->attributeForName(u"name"), QStringLiteral("Sea"));
    undo.undo();
    // Undo goes back to no name at all, not to an empty one, and the attribute disappears with it.
    EXPECT_TRUE(set->name().isNull());
    EXPECT_FALSE(set->element()->hasAttributeForName(u"name"));
}

TEST_F(ColorSet, ComparisonByIdentifierOrByNameAndColours)
{
    // The two sets have equal colours but different identifiers. With `true` as second argument,
    // name and colours are compared instead, and two unnamed sets do not match even though their
    // colours do.
    auto a = standardSet();
    auto b = standardSet();
    EXPECT_FALSE(a->isEqualToColorSet(b.get())); // unnamed: only by identifier
    EXPECT_FALSE(a->isEqualToColorSet(b.get(), true));
    a->setName(QStringLiteral("Blue"));
    b->setName(QStringLiteral("Blue"));
    EXPECT_TRUE(a->isEqualToColorSet(b.get(), true));
    EXPECT_TRUE(a->isEqual(b.get()));
    b->removeBaseColor(hex("#FFF6EC96"));
    EXPECT_FALSE(a->isEqualToColorSet(b.get(), true));

    // The reverse case: the identifier is that of `a`, but the name is Other and not Blue, so the
    // comparison by name and colours fails.
    auto same = load(QStringLiteral("<color-set id=\"%1\" name=\"Other\"/>").arg(a->vlObjectId()));
    EXPECT_TRUE(a->isEqualToColorSet(same.get())); // same identifier, other colours
    EXPECT_FALSE(a->isEqualToColorSet(same.get(), true));
    EXPECT_FALSE(a->isEqualToColorSet(nullptr));
}

TEST_F(ColorSet, PreviewImageAndDescription)
{
    auto set = standardSet();
    const QImage image = set->colorSetImage();
    EXPECT_EQ(image.size(), QSize(152, 17));
    // The swatches are 15 pixels apart after a margin of 2, which gives the width 2 + 10 * 15 =
    // 152. The swatch of index 4 starts at x = 62, and x = 68 lies well inside it.
    EXPECT_EQ(QColor(image.pixel(2 + 15 * 4 + 6, 8)).name(), QStringLiteral("#3192d8"));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_TRUE(set->description().contains(QStringLiteral("Base colors: #FF000000 #FFFFFFFF ")));
}
