/*
 * Tests outline numbering from the conversion of a single number up to the saved record that
 * controls a topic's children. The numbering rules are templates that reach a topic through a
 * traits class, so a light Node tree takes the place of real topics: tests set depths and formats
 * on nodes, and the rules read them and write the number texts back. The record tests use a real
 * document instead, where processing events between edits separates the undo steps. The last test
 * follows a change of a record to the notification, the handler and the owning style.
 */
#include "StyleRecordTestSupport.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLOutlineNumberFormatItem.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace outlinestyletest {

// A small topic tree with the values the numbering rules read.
struct Node
{
    // Parent and children are plain pointers that own nothing; the nodes live in Tree.
    Node *parent = nullptr;
    bool floatingOrCallout = false;
    // Counts the levels numbered below this node: 2 covers children and grandchildren, 0 covers
    // none and -1 has no limit. With -2 the node decides nothing itself and an ancestor's depth
    // applies; at the top that means no numbers.
    int depth = -2;
    // One item for each level below this node, the first for its direct children. Deeper levels
    // reuse the last item.
    VLOutlineFormatList formats;
    QList<Node *> children;
    // Empty means unnumbered, and the children's texts then start without a leading part.
    QString number;
};

} // namespace outlinestyletest

using outlinestyletest::Node;

// Lets the numbering templates work on Node: they read the tree through the accessors and call
// refreshOutlineNumbers to store a result. The specialization has to be declared before the
// templates are first used with Node.
template <>
struct VLOutlineNumberingTraits<Node>
{
    static Node *parent(Node *node) { return node->parent; }
    static bool isFloatingTopicOrCallout(Node *node) { return node->floatingOrCallout; }
    static int outlineNumberDepth(Node *node) { return node->depth; }
    static VLOutlineFormatList outlineFormatArray(Node *node) { return node->formats; }
    static QList<Node *> orderedChildrenTopics(Node *node) { return node->children; }
    // The composition the topic layer does: the parent's level format writes
    // the sequence number; the grandparent's item gives the separator.
    static void refreshOutlineNumbers(Node *node)
    {
        Node *parent = node->parent;
        // A node is numbered on behalf of its parent, so the parent's depth is asked. A top node,
        // or one that lies below the numbered levels, has any earlier text removed.
        if (!parent || !VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(parent, 0)) {
            node->number = QString();
            return;
        }
        // indexOf counts from 0 and sequence numbers from 1. The node must be in its parent's
        // list, since a miss gives -1 and so the number 0.
        const int sequence = int(parent->children.indexOf(node)) + 1;
        const QString own =
            VLDOutlineStyle::formattedNumber(sequence, VLDOutlineStyle::findStyleForTopicNode(parent, 0));
        // Reads the text the parent already has, so a parent must be refreshed before its
        // children.
        if (parent->number.isEmpty()) {
            node->number = own;
            return;
        }
        // The separator belongs to the format that numbered the parent, and that is looked up on
        // the grandparent. With ")" on the root's item and "a" as the parent's text, the first
        // child gets "a" + ")" + "a". A parent that is a floating topic or callout keeps the ".".
        QString separator = QStringLiteral(".");
        if (!parent->floatingOrCallout) {
            const auto parentFormat = VLDOutlineStyle::findStyleForTopicNode(parent->parent, 0);
            if (parentFormat)
                separator = parentFormat->levelFormatStyle->separator();
        }
        node->number = parent->number + separator + own;
    }
};

namespace outlinestyletest {

struct Tree
{
    // A deque leaves pointers to its elements valid when it grows at the end. A vector could move
    // the nodes and leave the parent and child pointers dangling.
    std::deque<Node> nodes;
    Node *add(Node *parent)
    {
        nodes.emplace_back();
        Node *node = &nodes.back();
        node->parent = parent;
        // Both directions of the link are set together, and the order of the add calls becomes the
        // order of the numbers.
        if (parent)
            parent->children.append(node);
        return node;
    }
};

struct OutlineStyle : vltest::LogCapture
{
    VLPersistentDocument document;
    // Refers to the manager of the document above, so the document must stay declared first:
    // members are initialized in that order.
    VLUndoManager &undo = *document.undoManager();

