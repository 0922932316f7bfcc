/*
 * Checks the line style record: how it loads and normalises its element, which values its setters
 * accept, how it compares, undoes and logs, and whom it tells about a change. A stored value goes
 * to the element, except for the line terminators, which live in the record alone and are
 * announced by notifications. Depending on what the record is tied to, a change is reported to an
 * owning style as a key path or makes topic thumbnails invalid. The tests make records either
 * fresh or from XML text; the latter are loaded with undo registration off.
 */
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDLineStyle.h"
#include "support/TestSupport.h"

#include "SubRecordTestHelpers.h"

#include <QDate>

#include <gtest/gtest.h>

using subrecordtest::NotificationRecorder;
using subrecordtest::raisedExceptionName;

namespace {

// A style record as far as its sub-records see it.
class OwnerStyle : public VLDataObject, public VLStyleSubRecordOwner
{
public:
    using VLDataObject::VLDataObject;
    // Goes through the shared factory because the line style takes its owner as a shared pointer.
    static std::shared_ptr<OwnerStyle> initWithDocument(VLPersistentDocument *document)
    {
        return makeWithDocument<OwnerStyle>(document);
    }
    void populateFromElement() override {}
    void propertyChanged(const QString &keyPath) override { changed.append(keyPath); }
    // With no topic behind it, this owner lets a test look at the reported key paths alone.
    VLDTopicNode *viewRecordTopicNode() const override { return nullptr; }

    // The key paths in the order they were reported, repeats included.
    QStringList changed;
};

struct LineStyle : ::testing::Test
{
    VLPersistentDocument document;
    VLUndoManager &undo = *document.undoManager();

