/*
 * Checks how a theme record loads from XML, saves, compares, copies and undoes, and which of its
 * styles apply to a given node. XML text is loaded into the fixture's document, changed through
 * setters, and judged by its saved text, by the identity of the styles or by captured log
 * messages. The second half builds one fixed tree of styles, grows nodes around the central topic,
 * and compares the style lists the theme returns for them. Those lists are cached, so the last
 * tests change the map or empty the cache, once while another thread reads.
 */
#include "model/MapDocumentFixture.h"

#include "foundation/VLXML.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"

#include "SubRecordTestHelpers.h"

#include <atomic>
#include <thread>

using subrecordtest::raisedExceptionName;

namespace {
// Whole saved forms as text that a failure prints readably.
std::string themeXml(const VLDataObject::ElementPtr &element)
{
    return subrecordtest::xmlText(element).toStdString();
}
} // namespace

namespace {

using NodePtr = VLDTopicNode::NodePtr;
using StylePtr = VLDTheme::StylePtr;

// A theme as a theme file or style sheet holds it, every slot filled.
const char *const FullTheme =
    R"(<theme id="T-1" name="Night">)"
    R"(<notes-text-style font-size="11"/>)"
    R"(<background-style draws-fill="True"/>)"
    R"(<callout-style opacity="0.9"/>)"
    R"(<color-set id="CS" name="Dark"/>)"
    R"(<floating-topic-style opacity="0.8"><fill-style/></floating-topic-style>)"
    R"(<font-set id="FS" name="Fonts"/>)"
    R"(<link-line-style stroke-width="2"/>)"
    R"(<root-topic-style text-vertical-position="Top"><children-default-style opacity="0.5"/></root-topic-style>)"
    R"(<boundary-style-1 opacity="0.3"/>)"
    R"(<boundary-style-2/>)"
    R"(</theme>)";

// All records made through these helpers belong to the document of the base fixture, which also
// supplies the undo manager, the captured messages and the central topic that the tests use.
struct Theme : modeltest::MapDocumentFixture
{
    static std::shared_ptr<VLXMLElement> parse(const QString &xml) { return VLXMLElement::initWithXMLString(xml); }