    static std::shared_ptr<VLXMLElement> parse(const QString &xml) { return VLXMLElement::initWithXMLString(xml); }
};

TEST_F(OutlineStyle, LettersAndRomanNumeralsFollowTheTable)
{
    struct Row
    {
        int number;
        const char *letters;
        const char *roman;
    };
    // A null entry means that the number has no text in that system. Letters run from a to z and
    // go on with aa, so 53 = 2 * 26 + 1 gives "ba"; 677 is the last number that has any. Roman
    // numerals repeat m up to 4999. From 5000 on the count of thousands is written as a numeral in
    // front of the rest, so 5000 reads "v" like 5, and 4999999 joins "mmmmcmxcix" for 4999 with
    // "cmxcix" for 999.
    const Row rows[] = {
        {0, nullptr, nullptr},
        {1, "a", "i"},
        {4, "d", "iv"},
        {9, "i", "ix"},
        {14, "n", "xiv"},
        {26, "z", "xxvi"},
        {27, "aa", "xxvii"},
        {40, "an", "xl"},
        {52, "az", "lii"},
        {53, "ba", "liii"},
        {676, "yz", "dclxxvi"},
        {677, "za", "dclxxvii"},
        {678, nullptr, "dclxxviii"},
        {1994, nullptr, "mcmxciv"},
        {3999, nullptr, "mmmcmxcix"},
        {4000, nullptr, "mmmm"},
        {5000, nullptr, "v"},
        {6000, nullptr, "vi"},
        {9000, nullptr, "ix"},
        {4999999, nullptr, "mmmmcmxcixcmxcix"},
        {5000000, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        const QString letters = VLDOutlineStyle::convertNumberToLetters(row.number);
        const QString roman = VLDOutlineStyle::convertNumberToRomanNumerals(row.number);
        // The check is for a null string; an empty but non-null one would fail it.
        if (row.letters)
            EXPECT_EQ(letters, QString::fromLatin1(row.letters)) << row.number;
        else
            EXPECT_TRUE(letters.isNull()) << row.number << " gave " << letters.toStdString();
        if (row.roman)
            EXPECT_EQ(roman, QString::fromLatin1(row.roman)) << row.number;
        else
            EXPECT_TRUE(roman.isNull()) << row.number << " gave " << roman.toStdString();
    }
}

TEST_F(OutlineStyle, NumberFormatsAndTheirLimits)
{
    EXPECT_EQ(VLDOutlineStyle::convertNumber(28, QStringLiteral("AlphaUpperCase")), QStringLiteral("AB"));
    EXPECT_EQ(VLDOutlineStyle::convertNumber(28, QStringLiteral("AlphaLowerCase")), QStringLiteral("ab"));
    EXPECT_EQ(VLDOutlineStyle::convertNumber(1994, QStringLiteral("RomanUpperCase")), QStringLiteral("MCMXCIV"));
    EXPECT_EQ(VLDOutlineStyle::convertNumber(6000, QStringLiteral("RomanUpperCase")), QStringLiteral("VI"));
    // Digits can show zero and negative numbers, for which letters and Roman numerals give null.
    EXPECT_EQ(VLDOutlineStyle::convertNumber(0, QStringLiteral("Numeric")), QStringLiteral("0"));
    EXPECT_EQ(VLDOutlineStyle::convertNumber(-12, QStringLiteral("Numeric")), QStringLiteral("-12"));
    EXPECT_TRUE(VLDOutlineStyle::convertNumber(0, QStringLiteral("AlphaLowerCase")).isNull());
    EXPECT_TRUE(VLDOutlineStyle::convertNumber(0, QStringLiteral("RomanLowerCase")).isNull());

    // An unknown format gives null and a log message instead of an exception.
    EXPECT_TRUE(VLDOutlineStyle::convertNumber(3, QStringLiteral("Hebrew")).isNull());
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Unknown number format: Hebrew")));

    // A topic always gets a number text, also where the format has none.
    const auto format = [](const QString &numberFormat, int difference) {
        // The difference says how many levels below its intended one a format is being used.
        // Prefix and suffix are written at 0 and left out when the item is reused further down.
        return std::optional<VLOutlineLevelFormat>(
            VLOutlineLevelFormat{VLOutlineNumberFormatItem::itemWithFormat(numberFormat, QStringLiteral("."),
                                                                           QStringLiteral("("), QStringLiteral(")")),
                                 difference});
    };
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(3, std::nullopt), QStringLiteral("3"));
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(3, format(QStringLiteral("AlphaUpperCase"), 0)), QStringLiteral("(C)"));
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(3, format(QStringLiteral("AlphaUpperCase"), 2)), QStringLiteral("C"));
    // 678 has no letters, so the digits step in. The difference is 0, so they still get the prefix
    // and suffix, whereas the next case has a difference of 1 and stays bare.
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(678, format(QStringLiteral("AlphaLowerCase"), 0)),
              QStringLiteral("(678)"));
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(5000000, format(QStringLiteral("RomanLowerCase"), 1)),
              QStringLiteral("5000000"));
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(4, format(QStringLiteral("Hebrew"), 0)), QStringLiteral("(4)"));
    // Empty prefix and suffix are left out.
    VLOutlineLevelFormat plain{VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric"), QStringLiteral("."),
                                                                         QStringLiteral(""), QString()),
                               0};
    // The prefix is empty and the suffix null; both add nothing here, although isEqual tells the
    // two apart.
    EXPECT_EQ(VLDOutlineStyle::formattedNumber(7, plain), QStringLiteral("7"));
}