    std::shared_ptr<VLDLineStyle> record() { return VLDLineStyle::initWithDocument(&document); }
    // Undo registration is off while the text is read, so a test that undoes something afterwards
    // cannot take back part of the loading.
    std::shared_ptr<VLDLineStyle> loaded(const QString &xml)
    {
        undo.disableUndoRegistration();
        auto made = VLDLineStyle::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
        undo.enableUndoRegistration();
        return made;
    }
};

TEST_F(LineStyle, EmptinessAndOneSidedEquality)
{
    auto fresh = record();
    EXPECT_TRUE(fresh->isEmptyStyle());
    EXPECT_TRUE(fresh->dictionaryRepresentation().isEmpty());

    auto drawing = record();
    drawing->setDrawsStroke(true);
    EXPECT_FALSE(drawing->isEmptyStyle()) << "a held value counts even when it is the default";
    // The comparison is made from the record on the left. One that holds the flag does not equal
    // one without it, while the fresh record falls back to the default, true, and does equal it.
    EXPECT_FALSE(drawing->isEqualToLineStyle(fresh.get()));
    EXPECT_TRUE(fresh->isEqualToLineStyle(drawing.get()));
    EXPECT_FALSE(drawing->dictionaryRepresentation().isEmpty());

    // Records that switch the stroke off compare only the flag and inheritance.
    auto offA = loaded(QStringLiteral("<line-style draws-stroke=\"False\" cap=\"Round\" dash=\"c\" color=\"#FF112233\" "
                                      "stroke-width=\"4\"/>"));
    // The two differ in cap, join, dash, colour and width, 4 against 9, and are still equal in
    // both directions because neither draws a stroke.
    auto offB = loaded(QStringLiteral("<line-style draws-stroke=\"False\" join=\"Bevel\" stroke-width=\"9\"/>"));
    EXPECT_TRUE(offA->isEqualToLineStyle(offB.get()));
    EXPECT_TRUE(offB->isEqualToLineStyle(offA.get()));
    // The inheritance flag counts even when the stroke is off.
    offB->setChildrenInheritValues(true);
    EXPECT_FALSE(offA->isEqualToLineStyle(offB.get()));

    // Drawn strokes compare every drawing value, colours by themed colour.
    auto a = loaded(QStringLiteral("<line-style color=\"C0V0AFF\" stroke-width=\"2\"/>"));
    // Widths are compared as numbers, so "2" and "2.0" are the same.
    auto b = loaded(QStringLiteral("<line-style color=\"C0V0AFF\" stroke-width=\"2.0\"/>"));
    EXPECT_TRUE(a->isEqualToLineStyle(b.get()));
    b->setStrokeColor(VLThemedColor::accentColor(1, 2));
    EXPECT_FALSE(a->isEqualToLineStyle(b.get()));
    // No width here, the default width there: equal; a different width: not.
    auto noWidth = loaded(QStringLiteral("<line-style/>"));
    // The width 1 equals the default, which stands in for the missing width of the left record; 3
    // does not.
    auto defaultWidth = loaded(QStringLiteral("<line-style stroke-width=\"1\"/>"));
    auto otherWidth = loaded(QStringLiteral("<line-style stroke-width=\"3\"/>"));
    EXPECT_TRUE(noWidth->isEqualToLineStyle(defaultWidth.get()));
    EXPECT_FALSE(noWidth->isEqualToLineStyle(otherWidth.get()));
    EXPECT_FALSE(noWidth->isEqual(nullptr));
}

TEST_F(LineStyle, LoadingNormalisesAndRemovesLegacyTerminators)
{
    // The recorder has to exist before the record is loaded, since the announcements checked below
    // are made during loading. It is not bound to a style, because there is none yet.
    NotificationRecorder posted;
    auto style = loaded(
        QStringLiteral("<line-style draws-stroke=\"yes\" cap=\"Square\" dash=\"cx\" join=\"Miter\" color=\"#ff102030\" "
                       "stroke-width=\"2.50\" children-inherit-values=\"\">"
                       "<end-terminator type=\"3\" scale=\"1.5\"/><start-terminator type=\"12\"/></line-style>"));
    EXPECT_EQ(style->drawsStroke(), QVariant(true));
    EXPECT_EQ(style->lineCap(), QStringLiteral("Square"));
    // Only the first character of "cx" is kept, stored as its code, and the element is rewritten
    // to "c" to match.
    EXPECT_EQ(style->lineDash().toInt(), int('c'));
    EXPECT_EQ(style->lineJoin(), QStringLiteral("Miter"));
    EXPECT_EQ(style->strokeWidth().toDouble(), 2.5);
    // An empty attribute reads as no value and is removed from the element below.
    EXPECT_TRUE(style->childrenInheritValues().isNull());
    EXPECT_EQ(style->lineEndTerminator().toInt(), 3);
    EXPECT_EQ(style->lineEndTerminatorScale().toDouble(), 1.5);
    EXPECT_EQ(style->lineStartTerminator().toInt(), 12);
    // The start terminator came without a scale. It stays null and is not replaced by the default
    // of 1.
    EXPECT_TRUE(style->lineStartTerminatorScale().isNull());
    ASSERT_TRUE(style->strokeColor().has_value());
    EXPECT_EQ(style->strokeColor()->attributeRepresentation(), QStringLiteral("#FF102030"));

    // The element leaves in normalised form, without the terminator children.
    const auto element = style->element();
    // The terminator children have been moved into the record's own values, so removing them from
    // the element loses nothing in memory.
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(element->attributeForName(u"draws-stroke"), QStringLiteral("True"));
    EXPECT_EQ(element->attributeForName(u"dash"), QStringLiteral("c"));
    EXPECT_EQ(element->attributeForName(u"stroke-width"), QStringLiteral("2.5"));
    EXPECT_EQ(element->attributeForName(u"color"), QStringLiteral("#FF102030"));
    EXPECT_FALSE(element->hasAttributeForName(u"children-inherit-values"));
    // Taking over the old terminators goes with one announcement for each value found.
    EXPECT_EQ(posted.count(VLLineEndTerminatorChanged), 1);
    EXPECT_EQ(posted.count(VLLineEndTerminatorScaleChanged), 1);
    EXPECT_EQ(posted.count(VLLineStartTerminatorChanged), 1);

    // Writing terminators never touches the element.
    style->setLineStartTerminator(5);
    style->setLineStartTerminatorScale(2.0);
    EXPECT_EQ(element->childCount(), 0);
    // The dictionary carries the element's text, so terminators left in the XML would show here
    // too.
    EXPECT_FALSE(style->dictionaryRepresentation()
                     .value(QStringLiteral("element"))
                     .toString()
                     .contains(QStringLiteral("terminator")));

    // A word a file holds is kept as it stands (and saved so); only code is
    // refused.
    const auto kept = loaded(QStringLiteral("<line-style join=\"Sharp\" cap=\"butt\"/>"));
    EXPECT_EQ(kept->lineJoin(), QStringLiteral("Sharp"));
    EXPECT_EQ(kept->lineCap(), QStringLiteral("butt"));
    EXPECT_EQ(kept->element()->attributeForName(u"join"), QStringLiteral("Sharp"));
    EXPECT_EQ(kept->element()->attributeForName(u"cap"), QStringLiteral("butt"));
    // Loading kept a lower-case word, but the setter compares exactly: "round" is refused where
    // "Round" is valid.
    EXPECT_EQ(raisedExceptionName([&] { kept->setLineCap(QStringLiteral("round")); }),
              QStringLiteral("InvalidLineCap"));
}

TEST_F(LineStyle, SettersValidateWriteAndUndo)
{
    auto style = record();
    style->setLineCap(QStringLiteral("Round"));
    style->setStrokeWidth(3.25);
    // Ends the undo step of the first two edits, so that the undo further down restores the
    // cleared cap and goes no further back.
    vltest::processEvents();
    EXPECT_EQ(style->element()->attributeForName(u"cap"), QStringLiteral("Round"));
    EXPECT_EQ(style->element()->attributeForName(u"stroke-width"), QStringLiteral("3.25"));

    // Taken before the two refused calls, to show that the word is checked before the element is
    // touched.
    const QString before = subrecordtest::xmlText(style->element());
    EXPECT_EQ(raisedExceptionName([&] { style->setLineCap(QStringLiteral("round")); }),
              QStringLiteral("InvalidLineCap"));
    // "Square" is a valid cap but no valid join, so the two setters must not share one list of
    // words.
    EXPECT_EQ(raisedExceptionName([&] { style->setLineJoin(QStringLiteral("Square")); }),
              QStringLiteral("InvalidLineJoin"));
    EXPECT_EQ(style->lineCap(), QStringLiteral("Round"));
    EXPECT_EQ(subrecordtest::xmlText(style->element()), before);

    // An empty word clears the cap and is not refused as unknown. The attribute goes with it.
    style->setLineCap(QStringLiteral(""));
    vltest::processEvents();
    EXPECT_TRUE(style->lineCap().isNull());
    EXPECT_FALSE(style->element()->hasAttributeForName(u"cap"));
    undo.undo();
    EXPECT_EQ(style->element()->attributeForName(u"cap"), QStringLiteral("Round"));

    // Undoing a terminator change restores it and announces it again.
    style->setLineEndTerminator(7);
    vltest::processEvents();
    // Made after the edit and bound to this style, so the single count below can come only from
    // the undo.
    NotificationRecorder posted(style.get());
    undo.undo();
    EXPECT_TRUE(style->lineEndTerminator().isNull());
    EXPECT_EQ(posted.count(VLLineEndTerminatorChanged), 1);
    EXPECT_EQ(posted.last.object(), style.get());
    undo.redo();
    EXPECT_EQ(style->lineEndTerminator().toInt(), 7);

    // Key-value coding reaches the same setters.
    style->setValueForKey(QStringLiteral("C4V2AFF"), QStringLiteral("strokeColor"));
    // The setter for keys turns the text into a themed colour, and the same text is written back
    // to the element.
    EXPECT_EQ(style->element()->attributeForName(u"color"), QStringLiteral("C4V2AFF"));
    EXPECT_EQ(style->valueForKey(QStringLiteral("strokeColor")).value<VLThemedColor>().attributeRepresentation(),
              QStringLiteral("C4V2AFF"));
    // A value that is no colour changes nothing.
    style->setValueForKey(42, QStringLiteral("strokeColor"));
    EXPECT_EQ(style->element()->attributeForName(u"color"), QStringLiteral("C4V2AFF"));
}

// Width, terminators and their scales hold numbers: a text that reads as one
// is stored as that number, anything else is refused before anything changes.
TEST_F(LineStyle, NumberFieldsTakeNumbersOnly)
{
    struct Field
    {
        const char *key;
        // Pointers to the member functions let one loop run the same checks on five setters and
        // getters.
        void (VLDLineStyle::*set)(const QVariant &);
        QVariant (VLDLineStyle::*get)() const;
        const char *given;
        // The type matters as well as the value: terminators are expected as 64-bit integers,
        // width and scales as doubles.
        QVariant expected;
    };
    const std::vector<Field> fields{
        {"strokeWidth", &VLDLineStyle::setStrokeWidth, &VLDLineStyle::strokeWidth, "2.5", QVariant(2.5)},
        {"lineStartTerminatorScale", &VLDLineStyle::setLineStartTerminatorScale,
         &VLDLineStyle::lineStartTerminatorScale, "1.5", QVariant(1.5)},
        {"lineEndTerminatorScale", &VLDLineStyle::setLineEndTerminatorScale, &VLDLineStyle::lineEndTerminatorScale,
         "1.5", QVariant(1.5)},
        {"lineStartTerminator", &VLDLineStyle::setLineStartTerminator, &VLDLineStyle::lineStartTerminator, "7",
         QVariant::fromValue<qint64>(7)},
        {"lineEndTerminator", &VLDLineStyle::setLineEndTerminator, &VLDLineStyle::lineEndTerminator, "7",
         QVariant::fromValue<qint64>(7)},
    };
    for (const Field &field : fields) {
        SCOPED_TRACE(field.key);
        auto style = record();
        ((*style).*field.set)(QString::fromLatin1(field.given));
        const QVariant stored = ((*style).*field.get)();
        // QVariant can find numbers of different types equal, so the type is compared separately.
        // Otherwise an integer 7 and a double 7 would look alike.
        EXPECT_EQ(stored.typeId(), field.expected.typeId());
        EXPECT_EQ(stored, field.expected);
        const QString before = subrecordtest::xmlText(style->element());
        // The text is no number, so the setter raises. The stored value and the element must both
        // be as they were, which the two checks after this one compare.
        EXPECT_EQ(raisedExceptionName([&] { ((*style).*field.set)(QStringLiteral("abc")); }),
                  QStringLiteral("NSInvalidArgumentException"));
        EXPECT_EQ(((*style).*field.get)(), stored);
        EXPECT_EQ(subrecordtest::xmlText(style->element()), before);
    }
    auto style = record();
    // The flag takes words without regard to the written form: "Yes" is stored as true and saved
    // as "True", as "yes" is on loading.
    style->setDrawsStroke(QStringLiteral("Yes"));
    EXPECT_EQ(style->drawsStroke(), QVariant(true));
    EXPECT_EQ(style->element()->attributeForName(u"draws-stroke"), QStringLiteral("True"));
}

// The dash is one character the file can carry as itself; anything else is
// refused with a warning and never written as an empty or another letter.
TEST_F(LineStyle, DashIsOneCharacterOrRefused)
{
    auto log = std::make_shared<VLMemoryAppender>();
    // The appender is added to the shared logger, so it has to be removed again at the end of the
    // test.
    VLLogger::addAppender(log);
    const QVariant c(int('c'));
    struct Case
    {
        const char *what;
        QVariant given;
        QVariant stored; // null: none; equal to c: refused
        // Expected dash attribute afterwards. An empty text means the attribute must be absent,
        // not present and empty.
        QString written;
    };
    // The character is stored as a signed byte. U+00E9 is 233, which becomes 233 - 256 = -23 and
    // is still written as the same letter. The code 100 is "d". The code 300 does not fit into a
    // byte, and neither do U+2014 and U+0161, so they are refused, as are a control character and
    // a date.
    const std::vector<Case> cases{
        {"letter", QStringLiteral("e"), QVariant(int('e')), QStringLiteral("e")},
        {"first letter of a text", QStringLiteral("bx"), QVariant(int('b')), QStringLiteral("b")},
        {"Latin-1 letter", QString(QChar(0xE9)), QVariant(-23), QString(QChar(0xE9))},
        {"code", QVariant(100), QVariant(int('d')), QStringLiteral("d")},
        {"empty text", QStringLiteral(""), QVariant(), QString()},
        {"em dash", QString(QChar(0x2014)), c, QStringLiteral("c")},
        {"letter above U+00FF", QString(QChar(0x0161)), c, QStringLiteral("c")},
        {"control character", QString(QChar(0x01)), c, QStringLiteral("c")},
        {"code above a byte", QVariant(300), c, QStringLiteral("c")},
        {"not a number", QVariant(QDate(2020, 1, 1)), c, QStringLiteral("c")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        auto style = record();
        // Starting from "c" tells a refusal, which leaves "c" in place, from a clearing, which
        // leaves no dash.
        style->setLineDash(int('c'));
        // Cleared after the first write so that only messages about the tested value are counted.
        log->clear();
        style->setLineDash(test.given);
        EXPECT_EQ(style->lineDash(), test.stored);
        EXPECT_EQ(style->element()->attributeForName(u"dash"), test.written);
        EXPECT_EQ(style->element()->hasAttributeForName(u"dash"), !test.written.isEmpty());
        // One warning is expected when the value was refused. Clearing the dash with an empty text
        // is valid and logs none.
        EXPECT_EQ(log->messages().filter(QStringLiteral("The line dash")).size(), test.stored == c ? 1 : 0);
    }

    // Read from a file: a Latin-1 letter comes back as itself; a dash that
    // cannot be kept reads as none, with a warning.
    auto latin = loaded(QStringLiteral("<line-style dash=\"%1\"/>").arg(QChar(0xE9)));
    EXPECT_EQ(latin->element()->attributeForName(u"dash"), QString(QChar(0xE9)));
    log->clear();
    // The em dash cannot be kept. There is no earlier value to fall back on, so the record ends up
    // without a dash, while the cap from the same element is still loaded.
    auto wide = loaded(QStringLiteral("<line-style dash=\"%1\" cap=\"Round\"/>").arg(QChar(0x2014)));
    EXPECT_TRUE(wide->lineDash().isNull());
    EXPECT_FALSE(wide->element()->hasAttributeForName(u"dash"));
    EXPECT_EQ(wide->lineCap(), QStringLiteral("Round"));
    EXPECT_EQ(log->messages().filter(QStringLiteral("The line dash")).size(), 1);
    VLLogger::removeAppender(log);
}

TEST_F(LineStyle, DefaultsAndUnknownKeys)
{
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("drawsStroke")), QVariant(true));
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("strokeWidth")).toDouble(), 1.0);
    // The default dash is given as a character code too; 97 is "a".
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("lineDash")).toInt(), 97);
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("lineCap")).toString(), QStringLiteral("Butt"));
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("lineJoin")).toString(), QStringLiteral("Round"));
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("lineEndTerminatorScale")).toDouble(), 1.0);
    EXPECT_EQ(VLDLineStyle::defaultValueForKey(QStringLiteral("strokeColor")).value<VLThemedColor>(),
              VLThemedColor::textColor(0, 0));
    // A key that is not a property of the line style raises and gives no empty value.
    EXPECT_EQ(raisedExceptionName([] { VLDLineStyle::defaultValueForKey(QStringLiteral("fillColor")); }),
              QStringLiteral("Unknown key exception"));
}

