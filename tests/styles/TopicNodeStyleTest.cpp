/*
 * Exercises VLDTopicNodeStyle both as a detached record and as the view record of a topic: class
 * defaults, writing to the style XML, loading, equality, dictionary copies, text styles handed to
 * children, and thumbnail refreshes. The fixture supplies the document, the map with its central
 * topic, the undo manager and the captured messages. Values go in through setters, and the results
 * are read back through getters, from the serialized element or from the undo count. Whole
 * elements are compared as text, so a moved child or a reordered attribute fails as surely as a
 * wrong value.
 */
#include "model/MapDocumentFixture.h"

#include "foundation/VLXML.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedFont.h"

#include "SubRecordTestHelpers.h"

using subrecordtest::raisedExceptionName;

namespace {
// Whole saved forms as text that a failure prints readably.
std::string styleXml(const VLDataObject::ElementPtr &element)
{
    return subrecordtest::xmlText(element).toStdString();
}
} // namespace

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// GoogleTest builds a new instance of this struct for each test, so topics, styles and undo steps
// made in one test do not reach the next.
struct TopicNodeStyle : modeltest::MapDocumentFixture
{
    static std::shared_ptr<VLXMLElement> parse(const QString &xml) { return VLXMLElement::initWithXMLString(xml); }

    // Processing events after the creation runs the work it queued, so the next change starts from
    // a settled document.
    NodePtr add(const NodePtr &parent)
    {
        const NodePtr node = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("t"));
        vltest::processEvents();
        return node;
    }
    // A record tied to the document but to no topic, for checks that need values without a place
    // in the tree.
    std::shared_ptr<VLDTopicNodeStyle> plain() { return VLDTopicNodeStyle::initWithDocument(&document); }
};

// Defaults are looked up by key without a record. A key can yield a value, an empty value (a null
// variant for calloutStyle, an empty map for the text style) or an exception; fillStyle is a real
// sub-record and still has no default.
TEST_F(TopicNodeStyle, ClassDefaults)
{
    EXPECT_DOUBLE_EQ(VLDTopicNodeStyle::defaultValueForKey(QStringLiteral("opacity")).toDouble(), 1.0);
    EXPECT_EQ(VLDTopicNodeStyle::defaultValueForKey(QStringLiteral("textVerticalPosition")).toString(),
              QStringLiteral("Center"));
    EXPECT_TRUE(VLDTopicNodeStyle::defaultValueForKey(QStringLiteral("calloutStyle")).isNull());
    EXPECT_TRUE(VLDTopicNodeStyle::defaultValueForKey(QStringLiteral("textStyleDictionary")).toMap().isEmpty());
    // Caught by hand because the reason is checked as well as the name. ADD_FAILURE makes the test
    // fail if the call simply returns.
    try {
        VLDTopicNodeStyle::defaultValueForKey(QStringLiteral("fillStyle"));
        ADD_FAILURE() << "no exception";
    } catch (const VLException &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("Unknown key exception"));
        EXPECT_EQ(exception.reason(),
                  QStringLiteral("defaultValueForKey: request for default value for key: fillStyle"));
    }
}