TEST_F(OutlineStyle, DepthDecidesWhichLevelsAreNumbered)
{
    Tree tree;
    Node *root = tree.add(nullptr);
    Node *topic = tree.add(root);
    Node *child = tree.add(topic);
    Node *grandchild = tree.add(child);
    Node *greatGrandchild = tree.add(grandchild);
    // The calls below ask whether a node's children are numbered. A depth of 2 on topic covers
    // child and grandchild, so asking with topic or child succeeds, while greatGrandchild would be
    // a third level.
    topic->depth = 2;

    EXPECT_TRUE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(topic, 0));
    EXPECT_TRUE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(child, 0));
    EXPECT_FALSE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(grandchild, 0));
    EXPECT_FALSE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(greatGrandchild, 0));
    EXPECT_FALSE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(root, 0)) << "-2 at the top numbers nothing";

    // Numbering never reaches into a callout from above.
    root->depth = -1;
    Node *callout = tree.add(root);
    callout->floatingOrCallout = true;
    // Still true because topic's own 2 is found before the root's -1.
    EXPECT_TRUE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(child, 0));
    // The callout holds -2, and the root's unlimited depth does not carry over to it; it needs a
    // depth of its own, as set next.
    EXPECT_FALSE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(callout, 0));
    callout->depth = 1;
    EXPECT_TRUE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(callout, 0));
    // With 1 as the second argument, the callout's depth of 1 is no longer enough.
    EXPECT_FALSE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(callout, 1));

    // The 0 is a decision of its own and stops the search, so the root's -1 does not apply to
    // topic's children.
    topic->depth = 0;
    EXPECT_FALSE(VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(topic, 0));
}