TEST_F(LineStyle, ReportsDrawingChangesToItsOwnerAndLetsGoOnDeletion)
{
    auto owner = OwnerStyle::initWithDocument(&document);
    auto style = record();
    // The owner is set before observing starts, so that the edits below have someone to report to.
    style->setTopicNodeStyle(owner);
    style->startObserving();

    // Three edits give two reports, since the inheritance flag is not passed on to the owner. The
    // paths carry the prefix "lineStyle.", which tells the owner which of its sub-records has
    // changed.
    style->setStrokeWidth(2);
    style->setLineStartTerminatorScale(0.5);
    style->setChildrenInheritValues(true);
    EXPECT_EQ(owner->changed, QStringList({QStringLiteral("lineStyle.strokeWidth"),
                                           QStringLiteral("lineStyle.lineStartTerminatorScale")}));
    // Keeps the edits above out of the undo step that covers the deletion.
    vltest::processEvents();

    // Deletion cuts the back link (undoably) and detaches the element.
    auto parent = VLXMLElement::initWithName(QStringLiteral("topic-node-style"));
    // The element is put under a parent first, so that its removal from there can be seen in the
    // child count.
    parent->addChild(style->element());
    // Cuts the link to the owner, lets go of the element, takes it out of its parent and stops
    // observing.
    style->prepareForDeletion();
    EXPECT_EQ(style->topicNodeStyleObject(), nullptr);
    EXPECT_FALSE(style->element());
    EXPECT_EQ(parent->childCount(), 0);
    style->setStrokeWidth(5); // no longer observing: the owner hears nothing
    EXPECT_EQ(owner->changed.size(), 2);
    vltest::processEvents();
    // One undo brings back the owner, the element and the observing together. If the record did
    // not observe again, later edits would no longer reach the owner.
    undo.undo();
    EXPECT_EQ(style->topicNodeStyleObject(), owner);
    EXPECT_TRUE(style->element()) << "the owner's own undo puts the element back in its place";
    EXPECT_TRUE(style->isObserving());
}

