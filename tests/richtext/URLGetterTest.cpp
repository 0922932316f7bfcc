/*
 * Drives a URL chooser from inside its own blocking run and checks what it returns, then checks a
 * transformer between rich text elements and strings. The chooser tests go through run, which
 * queues a callback and enters runWithURL; the callback reads or sets the field and has to finish
 * with OK or cancel so that the call can return a URL. Picking a topic nests a second such wait
 * inside the first. The transformer test uses no document and stands apart from the others.
 */
#include "NotesEditorFixture.h"

#include "model/VLDMap.h"
#include "platform/VLXMLNode.h"
#include "richtext/VLRichTextValueTransformer.h"
#include "richtext/VLURLGetter.h"

#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

using namespace richtexttest;

namespace {

using URLGetter = modeltest::MapDocumentFixture;

// Runs the chooser over the text, doing `act` once its panel is up.
QUrl run(VLURLGetter &getter, const std::optional<QString> &text, VLDTopicNode *node, const std::function<void()> &act)
{
    // Queued before the blocking call, because nothing after runWithURL runs until the panel has
    // ended. The zero timer fires once events are processed inside that call, and the getter as
    // context drops the callback if the getter is destroyed first.
    QTimer::singleShot(0, &getter, act);
    return getter.runWithURL(text, node);
}

} // namespace

TEST_F(URLGetter, OKAndCancelGiveTheTypedOrTheGivenURL)
{
    // Attaches the fixture's root only if the document has none yet, so an existing one is not
    // replaced.
    if (!document.vellumarDocument())
        document.setVellumarDocument(root);
    VLURLGetter getter;
    // Starts from a null string, replaces the field's text and confirms, so the returned URL
    // depends on the typed text alone.
    const auto typed = [&](const QString &text) {
        return run(getter, QString(), central.get(), [&] {
            getter.urlTextField()->setText(text);
            getter.OK();
        });
    };
    // A typed space comes back percent-encoded, and the path that starts with a slash on the next
    // line becomes a file URL instead of a relative one.
    EXPECT_EQ(typed(QStringLiteral("https://x.org/a b")), QUrl(QStringLiteral("https://x.org/a%20b")));
    EXPECT_EQ(typed(QStringLiteral("/home/me/a file.txt")), QUrl::fromLocalFile(QStringLiteral("/home/me/a file.txt")));
    EXPECT_TRUE(typed(QString()).isEmpty());

    // Adding and cancelling gives none; editing and cancelling the same link.
    EXPECT_TRUE(run(getter, QString(), central.get(), [&] { getter.cancel(); }).isEmpty());
    QString shown;
    // The field shows the link decoded, so %20 appears as a space, while cancel hands back the
    // encoded link that was given, not the text on display.
    const QUrl same = run(getter, QStringLiteral("http://x.org/a%20b"), central.get(), [&] {
        shown = getter.urlTextField()->text();
        getter.cancel();
    });
    EXPECT_EQ(shown, QStringLiteral("http://x.org/a b"));
    EXPECT_EQ(same, QUrl(QStringLiteral("http://x.org/a%20b")));
    // Nothing given: the field offers a scheme to start from.
    run(getter, std::nullopt, central.get(), [&] {
        shown = getter.urlTextField()->text();
        getter.cancel();
    });
    // std::nullopt means no link at all and is a different input from the null QString used above,
    // which stands for an empty link.
    EXPECT_EQ(shown, QStringLiteral("http://"));
}

TEST_F(URLGetter, TopicLinksShowTheTitleInALockedField)
{
    if (!document.vellumarDocument())
        document.setVellumarDocument(root);
    // The line break in the title checks that the label is flattened to one line: "two\nlines" has
    // to appear as "two lines".
    const auto target = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("two\nlines"));
    const QString link = VLURLGetter::topicLinkForIdentifier(target->topic()->vlObjectId());
    VLURLGetter getter;
    QString shown;
    // Starts as true so that the later EXPECT_FALSE can only pass if the callback really read a
    // disabled field.
    bool enabled = true;
    const QUrl kept = run(getter, link, central.get(), [&] {
        shown = getter.urlTextField()->text();
        enabled = getter.urlTextField()->isEnabled();
        getter.OK();
    });
    EXPECT_EQ(shown, QStringLiteral("Topic: two lines"));
    EXPECT_FALSE(enabled);
    // OK has to return the link itself. Parsing the field's text here would yield the label
    // "Topic: two lines" instead.
    EXPECT_EQ(kept.toString(), link);

    // A link to a topic that is gone stays editable text.
    run(getter, QStringLiteral("vellumar://topic/GONE"), central.get(), [&] {
        shown = getter.urlTextField()->text();
        // The flag is still false from the first run, so this read has to turn it back to true; it
        // also shows that the lock does not carry over when the same getter is used again.
        enabled = getter.urlTextField()->isEnabled();
        getter.cancel();
    });
    EXPECT_EQ(shown, QStringLiteral("vellumar://topic/GONE"));
    EXPECT_TRUE(enabled);
}

