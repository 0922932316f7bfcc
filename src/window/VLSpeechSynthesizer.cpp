// The shared speech synthesizer: a string, or topics read one part at a
// time with the topic being read highlighted.

#include "window/VLSpeechSynthesizer.h"

#include "canvas/VLSCanvasView.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "window/VLSpeechEngine.h"

#include <QApplication>

// Logger that the failed-start warning in startSpeaking goes through.
VL_LOGGER(VLSpeechSynthesizer)

VLSpeechSynthesizer &VLSpeechSynthesizer::sharedSpeechSynthesizer()
{
    // Never destroyed: an engine of the desktop must not outlive the
    // application object in a static destructor.
    static VLSpeechSynthesizer *const shared = new VLSpeechSynthesizer;
    return *shared;
}

// The old engine is stopped while it still exists, and only then dropped. Stopping also makes its
// utterance stale, so a finished notice it still has pending is ignored by the number check.
void VLSpeechSynthesizer::setEngineMaker(EngineMaker maker)
{
    VLSpeechSynthesizer &synthesizer = sharedSpeechSynthesizer();
    synthesizer.stopSpeakingAnything();
    synthesizer.m_speechSynthesizer.reset();
    synthesizer.m_engineMaker = std::move(maker);
}

// Makes the engine on the first request that needs it and keeps it for later ones. A maker that
// returned none is asked again at the next request; with no maker the result is null, which
// startSpeaking treats as a failure.
VLSpeechEngine *VLSpeechSynthesizer::engine()
{
    if (!m_speechSynthesizer && m_engineMaker)
        m_speechSynthesizer = m_engineMaker();
    return m_speechSynthesizer.get();
}

// The pointers are borrowed from the queue's shared ownership, so they hold only as long as the
// topics stay queued or are owned elsewhere.
QList<VLDTopicNode *> VLSpeechSynthesizer::queuedTopics() const
{
    QList<VLDTopicNode *> topics;
    for (const auto &topic : m_queuedTopics)
        topics.append(topic.get());
    return topics;
}

void VLSpeechSynthesizer::speakText(const QString &text)
{
    // This also empties the topic queue, so when the text has been read moveOn finds nothing to
    // do. It happens for an empty text too, which then ends in silence without a beep.
    stopSpeakingAnything();
    startSpeaking(text);
}

void VLSpeechSynthesizer::speakTopics(const QList<VLDTopicNode *> &topics, VLSCanvasView *onMap)
{
    enqueue(topics, onMap, false);
}

void VLSpeechSynthesizer::speakTopicsAndNotes(const QList<VLDTopicNode *> &topics, VLSCanvasView *onMap)
{
    enqueue(topics, onMap, true);
}

void VLSpeechSynthesizer::enqueue(const QList<VLDTopicNode *> &topics, VLSCanvasView *onMap, bool withNotes)
{
    m_mapView = onMap;
    // The stop resets both note flags, so they can be set only after it.
    stopSpeakingAnything();
    m_speakNotes = withNotes;
    m_currentlySpeakingNote = false;
    for (VLDTopicNode *topic : topics) {
        // Shared ownership keeps a topic alive while it waits, even if its map drops it during the
        // reading. Null entries are skipped, so a list of nothing but nulls beeps like an empty
        // one.
        if (topic)
            m_queuedTopics.append(std::static_pointer_cast<VLDTopicNode>(topic->shared_from_this()));
    }
    if (m_queuedTopics.isEmpty()) {
        QApplication::beep();
        return;
    }
    speakTopic(m_queuedTopics.first().get());
}

void VLSpeechSynthesizer::speakTopic(VLDTopicNode *topic)
{
    if (!readPartOf(topic))
        moveOn();
}

// False tells the caller to go on to the next part. A failed start still returns true, because
// startSpeaking has then emptied the queue.
bool VLSpeechSynthesizer::readPartOf(VLDTopicNode *topic)
{
    if (!topic)
        return false;
    // The selection changes only before a title; the notes that follow leave alone whatever the
    // user has selected meanwhile.
    if (m_speakNotes && !m_currentlySpeakingNote) {
        if (const auto map = topic->map()) {
            map->clearSelectedTopicNodes();
            map->addTopicNodeToSelection(topic);
        }
    }
    if (m_mapView && topic->map().get() == m_mapView->map())
        m_mapView->scrollTopicNodesToVisible({topic});
    // Set before the text is known to be empty. A skipped topic loses the highlight again when
    // moveOn removes it.
    topic->setHighlighted(true);
    const auto content = topic->topic();
    const QString text = !content                  ? QString()
                         : m_currentlySpeakingNote ? content->plainTextTopicNotes()
                                                   : content->plainTextTitle();
    if (text.isEmpty())
        return false;
    // A failure has stopped everything: nothing is left to move on to.
    startSpeaking(text);
    return true;
}

bool VLSpeechSynthesizer::startSpeaking(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Two speakText calls on a fresh instance show the numbering: the first stops (1) and reads as
    // 2, the second stops (3) and reads as 4. A late notice carrying 2 no longer matches and is
    // dropped.
    const quint64 utterance = ++m_utterance;
    QString error;
    VLSpeechEngine *speech = engine();
    if (!speech)
        error = QStringLiteral("no speech engine is installed");
    const bool started = speech
                         && speech->speak(
                             text,
                             [this, utterance, speech] {
                                 if (utterance == m_utterance)
                                     speechSynthesizer(speech, true);
                             },
                             &error);
    if (!started) {
        VLLogWarn(QStringLiteral("Cannot speak: %1").arg(error));
        QApplication::beep();
        // No finished notice follows a refused start, so the queue would otherwise stay
        // highlighted and never advance.
        stopSpeakingAnything();
        return false;
    }
    m_speaking = true;
    return true;
}

void VLSpeechSynthesizer::stopSpeakingAnything()
{
    // Raised before the engine is told to stop, so a notice caused by the stop is already stale
    // when it arrives.
    ++m_utterance;
    if (m_speaking && m_speechSynthesizer)
        m_speechSynthesizer->stop();
    m_speaking = false;
    if (!m_queuedTopics.isEmpty())
        m_queuedTopics.first()->setHighlighted(false);
    m_queuedTopics.clear();
    m_speakNotes = false;
    m_currentlySpeakingNote = false;
}

void VLSpeechSynthesizer::speechSynthesizer(VLSpeechEngine *, bool)
{
    m_speaking = false;
    moveOn();
}

// With notes on, each topic goes through title, then notes, then removal; without notes it is
// removed after its title. For A with notes and B without, the order is A's title, A's notes, B's
// title, then B's empty notes are passed over and the queue ends.
void VLSpeechSynthesizer::moveOn()
{
    // A loop rather than a call back into the notice: a long run of empty
    // titles must not deepen the stack.
    while (!m_queuedTopics.isEmpty()) {
        if (!m_speakNotes || m_currentlySpeakingNote) {
            m_currentlySpeakingNote = false;
            m_queuedTopics.first()->setHighlighted(false);
            m_queuedTopics.removeFirst();
            if (m_queuedTopics.isEmpty()) {
                m_speakNotes = false;
                return;
            }
        } else {
            m_currentlySpeakingNote = true;
        }
        if (readPartOf(m_queuedTopics.first().get()))
            return;
    }
}
