/*
 * Checks a line object that follows the selected map of its document through key-value observing,
 * and a transformed character that keeps its own copy of a text. Small observable classes form the
 * chain from document to root to map, and their setters announce each change so that a
 * subscription can move from one map to the next. The fixture installs providers for the current
 * document and the default colour before a line is made, and removes them afterwards.
 * Subscriptions are counted in the shared notification centre, which reveals missing, doubled and
 * leftover ones.
 */
#include "foundation/VLFlexiBranchTransformedCharacter.h"
#include "foundation/VLFlexiLine.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "foundation/VLKVObservation.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

namespace flexilinetest {

// Stand-ins for the model's map, document root and document: just the keys a
// line follows.
class Map : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(QString colorSet READ colorSet WRITE setColorSet)
    Q_PROPERTY(QString theme READ theme WRITE setTheme)

public:
    QString colorSet() const { return m_colorSet; }
    void setColorSet(const QString &value)
    {
        // The two announcements have to enclose the assignment: an observer that asked for prior
        // notice must hear the first while the old value is still in place. Setting an equal value
        // is announced too.
        willChangeValueForKey(QStringLiteral("colorSet"));
        m_colorSet = value;
        didChangeValueForKey(QStringLiteral("colorSet"));
    }
    QString theme() const { return m_theme; }
    void setTheme(const QString &value)
    {
        willChangeValueForKey(QStringLiteral("theme"));
        m_theme = value;
        didChangeValueForKey(QStringLiteral("theme"));
    }

private:
    QString m_colorSet;
    QString m_theme;
};

class Root : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(Map *selectedMap READ selectedMap WRITE setSelectedMap)

public:
    Map *selectedMap() const { return m_selectedMap.get(); }
    void setSelectedMap(Map *map)
    {
        willChangeValueForKey(QStringLiteral("selectedMap"));
        // The property works with a raw pointer, so ownership is regained through
        // shared_from_this(). The map must therefore already be held by a shared_ptr. Null is
        // allowed and clears the selection.
        m_selectedMap = map ? std::static_pointer_cast<Map>(map->shared_from_this()) : nullptr;
        didChangeValueForKey(QStringLiteral("selectedMap"));
    }

private:
    std::shared_ptr<Map> m_selectedMap;
};

class Document : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(Root *vellumarDocument READ vellumarDocument)

public:
    // The root is made with the document and has no setter, so the first step of the key path
    // stays the same and only the selected map changes.
    Document() : m_root(std::make_shared<Root>()) {}
    Root *vellumarDocument() const { return m_root.get(); }

private:
    std::shared_ptr<Root> m_root;
};

// Counts the line's announcements, in order.
class Recorder : public VLObject
{
    Q_OBJECT

public:
    void changedForKeyPath(const QString &keyPath, VLObject *, const VLKeyValueChange &change, const QVariant &)
    {
        // With the prior option a change arrives twice, and isPrior tells the call before it from
        // the call after it.
        keys << (change.isPrior ? QStringLiteral("will ") : QStringLiteral("did ")) + keyPath;
    }
    QStringList keys;
};

// The observer is only compared by address and not dereferenced, so the address of an object that
// has already been destroyed may be passed.
int subscriptionsOn(const VLObject *object, const QObject *observer)
{
    int count = 0;
    for (const auto &observation : VLKVONotificationCenter::defaultCenter()->allObservationsForObject(object)) {
        if (observation->observer() == observer)
            ++count;
    }
    return count;
}

struct FlexiLineFixture : ::testing::Test
{
    std::shared_ptr<Document> document = std::make_shared<Document>();
    std::shared_ptr<Map> first = std::make_shared<Map>();
    std::shared_ptr<Map> second = std::make_shared<Map>();

    void SetUp() override
    {
        document->vellumarDocument()->setSelectedMap(first.get());
        // The provider is static and captures this fixture, so TearDown has to clear it; otherwise
        // it would outlive the fixture and point to a destroyed object. It has to be set before
        // VLFlexiLine::init(), which takes its document from it.
        VLFlexiLine::setCurrentDocumentProvider([this] { return std::static_pointer_cast<VLObject>(document); });
        VLFlexiLine::setDefaultStrokeColorProvider([] { return QVariant(QStringLiteral("colour 0/0")); });
    }
    void TearDown() override
    {
        VLFlexiLine::setCurrentDocumentProvider(nullptr);
        VLFlexiLine::setDefaultStrokeColorProvider(nullptr);
    }
};

