// The shared speech synthesizer with a recording engine: what is read, in
// which order, and which topic is highlighted and selected meanwhile.

#include "app/VLQtSpeechEngine.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopic.h"
#include "support/FakeSpeechEngine.h"
#include "window/VLSpeechSynthesizer.h"

#include <QElapsedTimer>
#include <QTextToSpeech>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct SpeechSynthesizerTest : modeltest::MapDocumentFixture
{
    VLSpeechSynthesizer &synthesizer = VLSpeechSynthesizer::sharedSpeechSynthesizer();
    std::shared_ptr<vltest::SpeechRecord> speech;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        speech = vltest::installFakeSpeechEngine();
    }
    void TearDown() override
    {
        VLSpeechSynthesizer::setEngineMaker({});
        MapDocumentFixture::TearDown();
    }

    VLDTopicNode *topic(const QString &title, const QString &notes = {})
    {
        const NodePtr node = central->createChildOfType(VLDTopicNode::TopicType, title);
        if (!notes.isEmpty())
            node->topic()->setPlainTextTopicNotes(notes);
        return node.get();
    }

    QStringList highlightedTitles() const
    {
        QStringList titles;
        for (const NodePtr &node : central->allDescendantTopicNodesIncludingSelf())
            if (node->highlighted())
                titles.append(node->topic()->plainTextTitle());
        return titles;
    }
    QStringList selectedTitles() const
    {
        QStringList titles;
        for (VLDTopicNode *node : map->selectedTopicNodes())
            titles.append(node->topic()->plainTextTitle());
        return titles;
    }
};

// Each utterance with the topics highlighted and selected while it is read.
struct Heard
{
    QString text;
    QStringList highlighted;
    QStringList selected;
    bool operator==(const Heard &) const = default;
};

void PrintTo(const Heard &heard, std::ostream *out)
{
    *out << heard.text.toStdString() << " [" << heard.highlighted.join(',').toStdString() << "] ["
         << heard.selected.join(',').toStdString() << "]";
}

} // namespace

TEST_F(SpeechSynthesizerTest, TitlesAndNotesAreReadInTurnAndAnEmptyNoteIsSkipped)
{
    VLDTopicNode *one = topic("Title 1", "Notes 1");
    VLDTopicNode *two = topic("Title 2");
    VLDTopicNode *three = topic("Title 3", "Notes 3");
    map->addTopicNodeToSelection(central.get());

    synthesizer.speakTopicsAndNotes({one, two, three}, nullptr);
    QList<Heard> heard;
    speech->finishAll([&] { heard.append({speech->spoken.last(), highlightedTitles(), selectedTitles()}); });

    const QStringList t1{"Title 1"}, t2{"Title 2"}, t3{"Title 3"};
    EXPECT_EQ(
        heard,
        (QList<Heard>{
            {"Title 1", t1, t1}, {"Notes 1", t1, t1}, {"Title 2", t2, t2}, {"Title 3", t3, t3}, {"Notes 3", t3, t3}}));
    EXPECT_TRUE(highlightedTitles().isEmpty());
    EXPECT_TRUE(synthesizer.queuedTopics().isEmpty());
    EXPECT_FALSE(synthesizer.speakNotes());
}

// Titles alone leave the selection as it was.
TEST_F(SpeechSynthesizerTest, TitlesAloneAreReadWithEachTopicHighlightedAndTheSelectionLeftAlone)
{
    VLDTopicNode *one = topic("One", "not read");
    VLDTopicNode *two = topic("Two");
    map->addTopicNodeToSelection(central.get());

    synthesizer.speakTopics({one, two}, nullptr);
    QList<Heard> heard;
    speech->finishAll([&] { heard.append({speech->spoken.last(), highlightedTitles(), selectedTitles()}); });

    const QStringList selection{central->topic()->plainTextTitle()};
    EXPECT_EQ(heard, (QList<Heard>{{"One", {"One"}, selection}, {"Two", {"Two"}, selection}}));
    EXPECT_TRUE(highlightedTitles().isEmpty());
}

// A notice that arrives after its utterance was stopped must not move a
// new queue on: that would skip a topic.
TEST_F(SpeechSynthesizerTest, StoppingClearsTheHighlightAndALateNoticeReadsNothing)
{
    VLDTopicNode *one = topic("One");
    VLDTopicNode *two = topic("Two");
    VLDTopicNode *three = topic("Three");
    synthesizer.speakTopics({one, two, three}, nullptr);
    speech->finishCurrent();
    ASSERT_EQ(highlightedTitles(), QStringList{"Two"});

    synthesizer.stopSpeakingAnything();
    EXPECT_TRUE(highlightedTitles().isEmpty());
    EXPECT_TRUE(synthesizer.queuedTopics().isEmpty());
    ASSERT_EQ(speech->stopped.size(), 1);
    speech->stopped.takeFirst()();
    EXPECT_EQ(speech->spoken, QStringList({"One", "Two"}));

    // The same late notice while a new queue is being read.
    synthesizer.speakTopics({one, three}, nullptr);
    synthesizer.speakTopics({two, three}, nullptr);
    ASSERT_EQ(speech->stopped.size(), 1);
    speech->stopped.takeFirst()();
    EXPECT_EQ(speech->spoken, QStringList({"One", "Two", "One", "Two"}));
    EXPECT_EQ(synthesizer.queuedTopics(), QList<VLDTopicNode *>({two, three}));
    EXPECT_EQ(highlightedTitles(), QStringList{"Two"});
}

