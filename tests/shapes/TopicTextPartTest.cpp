/*
 * Checks how a topic's title is measured, written back to the topic and kept in step with it.
 * Changes travel both ways: a new title in the topic reaches the text storage, and an edit in the
 * storage reaches the topic once textStorageWillProcessEditing has run. A text view set on the
 * part marks the title as being edited, which holds back ordinary changes from the topic but not
 * an undo. Expected sizes come from the font in use, plus 6 for the margins.
 */
#include "ShapeTestSupport.h"

#include "model/VLDResource.h"
#include "platform/VLAttributedString.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLVRichTextModel.h"

#include <QFontMetricsF>
#include <QTextLayout>

using namespace shapetest;

namespace {

struct TopicTextPart : ShapeFixture
{
    VLVRichTextModel *text() const { return part<VLVRichTextModel>(VLVPartType::Text); }
    // Height of one line in the default font, measured with Qt itself so that the expected sizes
    // hold on machines with other fonts.
    static double lineHeight()
    {
        QTextLayout layout(QStringLiteral("A"), VLTextStorage::userFont());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Leading is left out of a QTextLine's height unless asked for, and it must be asked for
        // before the height is read.
        line.setLeadingIncluded(true);
        line.setLineWidth(1000);
        layout.endLayout();
        return line.height();
    }
    // Gives "word0 word1 word2" for 3 and an empty string for 0.
    static QString words(int n)
    {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << QStringLiteral("word%1").arg(i);
        return list.join(QLatin1Char(' '));
    }
};

TEST_F(TopicTextPart, EmptyTitleIsOneLineHighWithoutItsMargins)
{
    topic()->setPlainTextTitle(QString());
    ASSERT_TRUE(text());
    // The width of 6 is margins alone, while the height leaves the vertical margins out;
    // textMinHeight below includes them.
    EXPECT_EQ(text()->size(), QSizeF(6, lineHeight()));
    EXPECT_DOUBLE_EQ(text()->textMinHeight(), lineHeight() + 6);

    topic()->setImageLeft(registeredImage(document, 10, 10));
    EXPECT_EQ(text()->size().height(), 0) << "an empty title beside an image takes no height";
}

TEST_F(TopicTextPart, LongTitleWrapsAt400AndShrinksToItsLongestLine)
{
    topic()->setPlainTextTitle(words(40));
    ASSERT_TRUE(text()->isTextWrapping());
    // The wrap width limits the text, and the margins of 6 come on top of it. layoutWidth is the
    // same measure without the margins.
    EXPECT_LE(text()->size().width(), VLVRichTextModel::DefaultWrapWidth + 6);
    EXPECT_GT(text()->size().width(), VLVRichTextModel::DefaultWrapWidth / 2);
    EXPECT_DOUBLE_EQ(text()->layoutWidth(), text()->size().width() - 6);
    EXPECT_GT(text()->size().height(), 2 * lineHeight());

    topic()->setPlainTextTitle(QStringLiteral("Short"));
    EXPECT_FALSE(text()->isTextWrapping());
    const QFontMetricsF metrics(VLTextStorage::userFont());
    // The natural width of the text plus 1, plus the margins of 6. The tolerance allows for
    // rounding in the font's metrics.
    EXPECT_NEAR(text()->size().width(), metrics.horizontalAdvance(QStringLiteral("Short")) + 1 + 6, 1.0);
}

TEST_F(TopicTextPart, PreferredSizes)
{
    topic()->setPlainTextTitle(QStringLiteral("Title"));
    struct Case
    {
        QVariant width, height;
        QSizeF expected;
    };
    const double h = lineHeight();
    // Taken while no preferred size is set, so it is the natural width with its margins and serves
    // the cases that set no width.
    const double w = text()->size().width();
    // Preferred sizes leave the margins out, so 200 becomes 206 and 100 becomes 106. A width of 5
    // is raised to 10 and gives 16. An expected height of -1 means that the height is not
    // compared, as the number of lines in so narrow a column depends on the font.
    const Case cases[] = {
        {5, QVariant(), QSizeF(16, -1)},       // never narrower than 10
        {200, QVariant(), QSizeF(206, h + 6)}, // a fixed width
        {QVariant(), 2, QSizeF(w, h + 6)},     // a smaller height has no effect
        {QVariant(), 100, QSizeF(w, 106)},     // a larger one sets it
        {0, 0, QSizeF(w, h + 6)},              // zero counts as not set
    };
    for (const Case &c : cases) {
        // Both values are set in each pass, so an invalid QVariant also clears what the case
        // before left behind.
        view()->setPreferredTextWidth(c.width);
        view()->setPreferredTextHeight(c.height);
        const QSizeF size = text()->size();
        EXPECT_EQ(c.expected.height() < 0 ? QSizeF(size.width(), -1) : size, c.expected)
            << c.width.toString().toStdString() << " " << c.height.toString().toStdString();
    }
}

// Sizes measured one at a time are recorded first, then spoilt and measured again in one batch,
// which must give the same results.
TEST_F(TopicTextPart, BatchMeasurementGivesTheSameSizes)
{
    QList<std::shared_ptr<VLMTopicNodeViewModel>> children;
    QList<VLVRichTextModel *> titles;
    QList<QSizeF> serial;
    // The loop variable hides the fixture's function of the same name, hence the qualified call
    // below.
    for (int words : {0, 1, 12, 60}) {
        children << childViewModel(VLDTopicNode::TopicType, TopicTextPart::words(words));
        auto *shape = static_cast<VLMTopicShapeModelBase *>(children.last()->topicShapeModel().get());
        titles << shape->textPart();
        serial << titles.last()->size();
    }
    children.first()->topicNode()->view()->setPreferredTextWidth(120);
    // The preferred width was set after the first size had been recorded, so that entry has to be
    // read again.
    serial[0] = titles.first()->size();
    for (VLVRichTextModel *title : titles)
        title->forceSetHeight(0);
    VLVRichTextModel::recalculateSizes(titles);
    for (qsizetype i = 0; i < titles.size(); ++i)
        EXPECT_EQ(titles.at(i)->size(), serial.at(i)) << i;
    for (const auto &child : children)
        child->prepareForRemoval();
}

TEST_F(TopicTextPart, TitleEditsRaiseSizeChangedOnlyWhenTheSizeChanges)
{
    EventCounter sizes(text(), VLPartSizeChangedEvent);
    topic()->setPlainTextTitle(QStringLiteral("A much longer title than before"));
    EXPECT_EQ(sizes.count, 1);
    // Measuring the same text again gives the same size, so the count must stay at 1.
    text()->recalculateSize();
    EXPECT_EQ(sizes.count, 1);
}

TEST_F(TopicTextPart, EditsAreWrittenBackWithLinksAsHyperlinkGroups)
{
    const auto element = VLXMLElement::initWithXMLString(
        QStringLiteral("<rich-text xml:space=\"preserve\"><text-run>Before </text-run>"
                       "<hyperlink url=\"https://example.org/a b\"><text-run>link</text-run></hyperlink>"
                       "<text-run> after<p/>next</text-run></rich-text>"));
    // The editor's change arrives in the storage; the topic still has the old title.
    const QString before = topic()->plainTextTitle();
    text()->textStorage()->regenerateFromXMLElement(element);
    // Clears what setting up left behind, so anything that can be undone later comes from the
    // write-back.
    undo.removeAllActions();
    // Marked text is what an input method is still composing. Until it is settled the topic must
    // not take it over, nor may an undo step appear.
    text()->setHasMarkedText(true);
    text()->textStorageWillProcessEditing();
    EXPECT_EQ(topic()->plainTextTitle(), before);
    EXPECT_FALSE(undo.canUndo()) << "nothing is written during a composition";
    text()->setHasMarkedText(false);
    text()->textStorageWillProcessEditing();
    const auto written = topic()->richTextElement();
    ASSERT_TRUE(written);
    QStringList names;
    for (const auto &child : written->childElements())
        names << child->name();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("text-run"), QStringLiteral("hyperlink"), QStringLiteral("text-run")}));
    // The space in the address has to come back as it went in, without being escaped.
    EXPECT_EQ(written->childElements().at(1)->attributeForName(u"url"), QStringLiteral("https://example.org/a b"));
    EXPECT_EQ(written->childElements().at(1)->childElements().size(), 1u);
    // The <p/> inside the last run turns into a line break in the plain title.
    EXPECT_EQ(topic()->plainTextTitle(), QStringLiteral("Before link after\nnext"));
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Title"));
}