TEST_F(URLGetter, ThePickerListsEveryMapAndTakesTheChosenTopic)
{
    if (!document.vellumarDocument())
        document.setVellumarDocument(root);
    // The children are created as topic, floating, callout, while the list below expects topic,
    // callout, floating. The orders differ on purpose, so a picker that merely kept creation order
    // would fail.
    const auto topicChild = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("T"));
    const auto floating = central->createChildOfType(VLDTopicNode::FloatingTopicType, QStringLiteral("F"));
    const auto callout = central->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("C"));
    // May be null if a floating topic is not accepted at this level, so it is left out of the
    // assertion below and tested before use.
    const auto deeper = topicChild->createChildOfType(VLDTopicNode::FloatingTopicType, QStringLiteral("no"));
    const auto second = root->createMap();
    ASSERT_TRUE(topicChild && floating && callout);

    VLURLGetter getter;
    QUrl chosen = run(getter, QString(), topicChild.get(), [&] {
        // Two maps, in order; the root lists topics, callouts, then floating topics.
        EXPECT_EQ(getter.numberOfChildrenOfItem(nullptr), 2);
        EXPECT_EQ(getter.childOfItem(0, nullptr), central.get());
        EXPECT_EQ(getter.childOfItem(1, nullptr), second->rootTopicNode().get());
        // With two maps the valid root indexes are 0 and 1; index 2 has to give null instead of
        // reading past the end.
        EXPECT_EQ(getter.childOfItem(2, nullptr), nullptr);
        QList<VLDTopicNode *> below;
        for (int i = 0; i < getter.numberOfChildrenOfItem(central.get()); ++i)
            below.append(getter.childOfItem(i, central.get()));
        EXPECT_EQ(below, (QList<VLDTopicNode *>{topicChild.get(), callout.get(), floating.get()}));
        // Floating topics are listed only directly under a map's root, so a topic whose sole child
        // is floating has nothing to expand.
        if (deeper)
            EXPECT_FALSE(getter.isItemExpandable(topicChild.get()));
        EXPECT_EQ(getter.objectValueForItem(callout.get()), QStringLiteral("C"));

        // Has to be queued before selectTopic, which blocks in its turn until the picker is
        // confirmed or cancelled. The callback then runs inside two nested waits.
        QTimer::singleShot(0, &getter, [&] {
            QTreeView *outline = getter.topicsOutlineView();
            const QModelIndex top = outline->model()->index(0, 0);
            // Row 1 under the first map is the callout, matching its place in the order checked
            // above: topic 0, callout 1, floating 2.
            const QModelIndex calloutRow = outline->model()->index(1, 0, top);
            EXPECT_TRUE(outline->isExpanded(top));
            // Sets the current row and the selection together, so the confirmation finds the
            // callout whichever of the two it reads.
            outline->selectionModel()->setCurrentIndex(calloutRow, QItemSelectionModel::ClearAndSelect);
            getter.confirmTopicSelection();
        });
        getter.selectTopic();
        // selectTopic has returned by now, so the field already carries the picked topic's label
        // and is locked. OK then turns the pick into a topic link.
        EXPECT_EQ(getter.urlTextField()->text(), QStringLiteral("Topic: C"));
        EXPECT_FALSE(getter.urlTextField()->isEnabled());
        getter.OK();
    });
    EXPECT_EQ(chosen.toString(), VLURLGetter::topicLinkForIdentifier(callout->topic()->vlObjectId()));

    // Cancelling the picker leaves the chooser as it was.
    chosen = run(getter, QString(), topicChild.get(), [&] {
        getter.urlTextField()->setText(QStringLiteral("http://kept.org/"));
        // Same nesting as above, but the picker is cancelled: the typed URL has to survive it and
        // be what OK returns.
        QTimer::singleShot(0, &getter, [&] { getter.cancelTopicSelection(); });
        getter.selectTopic();
        getter.OK();
    });
    EXPECT_EQ(chosen, QUrl(QStringLiteral("http://kept.org/")));
}

TEST(RichTextValueTransformer, ElementsToTheirTextAndBack)
{
    const auto transformer = VLValueTransformer::valueTransformerForName(QStringLiteral("VLRichTextValueTransformer"));
    ASSERT_TRUE(transformer != nullptr);
    EXPECT_TRUE(transformer->allowsReverseTransformation());
    EXPECT_EQ(transformer->transformedValueClass(), QMetaType::fromType<QString>());

    // The p and br elements add no characters and the text inside the hyperlink counts, so the two
    // runs join directly to "firstsecond".
    const auto element = VLXMLElement::initWithXMLString(QStringLiteral(
        "<rich-text><text-run>first<p/></text-run><hyperlink url=\"u\"><text-run>second<br/></text-run></hyperlink>"
        "</rich-text>"));
    EXPECT_EQ(transformer->transformedValue(QVariant::fromValue(element)).toString(), QStringLiteral("firstsecond"));
    // The forward direction takes an element; a plain string is the wrong input and gives an
    // invalid QVariant, not an echo of the text.
    EXPECT_FALSE(transformer->transformedValue(QStringLiteral("text")).isValid());

    const auto back =
        transformer->reverseTransformedValue(QStringLiteral("abc")).value<std::shared_ptr<VLXMLElement>>();
    ASSERT_TRUE(back != nullptr);
    EXPECT_EQ(back->name(), QStringLiteral("rich-text"));
    EXPECT_EQ(back->stringValue(), QStringLiteral("abc"));
    // The reverse direction puts the string straight into the rich-text element, without a
    // text-run around it, so a round trip does not restore the original structure.
    EXPECT_TRUE(back->childElements().empty());
}
