#include "app/VLQtSpeechEngine.h"

#include "platform/VLLogger.h"

#include <QTextToSpeech>

VL_LOGGER(VLQtSpeechEngine)

namespace {

const QString kPreferredSpeechEngine = QStringLiteral("speechd");

} // namespace

VLQtSpeechEngine::VLQtSpeechEngine()
{
    const QStringList engines = QTextToSpeech::availableEngines();
    if (engines.isEmpty())
        return;
    m_engineName = engines.contains(kPreferredSpeechEngine) ? kPreferredSpeechEngine : engines.first();
    m_speech = std::make_unique<QTextToSpeech>(m_engineName);
    connect(m_speech.get(), &QTextToSpeech::stateChanged, this,
            [this](QTextToSpeech::State state) { stateChanged(int(state)); });
    // An error while reading ends the utterance, so the queue moves on (and
    // stops at the next request the engine refuses) instead of waiting.
    connect(m_speech.get(), &QTextToSpeech::errorOccurred, this, [this](auto, const QString &reason) {
        VLLogWarn(QStringLiteral("Speech engine error: %1").arg(reason));
        m_begun = true;
        stateChanged(int(QTextToSpeech::Error));
    });
}

VLQtSpeechEngine::~VLQtSpeechEngine() = default;

bool VLQtSpeechEngine::speak(const QString &text, std::function<void()> finished, QString *error)
{
    if (!m_speech) {
        if (error)
            *error = QStringLiteral("no speech engine is installed (Qt TextToSpeech has no plugin)");
        return false;
    }
    // Only an engine that could not start is given up on: one that merely
    // found no voice for the locale still reads with its default voice.
    if (m_speech->state() == QTextToSpeech::Error
        && m_speech->errorReason() == QTextToSpeech::ErrorReason::Initialization) {
        if (error)
            *error =
                QStringLiteral("the speech engine \"%1\" is in error (%2)").arg(m_engineName, m_speech->errorString());
        return false;
    }
    m_finished = std::move(finished);
    m_begun = false;
    m_speech->say(text);
    return true;
}

void VLQtSpeechEngine::stop()
{
    if (m_speech)
        m_speech->stop();
}

bool VLQtSpeechEngine::endsUtterance(int state, bool &begun)
{
    switch (QTextToSpeech::State(state)) {
    case QTextToSpeech::Speaking:
        begun = true;
        return false;
    case QTextToSpeech::Paused:
        return false;
    case QTextToSpeech::Ready:
        if (!begun)
            return false;
        break;
    case QTextToSpeech::Error:
        break;
    }
    begun = false;
    return true;
}

void VLQtSpeechEngine::stateChanged(int state)
{
    if (!endsUtterance(state, m_begun))
        return;
    // Queued: the finished notice never runs inside the engine's own call.
    if (auto finished = std::exchange(m_finished, {}))
        QMetaObject::invokeMethod(this, std::move(finished), Qt::QueuedConnection);
}