TEST_F(TopicTextPart, UndoRegeneratesTheTitleEvenUnderTheEditor)
{
    topic()->setPlainTextTitle(QStringLiteral("Old"));
    // Lets the event loop finish the undo group of the first title before the stack is emptied, so
    // that group does not end up on it afterwards.
    vltest::processEvents();
    undo.removeAllActions();
    QObject editor;
    // Any QObject will do here: being set as the text view is enough to count as an editor.
    text()->setTextView(&editor);
    text()->textStorage()->regenerateFromXMLElement(VLDTopic::richTextElementWithPlainText(QStringLiteral("New")));
    text()->textStorageWillProcessEditing();
    EXPECT_EQ(topic()->plainTextTitle(), QStringLiteral("New"));
    vltest::processEvents();
    undo.undo();
    vltest::processEvents();
    EXPECT_EQ(topic()->plainTextTitle(), QStringLiteral("Old"));
    EXPECT_EQ(text()->textStorage()->string(), QStringLiteral("Old")) << "regenerated while being edited";
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Edit Topic Title"));
    // The editor is a local object, so it is taken off the part before it goes out of scope.
    text()->setTextView(nullptr);
}

TEST_F(TopicTextPart, EmptiedTitleIsWrittenAsOneEmptyRun)
{
    topic()->setPlainTextTitle(QStringLiteral("Gone soon"));
    // Replaces the full range with nothing, as selecting the whole title and deleting it would.
    text()->textStorage()->replaceCharacters(VLRange{0, text()->textStorage()->length()}, QString());
    text()->textStorageWillProcessEditing();
    const auto element = topic()->richTextElement();
    ASSERT_TRUE(element);
    // The element keeps one run even without text, so it is never written without children.
    ASSERT_EQ(element->childElements().size(), 1u);
    EXPECT_EQ(element->childElements().front()->name(), QStringLiteral("text-run"));
    EXPECT_TRUE(element->childElements().front()->stringValue().isEmpty());
}