TEST_F(OutlineStyle, FormatsAreReusedBelowTheEndOfTheirList)
{
    Tree tree;
    Node *root = tree.add(nullptr);
    root->depth = -1;
    // One item for a tree three levels deep, so the two lower levels have to reuse it.
    root->formats = {VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("AlphaLowerCase"), QStringLiteral(")"))};
    Node *a = tree.add(root);
    Node *b = tree.add(root);
    Node *aa = tree.add(a);
    Node *aaa = tree.add(aa);

    // Works down from the root, and the -1 there lets it reach aaa. Each level adds ")" and its
    // own letter to the parent's text, so aaa becomes "a)a" + ")" + "a".
    VLDOutlineStyle::setOutlineNumberForChildren(root);
    EXPECT_EQ(a->number, QStringLiteral("a"));
    EXPECT_EQ(b->number, QStringLiteral("b"));
    EXPECT_EQ(aa->number, QStringLiteral("a)a")) << "the item is reused, without prefix or suffix";
    EXPECT_EQ(aaa->number, QStringLiteral("a)a)a"));

    // The lookup is for aa's children, the third level below the root. The list ends at the first
    // level, so the difference is 3 - 1 = 2.
    const auto reused = VLDOutlineStyle::findStyleForTopicNode(aa, 0);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->levelDifference, 2);

    // A list defined on an ancestor for exactly this depth wins over the reuse
    // of a nearer topic's last item.
    root->formats.append(VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("RomanUpperCase")));
    // Children of a are now matched twice with a difference of 0: by the root's second item and by
    // the first item of a. The nearer list supplies the Numeric item.
    a->formats = {VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric"))};
    const auto exact = VLDOutlineStyle::findStyleForTopicNode(a, 0);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->levelFormatStyle->numberFormat(), QStringLiteral("Numeric"));
    EXPECT_EQ(exact->levelDifference, 0);
    // One level further down both lists are one item short: the root has two items for a third
    // level, and a has one for a second. Both differences are 1, so nearness decides again.
    const auto deeper = VLDOutlineStyle::findStyleForTopicNode(aa, 0);
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->levelFormatStyle->numberFormat(), QStringLiteral("Numeric")) << "on a tie the nearer list wins";
    EXPECT_EQ(deeper->levelDifference, 1);

    Node *lone = tree.add(nullptr);
    EXPECT_FALSE(VLDOutlineStyle::findStyleForTopicNode(lone, 0));
    // The type has to be spelled out because a template argument cannot be deduced from nullptr.
    EXPECT_FALSE(VLDOutlineStyle::findStyleForTopicNode<Node>(nullptr, 0));
}

TEST_F(OutlineStyle, FormatItemsSaveCompareAndAnnounce)
{
    // Separator and suffix are both missing here. The separator falls back to ".", while the
    // suffix stays null.
    const auto read = VLOutlineNumberFormatItem::objectWithXMLElement(
        parse(QStringLiteral("<outline-format style=\"RomanLowerCase\" prefix=\"[\"/>")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->numberFormat(), QStringLiteral("RomanLowerCase"));
    EXPECT_EQ(read->separator(), QStringLiteral(".")) << "a missing attribute keeps the new item's value";
    EXPECT_EQ(read->prefix(), QStringLiteral("["));
    EXPECT_TRUE(read->suffix().isNull());
    EXPECT_FALSE(VLOutlineNumberFormatItem::objectWithXMLElement(nullptr));

    // The separator is written although the source had none, because the item holds a value for
    // it. The null suffix produces no attribute.
    const auto written = read->freshXMLElementNamed(QStringLiteral("outline-format"));
    EXPECT_EQ(written->XMLString(),
              QStringLiteral("<outline-format style=\"RomanLowerCase\" separator=\".\" prefix=\"[\"/>"));

    auto twin = VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("RomanLowerCase"), QStringLiteral("."),
                                                          QStringLiteral("["));
    EXPECT_TRUE(read->isEqual(twin.get())) << "both lack a suffix";
    // fromLatin1("") gives an empty string that is not null, which is the difference under test.
    twin->setSuffix(QString::fromLatin1(""));
    EXPECT_FALSE(read->isEqual(twin.get())) << "an empty suffix is not an absent one";
    EXPECT_FALSE(read->isEqual(nullptr));

    int posted = 0;
    QObject *sender = nullptr;
    const auto token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLOutlineNumberFormatChangedNotification, nullptr, [&](const VLNotification &n) {
            ++posted;
            sender = n.object();
        });
    read->setSeparator(QStringLiteral(")"));
    // Removed while the local variables that the handler refers to still exist.
    VLNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sender, read.get());
}

