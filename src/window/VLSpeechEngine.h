#pragma once

#include <QString>

#include <functional>

// What reads text aloud for the speech synthesizer: the desktop's speech
// service in the application, a recording stand-in in tests.  Main thread
// only.
class VLSpeechEngine
{
public:
    virtual ~VLSpeechEngine() = default;
    // Starts reading the text.  `finished` runs later on the main thread,
    // at most once, when reading has ended or was stopped; never from within
    // this call.  False, with the reason in `error`, when the engine cannot
    // read now; `finished` is then never called.
    virtual bool speak(const QString &text, std::function<void()> finished, QString *error) = 0;
    // Stops reading at once.
    virtual void stop() = 0;
};