    std::shared_ptr<VLDTheme> load(const QString &xml) { return VLDTheme::initWithElement(parse(xml), &document); }
    // The opacity does two jobs: it makes the style non-empty, since an empty one is treated as
    // absent by the hierarchy and the dictionary form, and its value tells styles apart in saved
    // XML.
    StylePtr style(double opacity)
    {
        const StylePtr style = VLDTopicNodeStyle::initWithDocument(&document);
        style->setOpacity(opacity);
        return style;
    }
    NodePtr add(const NodePtr &parent, int type = VLDTopicNode::TopicType)
    {
        const NodePtr node = parent->createChildOfType(type, QStringLiteral("t"));
        // Lets work queued by the insertion finish before the caller looks at the theme; the cache
        // test counts entries directly after an add.
        vltest::processEvents();
        return node;
    }
    // Searches everything captured since the last clear, so a test clears first when an earlier
    // message could contain the same part.
    bool warned(const QString &part) const { return memory->messages().join(u'\n').contains(part); }
};

TEST_F(Theme, LoadsEverySlotAndSavesAgainUnchanged)
{
    const auto theme = load(QString::fromLatin1(FullTheme));
    EXPECT_EQ(theme->vlObjectId(), QStringLiteral("T-1"));
    EXPECT_EQ(theme->name(), QStringLiteral("Night"));
    // Stops the test here if the dictionary is missing, because the next check dereferences it.
    ASSERT_TRUE(theme->notesTextStyleDictionary());
    EXPECT_EQ(theme->notesTextStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("11"));
    EXPECT_TRUE(theme->backgroundStyle() && theme->calloutStyle() && theme->colorSet() && theme->floatingTopicStyle()
                && theme->fontSet() && theme->linkLineStyle() && theme->rootTopicStyle() && theme->boundaryStyle1()
                && theme->boundaryStyle2());
    // The mark that a style belongs to a theme is set while loading. It matters for the next
    // check: the source holds a bare fill-style element, and the record for it must still exist.
    EXPECT_TRUE(theme->rootTopicStyle()->themeStyle());
    EXPECT_TRUE(theme->floatingTopicStyle()->fillStyle()) << "theme styles keep empty sub-records";
    // Sub-records must lead back to the very theme that holds them, so the pointers are compared,
    // not the contents.
    EXPECT_EQ(theme->linkLineStyle()->theme().get(), theme.get());
    EXPECT_EQ(theme->backgroundStyle()->theme().get(), theme.get());
    // What a theme saves loads and saves again unchanged.
    const QString saved = subrecordtest::xmlText(theme->element());
    // The yardstick is the first save and not the hand-written source, whose order and spelling
    // may differ from what a theme writes.
    EXPECT_EQ(themeXml(load(saved)->element()), saved.toStdString());
}

TEST_F(Theme, PartialThemeAndMissingIdentifier)
{
    const auto theme =
        load(QStringLiteral(R"(<theme name="Two"><root-topic-style/><color-set id="C" name="c"/></theme>)"));
    EXPECT_TRUE(theme->rootTopicStyle() && theme->colorSet());
    EXPECT_FALSE(theme->calloutStyle() || theme->backgroundStyle() || theme->fontSet() || theme->linkLineStyle());
    // The element has no id attribute, so the identifier given at creation must survive loading
    // and also be the one that is saved.
    EXPECT_FALSE(theme->vlObjectId().isEmpty()) << "keeps the identifier it was made with";
    EXPECT_EQ(theme->element()->attributeForName(u"id"), theme->vlObjectId());

    // Bad input: no children at all, or children of unknown names.
    memory->clear();
    const auto empty = load(QStringLiteral(R"(<theme id="E" name="Empty"/>)"));
    EXPECT_FALSE(empty->rootTopicStyle());
    EXPECT_TRUE(warned(QStringLiteral("has no styles")));
    // An unknown child costs only a warning that names it; the known callout style after it is
    // still loaded.
    const auto odd = load(QStringLiteral(R"(<theme id="O"><glitter-style/><callout-style/></theme>)"));
    EXPECT_TRUE(odd->calloutStyle());
    EXPECT_TRUE(warned(QStringLiteral("glitter-style")));
}

// Slot changes are undoable and give back the same XML; setting the record
// already there does nothing.
TEST_F(Theme, SlotSettersUndoToTheSameXML)
{
    const auto theme = VLDTheme::initWithElement(parse(QString::fromLatin1(FullTheme)), &document);
    // Loading may itself leave queued work and undo actions. Both are dealt with first, so that
    // every later undo can only concern a change made below.
    vltest::processEvents();
    undo.removeAllActions();
    const std::string before = themeXml(theme->element());

    const int count = undo.undoCount();
    // Passing the record that is already in the slot must not register an undo action, hence the
    // unchanged count.
    theme->setRootTopicStyle(theme->rootTopicStyle());
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), count);

    // Each change starts from the state the previous undo gave back, so one saved text serves as
    // the reference for all of them. The lambdas ask the theme for its styles when they run, so
    // they never hold a record that an earlier undo replaced. The last two change a style inside
    // the theme rather than a slot.
    const std::function<void()> changes[] = {
        [&] { theme->setRootTopicStyle(style(0.2)); },
        [&] { theme->setCalloutStyle(nullptr); },
        [&] { theme->setColorSet(nullptr); },
        [&] { theme->setLinkLineStyle(VLDLineStyle::initWithDocument(&document)); },
        [&] { theme->setNotesTextStyleDictionary(std::nullopt); },
        [&] { theme->setName(QStringLiteral("Day")); },
        [&] { theme->rootTopicStyle()->setOpacity(0.1); },
        [&] { theme->rootTopicStyle()->childrenDefaultStyle()->setTextVerticalPosition(QStringLiteral("Bottom")); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        // Pending events are handled before the undo, so that the change is complete and a single
        // undo() has to reverse all of it.
        vltest::processEvents();
        // Without this check a setter that did nothing would pass, as the text after undo would
        // trivially equal the one before.
        EXPECT_NE(themeXml(theme->element()), before) << i;
        undo.undo();
        EXPECT_EQ(themeXml(theme->element()), before) << i;
    }
    // In the source the root style stands before the two boundary styles, so finding it at the end
    // shows that a replacement is appended and does not take the old position.
    theme->setRootTopicStyle(style(0.2));
    vltest::processEvents();
    EXPECT_EQ(theme->element()->childElements().back()->name(), QStringLiteral("root-topic-style"))
        << "a new record's element comes last";
}