TEST_F(FlexiLineFixture, InitTakesTheDefaultsAndTheCurrentDocument)
{
    const auto line = VLFlexiLine::init();
    EXPECT_EQ(line->document(), document);
    EXPECT_FALSE(line->drawsStroke());
    EXPECT_EQ(line->strokeWidth(), 1.0f);
    // The flag stays false although the colour below comes from the default provider: taking the
    // default does not mark the line as using it.
    EXPECT_FALSE(line->strokeIsDefaultColor());
    EXPECT_EQ(line->strokeColor().toString(), QStringLiteral("colour 0/0"));
    EXPECT_EQ(line->lineDash(), 'a');
    EXPECT_EQ(line->lineCap(), 1);
    EXPECT_EQ(line->lineJoin(), 1);
    EXPECT_EQ(line->lineStartTerminator(), 0);
    EXPECT_EQ(line->lineEndTerminator(), 0);
    EXPECT_EQ(line->lineStartTerminatorScale(), 1.0f);
    EXPECT_EQ(line->lineEndTerminatorScale(), 1.0f);

    // Without a current document the line observes nothing and still works.
    VLFlexiLine::setCurrentDocumentProvider(nullptr);
    const auto loose = VLFlexiLine::init();
    EXPECT_EQ(loose->document(), nullptr);
    EXPECT_TRUE(VLKVONotificationCenter::defaultCenter()->allObservationsForObserver(loose.get()).isEmpty());
}

TEST_F(FlexiLineFixture, FollowsTheSelectedMap)
{
    auto line = VLFlexiLine::init();
    EXPECT_EQ(subscriptionsOn(document.get(), line.get()), 1);
    EXPECT_EQ(subscriptionsOn(first.get(), line.get()), 2); // colorSet and theme

    // The line itself is not touched here. The change of selection alone has to move both map
    // subscriptions from the first map to the second.
    document->vellumarDocument()->setSelectedMap(second.get());
    EXPECT_EQ(subscriptionsOn(first.get(), line.get()), 0);
    EXPECT_EQ(subscriptionsOn(second.get(), line.get()), 2);

    // Colour-set and theme changes are heard and change nothing.
    second->setColorSet(QStringLiteral("other"));
    second->setTheme(QStringLiteral("other"));
    EXPECT_EQ(line->strokeColor().toString(), QStringLiteral("colour 0/0"));

    // A null map in the middle of the path must drop the old subscriptions but keep the one on the
    // document, so that the next selection is picked up again.
    document->vellumarDocument()->setSelectedMap(nullptr);
    EXPECT_EQ(subscriptionsOn(second.get(), line.get()), 0);
    document->vellumarDocument()->setSelectedMap(first.get());
    EXPECT_EQ(subscriptionsOn(first.get(), line.get()), 2);

    // Going away ends every subscription.
    const QObject *gone = line.get();
    line.reset();
    EXPECT_EQ(subscriptionsOn(document.get(), gone), 0);
    EXPECT_EQ(subscriptionsOn(first.get(), gone), 0);
}

TEST_F(FlexiLineFixture, CopyTakesEverySettingAndObservesOnce)
{
    auto line = VLFlexiLine::init();
    // Each value set here differs from its default, for example 2.5 against 1 for the width, so a
    // setting that the copy missed would show up below.
    line->setDrawsStroke(true);
    line->setStrokeWidth(2.5f);
    line->setStrokeIsDefaultColor(true);
    line->setStrokeColor(QStringLiteral("red"));
    line->setLineDash('d');
    line->setLineCap(2);
    line->setLineJoin(0);
    line->setLineStartTerminator(3);
    line->setLineEndTerminator(17);
    line->setLineStartTerminatorScale(2);
    line->setLineEndTerminatorScale(0.5f);

    // This document is not the one the provider returns, so the checks can tell whether the copy
    // took the line's document or the current one.
    auto otherDocument = std::make_shared<Document>();
    auto otherMap = std::make_shared<Map>();
    otherDocument->vellumarDocument()->setSelectedMap(otherMap.get());
    line->setDocument(otherDocument);

    const auto copy = line->copy();
    EXPECT_EQ(copy->document(), otherDocument);
    EXPECT_TRUE(copy->drawsStroke());
    EXPECT_EQ(copy->strokeWidth(), 2.5f);
    EXPECT_TRUE(copy->strokeIsDefaultColor());
    EXPECT_EQ(copy->strokeColor().toString(), QStringLiteral("red"));
    EXPECT_EQ(copy->lineDash(), 'd');
    EXPECT_EQ(copy->lineCap(), 2);
    EXPECT_EQ(copy->lineJoin(), 0);
    EXPECT_EQ(copy->lineStartTerminator(), 3);
    EXPECT_EQ(copy->lineEndTerminator(), 17);
    EXPECT_EQ(copy->lineStartTerminatorScale(), 2.0f);
    EXPECT_EQ(copy->lineEndTerminatorScale(), 0.5f);

    // The copy follows its own document, once, and not the current one.
    EXPECT_EQ(subscriptionsOn(otherDocument.get(), copy.get()), 1);
    EXPECT_EQ(subscriptionsOn(otherMap.get(), copy.get()), 2);
    // A count above zero would mean that the copy had subscribed to the current document and kept
    // that subscription.
    EXPECT_EQ(subscriptionsOn(document.get(), copy.get()), 0);
    EXPECT_EQ(subscriptionsOn(first.get(), copy.get()), 0);
}