// The own values are written into the style element at once, and undo gives
// back the element exactly, attribute order and text-style place included.
TEST_F(TopicNodeStyle, OwnValuesWriteAndUndoToTheSameXML)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    view->setTextVerticalPosition(QStringLiteral("Top"));
    view->setOpacity(0.5);
    vltest::processEvents();
    // The element is fetched once and kept, so the checks below also require setters and undo to
    // edit it in place. Had a setter swapped in a new element, this pointer would show the old
    // text and the EXPECT_NE in the loop would fail.
    const auto style = view->styleElement();
    EXPECT_EQ(style->attributeForName(u"opacity"), QStringLiteral("0.5"));
    EXPECT_EQ(style->attributeForName(u"text-vertical-position"), QStringLiteral("Top"));

    // Entries whose key starts with "VLAttribute:" are saved under the rest of the key, so the
    // number 14 becomes font-size="14". The third entry has no prefix and must not appear in the
    // XML.
    QVariantMap text{{QStringLiteral("VLAttribute:font-color"), QStringLiteral("C4V0AFF")},
                     {QStringLiteral("VLAttribute:font-size"), 14},
                     {QStringLiteral("NotPrefixed"), QStringLiteral("x")}};
    view->setTextStyleDictionary(text);
    vltest::processEvents();
    const auto textStyle = VLXML::elementForName(style, QStringLiteral("text-style"));
    ASSERT_TRUE(textStyle);
    EXPECT_EQ(textStyle->attributeForName(u"font-size"), QStringLiteral("14"));
    EXPECT_FALSE(textStyle->hasAttributeForName(u"NotPrefixed"));

    // The starting point of every step below: opacity 0.5, position Top and a text style with
    // colour and size.
    const std::string before = styleXml(style);
    // Replacing the text style with an empty map and removing it with nullopt are separate steps,
    // because an empty dictionary and a missing one are different states.
    struct Step
    {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"opacity cleared", [&] { view->setOpacity(QVariant()); }},
        {"opacity changed", [&] { view->setOpacity(0.25); }},
        {"position cleared by an empty text", [&] { view->setTextVerticalPosition(QString()); }},
        {"text style replaced", [&] { view->setTextStyleDictionary(QVariantMap{}); }},
        {"text style removed", [&] { view->setTextStyleDictionary(std::nullopt); }},
    };
    // Each step must end where it began, since the next one compares against the same text. For
    // "opacity changed" the value goes 0.5, 0.25, 0.5 by undo, 0.25 by redo and 0.5 by the second
    // undo; that last undo shows that a redo can itself be undone.
    for (const Step &step : steps) {
        step.change();
        vltest::processEvents();
        EXPECT_NE(styleXml(style), before) << step.what;
        undo.undo();
        EXPECT_EQ(styleXml(style), before) << step.what;
        undo.redo();
        undo.undo();
        EXPECT_EQ(styleXml(style), before) << step.what << " (after redo)";
    }
    EXPECT_EQ(view->opacity().toDouble(), 0.5);
    // The restored dictionary still holds the number 14, not the text "14" that the XML attribute
    // carries.
    EXPECT_EQ(view->textStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")), QVariant(14));

    // The same value again is still a step of its own.
    const int count = undo.undoCount();
    view->setOpacity(0.5);
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), count + 1);

    // A wrong word changes nothing.
    EXPECT_EQ(raisedExceptionName([&] { view->setTextVerticalPosition(QStringLiteral("Middle")); }),
              QStringLiteral("InvalidTextVerticalPosition"));
    EXPECT_EQ(view->textVerticalPosition(), QStringLiteral("Top"));
    EXPECT_EQ(styleXml(style), before);
}

// Loading reads the element as it stands; a plain record drops empty
// sub-records, a theme style keeps them; unknown elements are reported.
TEST_F(TopicNodeStyle, Loading)
{
    // One string carries a case for each loading rule: two plain attributes, an empty fill, a
    // shape with content, a text style with a nested font, and an element name the loader does not
    // know.
    const QString xml =
        QStringLiteral("<root-topic-style opacity=\"0.75\" text-vertical-position=\"Bottom\">"
                       "<fill-style/><shape-style><topic-shape-style type=\"RoundedRectangle\"/></shape-style>"
                       "<text-style font-size=\"12\"><font name=\"Topic1\"/></text-style>"
                       "<sparkle-style/></root-topic-style>");
    const auto loaded = VLDTopicNodeStyle::initWithElement(parse(xml), &document);
    EXPECT_DOUBLE_EQ(loaded->opacity().toDouble(), 0.75);
    EXPECT_EQ(loaded->textVerticalPosition(), QStringLiteral("Bottom"));
    ASSERT_TRUE(loaded->textStyleDictionary());
    // A size read from an attribute comes back as text, hence the comparison as a string.
    EXPECT_EQ(loaded->textStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("12"));
    // The nested font element becomes an entry of the same dictionary, under a key of its own.
    EXPECT_TRUE(loaded->textStyleDictionary()->contains(QStringLiteral("VLAttribute:NSFont(Themed)")));
    EXPECT_FALSE(loaded->fillStyle()) << "an empty fill of a plain record is dropped";
    EXPECT_TRUE(loaded->shapeStyle());
    EXPECT_TRUE(memory->messages().join(u'\n').contains(QStringLiteral("sparkle-style")));

    // The third argument makes this a theme style. The text is parsed again, so the first load
    // cannot have altered what is read here.
    const auto theme = VLDTopicNodeStyle::initWithElement(parse(xml), &document, true);
    EXPECT_TRUE(theme->themeStyle());
    EXPECT_TRUE(theme->fillStyle()) << "a theme style keeps its empty fill";
    // The round trip starts from the saved form rather than from the handwritten text, so the
    // check is only that a second load and save leave a saved element as it is.
    const QString saved = subrecordtest::xmlText(theme->element());
    EXPECT_EQ(styleXml(VLDTopicNodeStyle::initWithElement(parse(saved), &document, true)->element()),
              saved.toStdString())
        << "loading does not rewrite a saved element";

    // A position that is no word of the three is not taken, and the file's
    // text stays.
    const auto odd = VLDTopicNodeStyle::initWithElement(
        parse(QStringLiteral("<s text-vertical-position=\"Middle\" opacity=\"x\"/>")), &document);
    // The opacity "x" is no number and reads as null, not as 0, so it cannot be taken for a
    // transparent topic.
    EXPECT_TRUE(odd->textVerticalPosition().isEmpty());
    EXPECT_TRUE(odd->opacity().isNull());
    EXPECT_EQ(odd->element()->attributeForName(u"text-vertical-position"), QStringLiteral("Middle"));
}