TEST_F(Theme, Equality)
{
    const auto one = load(QString::fromLatin1(FullTheme));
    // equalIgnoringId is the answer expected when identifiers are ignored. Boundary styles take no
    // part in equality, so removing one and replacing the other still gives true, while a missing
    // background, another name, another root style or missing notes style gives false.
    const struct
    {
        const char *what;
        std::function<void(VLDTheme &)> change;
        bool equalIgnoringId;
    } cases[] = {
        {"another identifier only", [](VLDTheme &t) { t.setVlObjectId(QStringLiteral("T-2")); }, true},
        {"other boundary styles",
         [&](VLDTheme &t) {
             // Changing the identifier here as well makes the second comparison, the one by
             // identifier, expect a difference for this row too.
             t.setVlObjectId(QStringLiteral("T-2"));
             t.setBoundaryStyle1(nullptr);
             t.setBoundaryStyle2(style(0.1));
         },
         true},
        {"no background", [](VLDTheme &t) { t.setBackgroundStyle(nullptr); }, false},
        {"another name", [](VLDTheme &t) { t.setName(QStringLiteral("Other")); }, false},
        {"another root style", [&](VLDTheme &t) { t.setRootTopicStyle(style(0.2)); }, false},
        {"no notes style", [](VLDTheme &t) { t.setNotesTextStyleDictionary(std::nullopt); }, false},
    };
    for (const auto &c : cases) {
        // A fresh copy for each row keeps the changes of one row out of the next.
        const auto other = load(QString::fromLatin1(FullTheme));
        c.change(*other);
        EXPECT_EQ(one->isEqualToTheme(other.get(), true), c.equalIgnoringId) << c.what;
        // With identifiers taken into account nothing else counts: the rows that set T-2 expect
        // false, and the rows that keep T-1 expect true although their contents differ.
        EXPECT_EQ(one->isEqualToTheme(other.get(), false), other->vlObjectId() == one->vlObjectId()) << c.what;
    }
    const auto sameId = load(QStringLiteral(R"(<theme id="T-1" name="Different"/>)"));
    EXPECT_TRUE(one->isEqualToTheme(sameId.get())) << "without ignoreId only the identifiers count";
}

TEST_F(Theme, DictionaryFormCopiesIntoAnotherDocument)
{
    const auto theme = load(QString::fromLatin1(FullTheme));
    const QVariantMap form = theme->dictionaryRepresentation();
    // The dictionary carries the identifier under its own key, from which the copy below takes it
    // over.
    EXPECT_EQ(form.value(QStringLiteral("originalObjectId")).toString(), QStringLiteral("T-1"));
    EXPECT_TRUE(form.contains(QStringLiteral("rootTopicStyle")));
    EXPECT_FALSE(form.contains(QStringLiteral("boundaryStyle2"))) << "an empty style has no form";

    // The copy lives in a second document, so nothing it needs may depend on the records of the
    // first one.
    VLPersistentDocument other;
    const auto copy = VLDTheme::initWithDocument(&other);
    copy->populateFromDictionary(form, false, &other);
    EXPECT_EQ(copy->vlObjectId(), QStringLiteral("T-1"));
    // Identifiers are ignored on purpose. Both are T-1, so a comparison by identifier would
    // succeed without looking at the contents. The second boundary style, lost because it was
    // empty, does not disturb the result.
    EXPECT_TRUE(copy->isEqualToTheme(theme.get(), true));
    EXPECT_TRUE(copy->rootTopicStyle()->themeStyle());
    EXPECT_DOUBLE_EQ(copy->rootTopicStyle()->childrenDefaultStyle()->opacity().toDouble(), 0.5);
}

