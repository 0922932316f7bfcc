#pragma once

#include "window/VLSpeechEngine.h"

#include <QObject>

#include <memory>

class QTextToSpeech;

// The desktop's speech service through Qt TextToSpeech (speech-dispatcher
// where its plugin is installed).  Without a running service the engine is
// in error: each request answers false with the reason at once, so a machine
// without speech never waits.  Main thread only.
class VLQtSpeechEngine : public QObject, public VLSpeechEngine
{
    Q_OBJECT

public:
    VLQtSpeechEngine();
    ~VLQtSpeechEngine() override;

    bool speak(const QString &text, std::function<void()> finished, QString *error) override;
    void stop() override;

    // Whether the engine's new state (a QTextToSpeech::State) ends the
    // utterance handed over last.  `begun` records that it has started: a
    // stopped utterance's end, reported after the next was handed over,
    // comes before the new one begins and ends nothing.  An error ends it.
    static bool endsUtterance(int state, bool &begun);

private:
    void stateChanged(int state);

    std::unique_ptr<QTextToSpeech> m_speech;
    QString m_engineName;
    std::function<void()> m_finished;
    // The current utterance has begun: the end of a stopped one, reported
    // after the next was handed over, is not taken for the new one's.
    bool m_begun = false;
};