TEST_F(SpeechSynthesizerTest, SpeakingTextEmptiesTheQueueAndClearsTheFirstHighlight)
{
    VLDTopicNode *one = topic("One");
    VLDTopicNode *two = topic("Two");
    synthesizer.speakTopics({one, two}, nullptr);
    ASSERT_TRUE(one->highlighted());

    synthesizer.speakText(QStringLiteral("plain words"));
    EXPECT_FALSE(one->highlighted());
    EXPECT_TRUE(synthesizer.queuedTopics().isEmpty());
    speech->finishAll();
    EXPECT_EQ(speech->spoken, QStringList({"One", "plain words"}));
    EXPECT_FALSE(synthesizer.isSpeaking());
}

// Empty titles are passed over in a loop: a long run of them neither reads
// anything nor deepens the stack, and leaves no highlight behind.
TEST_F(SpeechSynthesizerTest, EmptyTitlesAreSkippedWithoutAPauseOrAHighlight)
{
    struct Case
    {
        int emptyTitles;
        QString last;
        QStringList spoken;
    };
    for (const Case &c : {Case{3, {}, {}}, Case{5000, {}, {}}, Case{2, "Last", {"Last"}}}) {
        SCOPED_TRACE(c.emptyTitles);
        speech->spoken.clear();
        QList<VLDTopicNode *> nodes;
        std::vector<NodePtr> keep;
        for (int i = 0; i < c.emptyTitles; ++i) {
            keep.push_back(VLDTopicNode::initWithDocument(&document));
            if (const auto content = keep.back()->topic())
                content->setPlainTextTitle(QString());
            nodes.append(keep.back().get());
        }
        if (!c.last.isEmpty())
            nodes.append(topic(c.last));
        synthesizer.speakTopics(nodes, nullptr);
        speech->finishAll();
        EXPECT_EQ(speech->spoken, c.spoken);
        EXPECT_TRUE(synthesizer.queuedTopics().isEmpty());
        EXPECT_TRUE(std::none_of(nodes.begin(), nodes.end(), [](VLDTopicNode *n) { return n->highlighted(); }));
    }
}

// Without an engine, or with one in error, the reason is logged and
// nothing is left queued or highlighted.
TEST_F(SpeechSynthesizerTest, AnEngineThatCannotSpeakIsLoggedAndStopsTheQueue)
{
    struct Case
    {
        bool engine;
        QString failure;
        QString logged;
    };
    for (const Case &c : {Case{false, {}, "Cannot speak: no speech engine is installed"},
                          Case{true, "the service is down", "Cannot speak: the service is down"}}) {
        SCOPED_TRACE(c.logged.toStdString());
        if (c.engine)
            speech = vltest::installFakeSpeechEngine();
        else
            VLSpeechSynthesizer::setEngineMaker({});
        speech->failure = c.failure;
        VLDTopicNode *one = topic("One");
        synthesizer.speakTopicsAndNotes({one, topic("Two")}, nullptr);
        EXPECT_TRUE(memory->messages().contains(c.logged)) << memory->messages().join('\n').toStdString();
        EXPECT_TRUE(synthesizer.queuedTopics().isEmpty());
        EXPECT_FALSE(one->highlighted());
        EXPECT_FALSE(synthesizer.isSpeaking());
    }
}

// On a machine without a speech service the desktop's engine answers at
// once, with the reason; it never waits for a service to appear.
TEST(QtSpeechEngine, AnswersAtOnceWithoutASpeechService)
{
    QElapsedTimer clock;
    clock.start();
    VLQtSpeechEngine engine;
    QString error;
    bool finished = false;
    const bool started = engine.speak(
        QStringLiteral("test"), [&finished] { finished = true; }, &error);
    if (started)
        engine.stop();
    else
        EXPECT_FALSE(error.isEmpty());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(finished);
}

// The engine's state changes after an utterance was handed over, and the
// one that ends it.  The end of a stopped utterance arrives before the new
// one begins and must not be taken for the new one's.
TEST(QtSpeechEngine, OnlyTheEndOfAnUtteranceThatHasBegunFinishesIt)
{
    constexpr int Ready = QTextToSpeech::Ready, Speaking = QTextToSpeech::Speaking, Paused = QTextToSpeech::Paused,
                  Error = QTextToSpeech::Error;
    struct Case
    {
        const char *name;
        QList<int> states;
        QList<bool> ends;
    };
    const QList<Case> cases{
        {"read to its end", {Speaking, Ready}, {false, true}},
        {"the stopped one's end first", {Ready, Speaking, Ready}, {false, false, true}},
        {"paused and resumed", {Speaking, Paused, Speaking, Ready}, {false, false, false, true}},
        {"an error", {Error}, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool begun = false;
        QList<bool> ends;
        for (const int state : c.states)
            ends.append(VLQtSpeechEngine::endsUtterance(state, begun));
        EXPECT_EQ(ends, c.ends);
    }
}
