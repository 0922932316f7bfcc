#pragma once

#include "window/VLSpeechEngine.h"
#include "window/VLSpeechSynthesizer.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace vltest {

// A speech engine that records each utterance and finishes it only when a
// test says so.  The record outlives the engine the synthesizer owns.
struct SpeechRecord
{
    QStringList spoken;
    int stops = 0;
    // Set: every request fails with this reason.
    QString failure;
    std::function<void()> current;
    // The notices of utterances that were stopped, for tests that deliver
    // them late.
    QList<std::function<void()>> stopped;

    bool finishCurrent()
    {
        auto finished = std::exchange(current, {});
        if (finished)
            finished();
        return bool(finished);
    }
    // Finishes utterance after utterance while they keep coming (at most
    // `limit`), calling `each` before finishing each.
    void finishAll(const std::function<void()> &each = {}, int limit = 100)
    {
        while (current && limit-- > 0) {
            if (each)
                each();
            finishCurrent();
        }
    }
};

struct FakeSpeechEngine : VLSpeechEngine
{
    explicit FakeSpeechEngine(std::shared_ptr<SpeechRecord> record) : record(std::move(record)) {}
    bool speak(const QString &text, std::function<void()> finished, QString *error) override
    {
        if (!record->failure.isEmpty()) {
            *error = record->failure;
            return false;
        }
        record->spoken.append(text);
        record->current = std::move(finished);
        return true;
    }
    void stop() override
    {
        ++record->stops;
        if (record->current)
            record->stopped.append(std::exchange(record->current, {}));
    }
    std::shared_ptr<SpeechRecord> record;
};

// Installs a fake engine for the shared synthesizer; its record.
inline std::shared_ptr<SpeechRecord> installFakeSpeechEngine()
{
    auto record = std::make_shared<SpeechRecord>();
    VLSpeechSynthesizer::setEngineMaker([record] { return std::make_unique<FakeSpeechEngine>(record); });
    return record;
}

} // namespace vltest