TEST_F(LineStyle, ThumbnailsOfTheTopicOrOfTheWholeMap)
{
    subrecordtest::ThumbnailRecorder thumbnails;
    QList<VLDTopicNode *> &invalidated = thumbnails.invalidated;
    const auto [root, mapRoot, child] = subrecordtest::mapWithChild(document);

    auto style = record();
    style->setTopicNodeStyle(child->view());
    // Tying the record to a topic may already invalidate thumbnails, so the list is emptied before
    // the edit that is measured.
    invalidated.clear();
    style->setStrokeWidth(2);
    // While children do not inherit the values, a new width concerns the one topic only.
    EXPECT_EQ(invalidated, QList<VLDTopicNode *>({child.get()}));
    invalidated.clear();
    style->setChildrenInheritValues(true);
    // The inheritance flag is on by now, so the join reaches the whole map, unlike the width
    // before it. The two edits add the map's root and the child once each, which gives four
    // entries.
    style->setLineJoin(QStringLiteral("Bevel"));
    EXPECT_EQ(invalidated, QList<VLDTopicNode *>({mapRoot.get(), child.get(), mapRoot.get(), child.get()}));

    // A theme's link-line style has no topic to redraw.
    auto linkLineStyle = record();
    // Empties the list once more, so that the entries of the first style are not taken for those
    // of the untied one.
    invalidated.clear();
    linkLineStyle->setStrokeWidth(4);
    EXPECT_TRUE(invalidated.isEmpty());
}

} // namespace