// Each case takes two equal records, changes one and compares both ways round, so a comparison
// that looks only at the fields of its own side is caught. An empty effect record counts the same
// as none, whereas an empty text style differs from a missing one.
TEST_F(TopicNodeStyle, Equality)
{
    // Builds a new record on each call, so the change of one case cannot leak into the next.
    const auto base = [&] {
        auto style = plain();
        style->setOpacity(0.5);
        return style;
    };
    const struct
    {
        const char *what;
        std::function<void(VLDTopicNodeStyle &)> change;
        bool equal;
    } cases[] = {
        {"nothing", [](VLDTopicNodeStyle &) {}, true},
        {"an empty effect record",
         [&](VLDTopicNodeStyle &s) { s.setEffectStyle(VLDEffectStyle::initWithDocument(&document)); }, true},
        {"an empty text style", [](VLDTopicNodeStyle &s) { s.setTextStyleDictionary(QVariantMap{}); }, false},
        {"another opacity", [](VLDTopicNodeStyle &s) { s.setOpacity(0.4); }, false},
        {"no opacity", [](VLDTopicNodeStyle &s) { s.setOpacity(QVariant()); }, false},
        {"a position", [](VLDTopicNodeStyle &s) { s.setTextVerticalPosition(QStringLiteral("Top")); }, false},
        {"a fill colour",
         [&](VLDTopicNodeStyle &s) {
             auto fill = VLDFillStyle::initWithDocument(&document);
             fill->setSolidFillColorValue(QStringLiteral("#FF112233"));
             s.setFillStyle(fill);
         },
         false},
    };
    for (const auto &c : cases) {
        const auto one = base();
        const auto other = base();
        c.change(*other);
        EXPECT_EQ(one->isEqualToTopicNodeStyle(other.get()), c.equal) << c.what;
        EXPECT_EQ(other->isEqualToTopicNodeStyle(one.get()), c.equal) << c.what;
    }
    // A single own value, here the opacity, is enough to make a record not empty.
    EXPECT_TRUE(plain()->isEmptyStyle());
    EXPECT_FALSE(base()->isEmptyStyle());
}

// A view record's dictionary form carries no empty sub-records; pasting it
// into another view record restores the own values through the setters.
TEST_F(TopicNodeStyle, DictionaryFormAndPaste)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    // A new view record already has entries of its own, so the form as a whole is not empty; only
    // the sub-style keys must be absent.
    EXPECT_FALSE(a->view()->dictionaryRepresentation().isEmpty());
    for (const QString &key : VLDTopicNodeStyle::subStyleKeys())
        EXPECT_FALSE(a->view()->dictionaryRepresentation().contains(key)) << key.toStdString();

    a->view()->setOpacity(0.5);
    a->view()->setTextVerticalPosition(QStringLiteral("Bottom"));
    a->view()->setTextStyleDictionary(QVariantMap{{QStringLiteral("VLAttribute:font-size"), QStringLiteral("20")}});
    // The fill is given a colour before it is attached, because an empty fill would be left out of
    // the dictionary and the paste would have nothing to carry over.
    auto fill = VLDFillStyle::initWithDocument(&document);
    fill->setSolidFillColorValue(QStringLiteral("#FF112233"));
    a->view()->setFillStyle(fill);
    vltest::processEvents();
    const QVariantMap form = a->view()->dictionaryRepresentation();
    EXPECT_TRUE(form.contains(QStringLiteral("fillStyle")));

    const std::string before = styleXml(b->view()->element());
    b->view()->populateFromDictionary(form, true, &document);
    vltest::processEvents();
    EXPECT_DOUBLE_EQ(b->view()->opacity().toDouble(), 0.5);
    EXPECT_EQ(b->view()->textVerticalPosition(), QStringLiteral("Bottom"));
    EXPECT_EQ(b->view()->topicTextStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("20"));
    EXPECT_TRUE(b->view()->isEqualToTopicNodeStyle(a->view().get()));
    // Equality compares the records; this checks that the pasted value also arrived in the XML
    // that gets saved.
    EXPECT_EQ(b->view()->styleElement()->attributeForName(u"opacity"), QStringLiteral("0.5"));

    // A plain record copies the same way, and an empty one has no form.
    auto source = plain();
    source->setOpacity(0.3);
    source->setFillStyle(VLDFillStyle::initWithDocument(&document));
    source->fillStyle()->setSolidFillColorValue(QStringLiteral("#FF445566"));
    auto copy = plain();
    copy->populateFromDictionary(source->dictionaryRepresentation(), false, &document);
    EXPECT_TRUE(copy->isEqualToTopicNodeStyle(source.get()));
    EXPECT_TRUE(plain()->dictionaryRepresentation().isEmpty());
}