TEST_F(OutlineStyle, LoadsSavesAndUndoes)
{
    // The input is deliberately loose: a depth with a decimal part, "yes" as a truth value, and a
    // second format without attributes that must come out as Numeric.
    auto element = parse(QStringLiteral(
        "<children-outline-numbering-style depth=\"3.0\" restart-numbering=\"yes\">"
        "<format-array><outline-format style=\"AlphaUpperCase\" separator=\")\"/><outline-format/></format-array>"
        "<text-style font-size=\"12\"/>"
        "</children-outline-numbering-style>"));
    auto record = VLDOutlineStyle::initWithElement(element, &document);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->depth().toLongLong(), 3);
    EXPECT_EQ(record->restartNumbering(), QVariant(true));
    ASSERT_TRUE(record->formatArray());
    ASSERT_EQ(record->formatArray()->size(), 2);
    EXPECT_EQ(record->formatArray()->at(0)->separator(), QStringLiteral(")"));
    EXPECT_EQ(record->formatArray()->at(1)->numberFormat(), QStringLiteral("Numeric"));
    ASSERT_TRUE(record->textStyleDictionary());
    EXPECT_EQ(record->textStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("12"));
    // Loading leaves the element in its normal form.
    EXPECT_EQ(element->attributeForName(u"depth"), QStringLiteral("3"));
    EXPECT_EQ(element->attributeForName(u"restart-numbering"), QStringLiteral("True"));

    // Processing events here and after setDepth closes the undo step, which keeps loading, the
    // depth change and the pair of changes below apart.
    vltest::processEvents();
    record->setDepth(-1);
    vltest::processEvents();
    EXPECT_EQ(element->attributeForName(u"depth"), QStringLiteral("-1"));
    // These two changes share one undo step, so the first undo brings both back and the second
    // restores the depth. An empty list and an absent value are saved differently: the list leaves
    // a format-array element without children, while nullopt drops the text-style element.
    record->setFormatArray(VLOutlineFormatList());
    record->setTextStyleDictionary(std::nullopt);
    vltest::processEvents();
    EXPECT_TRUE(record->element()->firstElementForName(u"format-array")) << "an empty list is still saved";
    EXPECT_EQ(record->element()->firstElementForName(u"format-array")->childCount(), 0);
    EXPECT_FALSE(record->element()->firstElementForName(u"text-style"));

    undo.undo();
    EXPECT_EQ(record->formatArray()->size(), 2);
    EXPECT_TRUE(record->element()->firstElementForName(u"text-style"));
    undo.undo();
    EXPECT_EQ(element->attributeForName(u"depth"), QStringLiteral("3"));

    // Key-value coding reaches the same setters.
    record->setValueForKey(QVariant(), QStringLiteral("depth"));
    // An invalid QVariant means no value, so the attribute disappears instead of being written as
    // the default -2.
    EXPECT_FALSE(element->hasAttributeForName(u"depth"));
    EXPECT_THROW(record->setDepth(QStringLiteral("deep")), VLException);
}

TEST_F(OutlineStyle, ComparesAgainstTheDefaults)
{
    auto empty = VLDOutlineStyle::initWithDocument(nullptr);
    auto deflt = VLDOutlineStyle::initWithDocument(nullptr);
    // The result of isEqual depends on which side is asked. A record that holds -2 finds no value
    // in the other and reports a difference; a record without a depth accepts the other's -2
    // because that is the default. The operands must therefore not be swapped freely.
    deflt->setDepth(-2);
    EXPECT_FALSE(deflt->isEqual(empty.get())) << "a held default differs from nothing";
    EXPECT_TRUE(empty->isEqual(deflt.get())) << "but nothing equals a held default";
    EXPECT_TRUE(empty->isEmptyStyle());
    EXPECT_FALSE(deflt->isEmptyStyle());
    EXPECT_TRUE(empty->dictionaryRepresentation().isEmpty());
    EXPECT_FALSE(deflt->dictionaryRepresentation().isEmpty());

    auto listed = VLDOutlineStyle::initWithDocument(nullptr);
    // Unlike the depth, a list gets no such allowance: present and absent differ from both sides.
    listed->setFormatArray(VLOutlineFormatList());
    EXPECT_FALSE(listed->isEqual(empty.get()));
    EXPECT_FALSE(empty->isEqual(listed.get())) << "a present empty list is not an absent one";

    auto other = VLDOutlineStyle::initWithDocument(nullptr);
    // Each list gets its own newly made item, so equality has to come from the contents and not
    // from a shared pointer.
    other->setFormatArray(VLOutlineFormatList{VLOutlineNumberFormatItem::init()});
    listed->setFormatArray(VLOutlineFormatList{VLOutlineNumberFormatItem::init()});
    EXPECT_TRUE(listed->isEqual(other.get())) << "lists compare item by item";

    EXPECT_EQ(VLDOutlineStyle::defaultValueForKey(QStringLiteral("depth")).toInt(), -2);
    EXPECT_TRUE(VLDOutlineStyle::defaultValueForKey(QStringLiteral("formatArray")).toList().isEmpty());
    // Caught by hand because both the name and the reason of the exception are checked.
    try {
        VLDOutlineStyle::defaultValueForKey(QStringLiteral("colour"));
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("Unknown key exception"));
        EXPECT_EQ(e.reason(), QStringLiteral("defaultValueForKey: request for default value for key: colour"));
    }
}