TEST_F(Theme, BackgroundKeyPathsOnly)
{
    // The theme has a background style and both key paths start with it, so the exception can only
    // come from the last part of the path.
    const auto theme = load(QString::fromLatin1(FullTheme));
    EXPECT_EQ(raisedExceptionName([&] {
                  theme->getInheritedStylePropertyForKeyPath(QStringLiteral("backgroundStyle.solidFillColor"));
              }),
              QStringLiteral("UnknownKeyException"));
    EXPECT_NO_THROW(theme->getInheritedStylePropertyForKeyPath(QStringLiteral("backgroundStyle.fillMode")));
}

// A theme without a usable colour set resolves against the default theme's,
// with a warning, never failing.
TEST_F(Theme, MissingColorSetFallsBackToTheDefaultTheme)
{
    const auto theme = load(QStringLiteral(R"(<theme id="X" name="Bare"><root-topic-style/></theme>)"));
    root->addTheme(theme);
    const auto fallback = root->sharedTheme(VLDefaultThemeId);
    ASSERT_TRUE(fallback && fallback->colorSet());
    // Forgets whatever making and adding the themes logged, so that the count below covers only
    // the two lookups.
    memory->clear();
    EXPECT_EQ(theme->derivedColorSet(), fallback->colorSet());
    // Asking a second time must give the same set without a second warning; the count of one below
    // depends on it.
    EXPECT_EQ(theme->derivedColorSet(), fallback->colorSet());
    EXPECT_EQ(memory->messages().filter(QStringLiteral("no usable colour set")).size(), 1);
    EXPECT_EQ(fallback->derivedColorSet(), fallback->colorSet());
}

// --- Style hierarchy ------------------------------------------------------------------------------------

// Root style R with levels L1 and L2, L1 with callout K1, K1 with a
// children-default KD; floating style F with children-default FD.
struct ThemeHierarchy : Theme
{
    std::shared_ptr<VLDTheme> theme;
    // The theme's own callout style is kept in callout; the other seven hang in the tree described
    // above. Tests compare these pointers, so a result must contain the same records and not equal
    // copies.
    StylePtr callout, R, L1, L2, K1, KD, F, FD;

    void SetUp() override
    {
        // The base has to be set up first, because each style and the theme are made for its
        // document.
        Theme::SetUp();
        theme = VLDTheme::initWithDocument(&document);
        callout = style(0.01);
        R = style(0.1);
        L1 = style(0.2);
        L2 = style(0.3);
        K1 = style(0.4);
        KD = style(0.5);
        F = style(0.6);
        FD = style(0.7);
        theme->setCalloutStyle(callout);
        theme->setRootTopicStyle(R);
        R->setChildrenDefaultStyle(L1);
        L1->setChildrenDefaultStyle(L2);
        L1->setCalloutStyle(K1);
        K1->setChildrenDefaultStyle(KD);
        theme->setFloatingTopicStyle(F);
        F->setChildrenDefaultStyle(FD);
        // Started once the whole style tree is in place. The cache tests rely on the theme
        // noticing when nodes gain children.
        theme->startObserving();
    }
    VLDTheme::StyleList hierarchy(const NodePtr &node) { return theme->getThemeStyleHierarchyForTopicNode(node.get()); }
};