// Titles are read with the view record's text style.
TEST_F(TopicNodeStyle, TitlesReadTheViewTextStyle)
{
    // A theme without styles, so that only the records here give text styles.
    map->setTheme(VLDTheme::initWithDocument(&document));
    const NodePtr a = add(central);
    a->topic()->setRichTextElement(parse(QStringLiteral("<rich-text><text-run>plain</text-run></rich-text>")));
    // The run names no colour, so the answer depends on the text style alone: false while there is
    // none, true once the view's font-color holds a themed colour.
    EXPECT_FALSE(a->hasThemeColoredText());
    a->view()->setTextStyleDictionary(
        QVariantMap{{QStringLiteral("VLAttribute:font-color"), QStringLiteral("C4V0AFF")}});
    EXPECT_TRUE(a->hasThemeColoredText()) << "the run takes its colour from the text style";

    // A children-default style of the parent gives its text style to a
    // child without one.
    const NodePtr child = add(a);
    // The parent has a text style of its own by now, with a font colour, and the child still sees
    // none. Own values stay with their topic; only the children-default style set below is handed
    // down.
    EXPECT_FALSE(child->view()->topicTextStyleDictionary());
    auto defaults = plain();
    defaults->setTextStyleDictionary(QVariantMap{{QStringLiteral("VLAttribute:font-size"), QStringLiteral("30")}});
    a->view()->setChildrenDefaultStyle(defaults);
    ASSERT_TRUE(child->view()->topicTextStyleDictionary());
    EXPECT_EQ(child->view()->topicTextStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("30"));
    // The children-default style sets nothing but text attributes, so opacity and position still
    // come from the class defaults.
    EXPECT_DOUBLE_EQ(child->view()->topicOpacity(), 1.0);
    EXPECT_EQ(child->view()->topicTextVerticalPosition(), QStringLiteral("Center"));
}

// A saved map with styled topics saves again unchanged.
TEST_F(TopicNodeStyle, StyledTopicsSaveAgainUnchanged)
{
    const NodePtr a = add(central);
    a->view()->setTextStyleDictionary(QVariantMap{{QStringLiteral("VLAttribute:font-size"), QStringLiteral("20")}});
    a->view()->setOpacity(0.5);
    a->view()->setTextVerticalPosition(QStringLiteral("Top"));
    vltest::processEvents();
    // Loading from copies leaves the original topic's element alone. The text comparison is
    // between the first and the second reload, so it shows that saving has become stable; the
    // equality check at the end ties the values back to the original topic.
    const auto once = VLDTopicNode::initWithElement(a->element()->copy(), &document);
    const auto twice = VLDTopicNode::initWithElement(once->element()->copy(), &document);
    EXPECT_EQ(styleXml(twice->element()), styleXml(once->element()));
    const auto reloaded = twice;
    EXPECT_TRUE(reloaded->view()->isEqualToTopicNodeStyle(a->view().get()));
}

} // namespace

namespace {

// Which thumbnails a change of a view record refreshes.
TEST_F(TopicNodeStyle, ThumbnailsFollowWhatAChangeShows)
{
    const NodePtr a = add(central);
    const NodePtr b = add(a);
    QList<VLDTopicNode *> refreshed;
    // Gathers the nodes reported for refresh. No events are processed between a change and its
    // count, so the handler has to be called while the setter runs.
    VLThumbnailInvalidation::setHandler([&refreshed](VLDTopicNode *node) { refreshed.append(node); });
    // The cases run in order on the same topic and are not undone, so each starts from what the
    // earlier ones left. The number is how many different nodes must be reported: an opacity
    // concerns one, an empty shape record none.
    const struct
    {
        const char *what;
        std::function<void()> change;
        int expected;
    } cases[] = {
        {"opacity", [&] { a->view()->setOpacity(0.5); }, 1},
        {"children layout", [&] { a->view()->setChildrenLayoutStyle(VLDLayoutStyle::initWithDocument(&document)); }, 3},
        {"shape", [&] { a->view()->setShapeStyle(VLDShapeStyle::initWithDocument(&document)); }, 0},
        {"fill whose children inherit",
         [&] {
             auto fill = VLDFillStyle::initWithDocument(&document);
             // With this flag the fill also reaches the topics below, so more than the changed
             // topic has to be redrawn.
             fill->setChildrenInheritValues(true);
             a->view()->setFillStyle(fill);
         },
         3},
    };
    for (const auto &c : cases) {
        refreshed.clear();
        c.change();
        // Counting through a set lets a node be reported more than once without changing the
        // result.
        EXPECT_EQ(QSet<VLDTopicNode *>(refreshed.cbegin(), refreshed.cend()).size(), c.expected) << c.what;
    }
}

} // namespace
