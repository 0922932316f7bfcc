#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class VLDTopicNode;
class VLSCanvasView;
class VLSpeechEngine;

// Reads text aloud: a plain string, or a queue of topics whose titles (and,
// on request, notes) are read one after the other while the topic being read
// is highlighted on its canvas and scrolled into view.  One instance serves
// every window and lives for the rest of the process; main thread only.
//
// Every request first stops what is being read.  Each utterance carries a
// number, and a finished notice of an utterance that is no longer the current
// one is ignored, so a late notice of a stopped reading never advances a new
// queue.
class VLSpeechSynthesizer
{
public:
    static VLSpeechSynthesizer &sharedSpeechSynthesizer();

    // Makes the engine, on first need.  The application installs the
    // desktop's; tests install their own.  Installing stops any reading and
    // drops the engine made so far; none leaves the synthesizer without an
    // engine (each request is then logged and beeps).
    using EngineMaker = std::function<std::unique_ptr<VLSpeechEngine>()>;
    static void setEngineMaker(EngineMaker maker);

    void speakText(const QString &text);
    // Remembers the canvas and reads the topics' titles; an empty list beeps.
    void speakTopics(const QList<VLDTopicNode *> &topics, VLSCanvasView *onMap);
    // The same, each title followed by the topic's notes; each topic becomes
    // the map's only selected topic when its title starts.
    void speakTopicsAndNotes(const QList<VLDTopicNode *> &topics, VLSCanvasView *onMap);
    // Reads one part of the topic (its notes while `currentlySpeakingNote`,
    // else its title), moving on at once when that part is empty.
    void speakTopic(VLDTopicNode *topic);
    // Stops reading, clears the first queued topic's highlight and empties
    // the queue.
    void stopSpeakingAnything();
    // The engine's finished notice: moves on through the queue.
    void speechSynthesizer(VLSpeechEngine *engine, bool didFinishSpeaking);

    bool isSpeaking() const { return m_speaking; }
    bool speakNotes() const { return m_speakNotes; }
    bool currentlySpeakingNote() const { return m_currentlySpeakingNote; }
    QList<VLDTopicNode *> queuedTopics() const;

private:
    VLSpeechSynthesizer() = default;
    void enqueue(const QList<VLDTopicNode *> &topics, VLSCanvasView *onMap, bool withNotes);
    // Reads the part of the first queued topic; false when it is empty.
    bool readPartOf(VLDTopicNode *topic);
    // Hands the text to the engine; a failure is logged, beeps and stops.
    bool startSpeaking(const QString &text);
    // Takes the next part or topic until one has something to read.
    void moveOn();
    VLSpeechEngine *engine();

    EngineMaker m_engineMaker;
    std::unique_ptr<VLSpeechEngine> m_speechSynthesizer;
    QList<std::shared_ptr<VLDTopicNode>> m_queuedTopics;
    bool m_speakNotes = false;
    bool m_currentlySpeakingNote = false;
    bool m_speaking = false;
    QPointer<VLSCanvasView> m_mapView;
    // The number of the current utterance; a stop or a new utterance makes
    // every earlier finished notice stale.
    quint64 m_utterance = 0;
};