TEST_F(FlexiLineFixture, FlipTerminatorsSwapsAndAnnouncesInOrder)
{
    auto line = VLFlexiLine::init();
    // Only the start side is changed. The end keeps its defaults, 0 and 1.0, so the swap is
    // visible on both sides.
    line->setLineStartTerminator(3);
    line->setLineStartTerminatorScale(2);
    auto recorder = std::make_shared<Recorder>();
    const QStringList keys{QStringLiteral("lineStartTerminator"), QStringLiteral("lineStartTerminatorScale"),
                           QStringLiteral("lineEndTerminator"), QStringLiteral("lineEndTerminatorScale")};
    for (const QString &key : keys)
        line->addObserver(recorder.get(), key, &Recorder::changedForKeyPath, QVariant(),
                          VLKeyValueObservingOptionPrior);

    line->flipTerminators();
    EXPECT_EQ(line->lineStartTerminator(), 0);
    EXPECT_EQ(line->lineStartTerminatorScale(), 1.0f);
    EXPECT_EQ(line->lineEndTerminator(), 3);
    EXPECT_EQ(line->lineEndTerminatorScale(), 2.0f);
    // The expected order is four "will" calls followed by four "did" calls with the keys in the
    // same order, not a pair for each key. By the first "did", all four keys have been announced
    // as changing.
    QStringList expected;
    for (const QString &key : keys)
        expected << QStringLiteral("will ") + key;
    for (const QString &key : keys)
        expected << QStringLiteral("did ") + key;
    EXPECT_EQ(recorder->keys, expected);
    // The recorder was declared after the line and is destroyed before it, so it is unsubscribed
    // while it still exists.
    VLKVONotificationCenter::defaultCenter()->removeObserver(recorder.get());
}

TEST(FlexiBranchTransformedCharacter, StoresALeftAlignedCopy)
{
    QTextDocument text;
    text.setPlainText(QStringLiteral("a\nb"));
    QTextCursor cursor(&text);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    // The cursor stands at the start without a selection, so only the first paragraph gets this
    // format. The second keeps the default line height, which makes the spreading checked below
    // visible.
    cursor.setBlockFormat(centred);

    VLFlexiBranchTransformedCharacter character;
    character.setAttributedString(&text);
    const auto stored = character.attributedString();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toPlainText(), QStringLiteral("a\nb"));
    for (QTextBlock block = stored->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignLeft);
        // The first paragraph's other settings go over the whole text.
        EXPECT_EQ(block.blockFormat().lineHeight(), 150);
    }
    // The caller's text is not touched, and later edits of it do not leak in.
    EXPECT_EQ(text.begin().blockFormat().alignment(), Qt::AlignHCenter);
    text.setPlainText(QStringLiteral("changed"));
    EXPECT_EQ(character.attributedString()->toPlainText(), QStringLiteral("a\nb"));

    // Null removes the stored text, so the getter then returns nothing instead of an empty
    // document.
    character.setAttributedString(nullptr);
    EXPECT_FALSE(character.attributedString());

    character.setDrawPoint(QPointF(3, 4));
    // 0.5 has an exact binary form, so the float can be compared directly below.
    character.setAngle(0.5f);
    character.setTransform(QTransform::fromTranslate(1, 2));
    EXPECT_EQ(character.drawPoint(), QPointF(3, 4));
    EXPECT_EQ(character.angle(), 0.5f);
    EXPECT_EQ(character.transform(), QTransform::fromTranslate(1, 2));
}

} // namespace flexilinetest

#include "FlexiLineTest.moc"