TEST_F(ThemeHierarchy, TableOfPlaces)
{
    const NodePtr level1 = add(central);
    const NodePtr level2 = add(level1);
    // The inner call makes level 3 and the outer one level 4, two levels deeper than any style in
    // the theme.
    const NodePtr level4 = add(add(level2));
    const NodePtr calloutOn1 = add(level1, VLDTopicNode::CalloutType);
    const NodePtr calloutOn2 = add(level2, VLDTopicNode::CalloutType);
    const NodePtr shapeOn2 = add(level2, VLDTopicNode::ShapeType);
    const NodePtr insideCallout = add(calloutOn2);
    const NodePtr calloutOnCentral = add(central, VLDTopicNode::CalloutType);
    const NodePtr floating = add(central, VLDTopicNode::FloatingTopicType);
    const NodePtr underFloating = add(floating);
    const NodePtr boundary = add(level1, VLDTopicNode::BoundaryType);

    // Lists run from the general style to the most specific one. Level 4 gets the same three as
    // level 2, since no deeper level style exists. A callout starts with the theme's callout style
    // and adds K1, taken from L1 even on level 2, where L2 has no callout of its own. On the
    // central topic R has none either, so the theme's style appears twice. A topic under a
    // floating topic gets R and FD, but not F.
    const struct
    {
        const char *place;
        NodePtr node;
        VLDTheme::StyleList expected;
    } cases[] = {
        {"central topic", central, {R}},
        {"level 2", level2, {R, L1, L2}},
        {"level 4", level4, {R, L1, L2}},
        {"callout on level 1", calloutOn1, {callout, K1}},
        {"callout on level 2", calloutOn2, {callout, K1}},
        {"shape on level 2", shapeOn2, {callout, K1}},
        {"topic inside that callout", insideCallout, {R, L1, L2, KD}},
        {"callout on the central topic", calloutOnCentral, {callout, callout}},
        {"floating topic", floating, {F}},
        {"topic under a floating topic", underFloating, {R, FD}},
        {"boundary", boundary, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hierarchy(c.node), c.expected) << c.place;
}

TEST_F(ThemeHierarchy, EmptyLevelsAndMissingStyles)
{
    const NodePtr level1 = add(central);
    const NodePtr floating = add(central, VLDTopicNode::FloatingTopicType);
    const NodePtr underFloating = add(floating);
    // Replaces L1 altogether, so L2 behind it can no longer be reached either.
    R->setChildrenDefaultStyle(VLDTopicNodeStyle::initWithDocument(&document));
    theme->setFloatingTopicStyle(nullptr);
    // Empties the cache by hand, so the checks do not depend on whether changing a style does so.
    theme->invalidateThemeStyleHierarchy();
    EXPECT_EQ(hierarchy(level1), VLDTheme::StyleList{R}) << "an empty level style counts as none";
    EXPECT_TRUE(hierarchy(floating).isEmpty());
    // FD was reachable only through the floating style that was removed, which leaves R alone.
    EXPECT_EQ(hierarchy(underFloating), VLDTheme::StyleList{R});
}

TEST_F(ThemeHierarchy, MatchSkipsLinesAndStopsAtTheGroup)
{
    // This topic's list is R, L1, L2, and the search for a key tries the most specific style
    // first.
    const NodePtr level2 = add(add(central));
    const QString key = QStringLiteral("fillStyle.solidFillColor");
    // None of the styles has a fill record yet, so there is nothing to match.
    EXPECT_EQ(theme->getThemeStyleMatchForTopicNode(level2.get(), key), nullptr);
    // A null colour attaches a fill record without a colour, which separates having the record
    // from having the value.
    const auto fill = [&](const StylePtr &s, const char *color) {
        auto record = VLDFillStyle::initWithDocument(&document);
        if (color)
            record->setSolidFillColorValue(QString::fromLatin1(color));
        s->setFillStyle(record);
    };
    fill(L1, "#FF112233");
    EXPECT_EQ(theme->getThemeStyleMatchForTopicNode(level2.get(), key), L1);
    // L2 now holds a fill record but no colour, while L1 still has one. The record alone decides,
    // so the search stops at L2.
    fill(L2, nullptr);
    EXPECT_EQ(theme->getThemeStyleMatchForTopicNode(level2.get(), key), L2)
        << "a fill record without the colour is still the match";
    auto line = VLDShapeStyle::initWithDocument(&document);
    line->setShapeType(QStringLiteral("Line"));
    L2->setShapeStyle(line);
    EXPECT_EQ(theme->getThemeStyleMatchForTopicNode(level2.get(), key), L1) << "a line shape gives no fill";
    // The line shape rules L2 out for the fill key only; its opacity of 0.3 is still found.
    EXPECT_EQ(theme->getThemeStyleMatchForTopicNode(level2.get(), QStringLiteral("opacity")), L2);
    EXPECT_EQ(theme->getThemeStyleMatchForTopicNode(level2.get(), QStringLiteral("textVerticalPosition")), nullptr);
}

TEST_F(ThemeHierarchy, ExactStructuralMatch)
{
    const NodePtr level1 = add(central);
    // Two levels below level 1, where the hierarchy still lists R, L1 and L2 but no style is made
    // for exactly this depth. The exact match must therefore be null and not the nearest style.
    const NodePtr level3 = add(add(level1));
    const NodePtr boundary = add(level1, VLDTopicNode::BoundaryType);
    const NodePtr calloutOn1 = add(level1, VLDTopicNode::CalloutType);
    EXPECT_EQ(theme->exactStructuralMatchForNode(central.get()), R);
    EXPECT_EQ(theme->exactStructuralMatchForNode(level1.get()), L1);
    EXPECT_EQ(theme->exactStructuralMatchForNode(level3.get()), nullptr);
    EXPECT_EQ(theme->exactStructuralMatchForNode(boundary.get()), nullptr);
    EXPECT_EQ(theme->exactStructuralMatchForNode(calloutOn1.get()), K1);
    EXPECT_EQ(theme->exactStructuralMatchForNode(add(calloutOn1).get()), L1)
        << "a topic inside a callout is walked as a level-1 topic";
}

// Any change of children empties the cache; the next request computes the
// same hierarchy again.
TEST_F(ThemeHierarchy, ChildrenChangesEmptyTheCache)
{
    const NodePtr level2 = add(add(central));
    const auto first = hierarchy(level2);
    EXPECT_EQ(theme->cachedThemeStyleHierarchyCount(), 1);
    // The new topic does not alter the list for level2, yet the whole cache goes, not just the
    // entries near the change.
    add(central);
    EXPECT_EQ(theme->cachedThemeStyleHierarchyCount(), 0);
    EXPECT_EQ(hierarchy(level2), first);
}

// Topics with equal hierarchies share one list (a large map holds one per
// topic); a different hierarchy keeps its own, and a hierarchy worked out
// again after an invalidation is still right.
TEST_F(ThemeHierarchy, EqualHierarchiesShareOneList)
{
    const NodePtr level1 = add(central);
    const NodePtr a = add(level1);
    const NodePtr b = add(level1);
    const NodePtr callout = add(level1, VLDTopicNode::CalloutType);
    // Both lists are kept in variables, so their storage stays alive and an equal address really
    // means shared storage.
    const auto first = hierarchy(a);
    const auto second = hierarchy(b);
    EXPECT_EQ(first, second);
    // Equal contents would also hold for two separate lists; only the address of the data proves
    // that one list is shared.
    EXPECT_EQ(first.constData(), second.constData());
    const auto other = hierarchy(callout);
    EXPECT_NE(other, first);
    EXPECT_NE(other.constData(), first.constData());
    EXPECT_NE(hierarchy(level1).constData(), first.constData());
    add(central);
    // After the invalidation only the contents are compared, since the lists may be stored at a
    // new address.
    EXPECT_EQ(hierarchy(b), second);
    EXPECT_EQ(hierarchy(callout), other);
}

// Layout runs off the main thread: hierarchy requests there meet the
// invalidations of the main thread under the theme's lock.
TEST_F(ThemeHierarchy, ReadFromAWorkerThreadWhileInvalidated)
{
    // Node i hangs under node i / 3, which gives a tree with up to three children each: the first
    // three lie under the central topic, the next three under the first of those. All are plain
    // topics below the central one, so every list must start with R. The tree is complete before
    // the thread starts and is not changed while it runs.
    QList<NodePtr> nodes{central};
    for (int i = 0; i < 30; ++i)
        nodes.append(add(nodes.at(i / 3)));
    std::atomic<bool> stop{false};
    // The worker only counts bad results; the check itself is made on the main thread after the
    // join.
    std::atomic<int> wrong{0};
    std::thread worker([&] {
        while (!stop) {
            for (const NodePtr &node : nodes) {
                const auto list = theme->getThemeStyleHierarchyForTopicNode(node.get());
                if (list.isEmpty() || list.first() != R)
                    ++wrong;
            }
        }
    });
    for (int i = 0; i < 2000; ++i)
        theme->invalidateThemeStyleHierarchy();
    // The worker uses locals of this test by reference, so it must be stopped and joined before
    // they go out of scope.
    stop = true;
    worker.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