TEST_F(TopicTextPart, NewBackgroundRecoloursTheTitleInPlaceUnderTheEditor)
{
    topic()->setRichTextElement(VLXMLElement::initWithXMLString(
        QStringLiteral("<rich-text><text-run font-color=\"Automatic\">Dark</text-run></rich-text>")));
    const auto colourAt0 = [this] {
        return text()->textStorage()->attributesAtIndex(0).value(VLTextAttribute::ForegroundColor).value<QColor>();
    };
    const QColor onWhite = colourAt0();
    QObject editor;
    text()->setTextView(&editor);
    int characterEdits = 0;
    // Changes of attributes raise the same signal with other bits in the mask. Counting those with
    // EditedCharacters shows whether the text itself was replaced, which would disturb an editor
    // at work on it.
    QObject::connect(text()->textStorage(), &VLTextStorage::didProcessEditing,
                     [&characterEdits](int mask, int, int, int) {
                         if (mask & VLTextStorage::EditedCharacters)
                             ++characterEdits;
                     });
    rootViewModel->setBackgroundColor(Qt::black);
    text()->invalidate();
    EXPECT_NE(colourAt0().rgba(), onWhite.rgba()) << "automatic text follows the background";
    EXPECT_EQ(characterEdits, 0) << "the editor's characters are left alone";
    EXPECT_EQ(text()->textStorage()->string(), QStringLiteral("Dark"));
    text()->setTextView(nullptr);
}

TEST_F(TopicTextPart, TitleFollowsTheModelUnlessBeingEdited)
{
    topic()->setPlainTextTitle(QStringLiteral("One"));
    EXPECT_EQ(text()->textStorage()->string(), QStringLiteral("One"));
    QObject editor;
    text()->setTextView(&editor);
    topic()->setPlainTextTitle(QStringLiteral("Two"));
    EXPECT_EQ(text()->textStorage()->string(), QStringLiteral("One")) << "the editor's text is left alone";
    // The change held back from the editor is remembered in this flag.
    EXPECT_TRUE(text()->textChangedSinceLastRender());
    text()->setTextView(nullptr);
    topic()->setPlainTextTitle(QStringLiteral("Three"));
    EXPECT_EQ(text()->textStorage()->string(), QStringLiteral("Three"));
}

// A title never drawn nor edited holds no storage: its size, length and
// smallest font follow the topic all the same, and the storage built when
// first asked for holds the title as it is then.
TEST_F(TopicTextPart, StorageIsBuiltOnlyWhenAskedForAndHoldsTheTitleAsItIsThen)
{
    const auto child = childViewModel(VLDTopicNode::TopicType, QStringLiteral("First"));
    auto *shape = static_cast<VLMTopicShapeModelBase *>(child->topicShapeModel().get());
    VLVRichTextModel *title = shape->textPart();
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->hasTextStorage());
    // The length of "First", known although no storage exists yet.
    EXPECT_EQ(title->textLength(), 5);
    const QSizeF shortSize = title->size();

    child->topicNode()->topic()->setPlainTextTitle(words(40));
    EXPECT_FALSE(title->hasTextStorage()) << "a change of the title builds no storage";
    EXPECT_TRUE(title->isTextWrapping());
    EXPECT_GT(title->size().height(), shortSize.height());
    EXPECT_EQ(title->textLength(), words(40).size());
    // Read while there is still no storage, to be compared below with what the storage itself
    // reports.
    const double measuredSmallest = title->minTextSize();

    ASSERT_TRUE(title->textStorage());
    EXPECT_TRUE(title->hasTextStorage());
    EXPECT_EQ(title->textStorage()->string(), words(40));
    EXPECT_DOUBLE_EQ(title->textStorage()->minTextSize(), measuredSmallest);

    // Edits made in the storage built late are written back as usual.
    title->textStorage()->replaceCharacters(VLRange{0, title->textStorage()->length()}, QStringLiteral("Typed"));
    EXPECT_EQ(child->topicNode()->topic()->plainTextTitle(), QStringLiteral("Typed"));
    child->prepareForRemoval();
}

TEST_F(TopicTextPart, RemovedNodeEndsTheObservation)
{
    const auto child = childViewModel();
    auto *childShape = static_cast<VLMTopicShapeModelBase *>(child->topicShapeModel().get());
    auto *childText = dynamic_cast<VLVRichTextModel *>(childShape->partModelForPartType(VLVPartType::Text).get());
    ASSERT_TRUE(childText);
    EXPECT_TRUE(childText->hasObservers());
    // The test goes on using childText after this, so it keeps its own hold on child.
    central->deleteChild(child->sharedTopicNode());
    EXPECT_EQ(childText->shapeModel(), nullptr);
    child->prepareForRemoval();
}

} // namespace