TEST_F(OutlineStyle, NumberingChangesOfATopicAskForFreshNumbers)
{
    const auto node = VLDTopicNode::initWithDocument(&document);
    auto record = VLDOutlineStyle::initWithDocument(&document);
    // The record is attached to the topic's view, yet the notification is expected from the topic
    // node itself. The handler below receives the view.
    record->setTopicNodeStyle(node->view());

    int posted = 0;
    QObject *sender = nullptr;
    const auto token = VLNotificationCenter::defaultCenter().addObserverForName(
        InvalidateChildrenOutlineNumbersNotification, nullptr, [&](const VLNotification &n) {
            ++posted;
            sender = n.object();
        });
    int ensured = 0;
    // Set through a static call, so the handler does not go away with the record. It refers to
    // local variables and has to be reset before the test ends.
    VLDOutlineStyle::setEnsureChildrenNumberingEnabledHandler([&](VLDataObject *style) {
        EXPECT_EQ(style, node->view().get());
        ++ensured;
    });

    // The record holds no depth yet, so these first runs leave the handler uncalled; the later
    // count of 1 comes from setDepth(3) alone.
    record->startObserving();
    EXPECT_EQ(posted, 3) << "each handler runs once when observing starts";
    posted = 0;
    record->setDepth(3);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sender, node.get());
    EXPECT_EQ(ensured, 1);
    record->setDepth(-2);
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(ensured, 1) << "-2 leaves the descendants' settings alone";
    record->setTextStyleDictionary(QVariantMap());
    EXPECT_EQ(posted, 2) << "the text style does not change numbers";

    // A record that is not a topic's own posts nothing.
    auto loose = VLDOutlineStyle::initWithDocument(&document);
    loose->startObserving();
    loose->setDepth(1);
    EXPECT_EQ(posted, 2);

    // Every value change reaches the owning style's cache.
    auto owner = styletest::RecordingOwner::make();
    // Attached after observing began, and the changes must still arrive. The key paths name the
    // record's place in its owner, and the list comparison also fixes their order.
    loose->setTopicNodeStyle(owner);
    loose->setTextStyleDictionary(QVariantMap{{QStringLiteral("VLAttribute:font-size"), QStringLiteral("9")}});
    loose->setRestartNumbering(true);
    EXPECT_EQ(owner->changedKeyPaths, (QStringList{QStringLiteral("childrenOutlineNumberingStyle.textStyleDictionary"),
                                                   QStringLiteral("childrenOutlineNumberingStyle.restartNumbering")}));
    EXPECT_EQ(posted, 2);

    // Takes back the handler and the observer while the local variables they refer to are still
    // alive.
    VLDOutlineStyle::setEnsureChildrenNumberingEnabledHandler(nullptr);
    VLNotificationCenter::defaultCenter().removeObserver(token);
    record->stopObserving();
    loose->stopObserving();
}

} // namespace outlinestyletest
