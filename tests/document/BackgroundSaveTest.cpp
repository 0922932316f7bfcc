/*
 * Tests saves that VLPersistentDocument finishes on a saving thread while the main thread goes on.
 * A log appender acts as a gate: it recognises one message of the saving thread, signals `reached`
 * and waits for `proceed`, so that a test can act at a known moment of the save. The tests that
 * use it start a save, wait for `reached`, then edit or close the document and release the gate.
 * Results arrive through a completion handler that fills an Outcome, for which the main thread
 * mostly has to run its event loop. The last test leaves the gate open and makes the save fail
 * through a file size limit.
 */
#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include "DocumentTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {

// Holds the saving thread just after it has let the user go on (the copies
// are taken, nothing is written yet) until the test lets it continue, so
// that what the test does meanwhile happens while the file is written.
struct UnblockGate : VLLogAppender
{
    // Both semaphores start empty: the saving thread releases this one and the test waits for it,
    // while `proceed` works the other way round.
    QSemaphore reached;
    QSemaphore proceed;
    // Atomic because the test's thread sets it and the saving thread reads and clears it.
    std::atomic<bool> armed{false};
    // One call holds one save, since append() clears the flag and silences the logger. A test that
    // wants to hold a further save has to arm the gate again.
    void arm()
    {
        VLLogger::loggerNamed(QStringLiteral("VLPersistentDocument")).setLevel(VLLogLevel::Debug);
        armed = true;
    }
    void append(const VLLogEvent &event) override
    {
        // The text must match the logged message exactly, or no save is held. The main thread is
        // let through, because it is the one that has to release the gate.
        if (!armed || event.message != QLatin1String("User interaction unblocked")
            || QThread::currentThread() == QCoreApplication::instance()->thread())
            return;
        // Disarmed before the wait, so a later save in the same test runs through without
        // stopping.
        armed = false;
        // The saving thread keeps the logging lock while it is held here: the
        // document's logger falls silent, so the main thread never waits for it.
        VLLogger::loggerNamed(QStringLiteral("VLPersistentDocument")).setLevel(VLLogLevel::Off);
        // Signalled after the logger is off, so that the test, once awake, cannot run into the
        // logging lock.
        reached.release();
        // Never hangs the suite: a test that fails to let go times out here.
        proceed.tryAcquire(1, 20000);
    }
};

// Counts the synchronizations and remembers whether one of them ran away from the main thread. The
// fields are atomic because a wrong call would come from another thread.
struct ThreadRecordingCalendar : VLCalendarSynchronizing
{
    std::atomic<int> synchronizations{0};
    std::atomic<bool> offMainThread{false};
    void initializeFromICal() override {}
    void synchronizeWithICal() override
    {
        ++synchronizations;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
    }
};

struct BackgroundSave : DocumentTestFixture
{
    std::shared_ptr<UnblockGate> gate = std::make_shared<UnblockGate>();
    // Read when the fixture is constructed, before SetUp() turns the root logger off, so that
    // TearDown() can restore it.
    VLLogLevel rootLevel = VLLogger::rootLogger().effectiveLevel();

    void SetUp() override
    {
        DocumentTestFixture::SetUp();
        // Only the document's own logger reaches the gate, so the main thread
        // never waits for the logging lock the held saving thread keeps.
        VLLogger::rootLogger().setLevel(VLLogLevel::Off);
        VLLogger::addAppender(gate);
        // Comes after the root logger is turned off and gives the document's logger a level of its
        // own, so its messages still reach the gate.
        gate->arm();
    }
    void TearDown() override
    {
        // An ASSERT may leave a test while the saving thread is still held. Disarming stops
        // further holds, and the spare permits let a waiting thread go before the appender is
        // removed.
        gate->armed = false;
        gate->proceed.release(8);
        VLLogger::removeAppender(gate);
        VLLogger::loggerNamed(QStringLiteral("VLPersistentDocument")).clearLevel();
        VLLogger::rootLogger().setLevel(rootLevel);
        DocumentTestFixture::TearDown();
    }

    // Works on a copy in the test's own folder, so that saving does not touch the shared sample.
    std::shared_ptr<VLPersistentDocument> openHoliday()
    {
        const QString file = path(QStringLiteral("holiday.vl5"));
        QFile::copy(vltest::dataPath(QStringLiteral("documents/holiday.vl5")), file);
        return open(file);
    }
    // Uses EXPECT because an ASSERT can only return from a void function. After a failed read the
    // caller still gets a document and has to check vellumarDocument() itself.
    static std::shared_ptr<VLPersistentDocument> open(const QString &package)
    {
        auto document = std::make_shared<VLPersistentDocument>();
        VLError error;
        EXPECT_TRUE(document->readFromURL(package, QStringLiteral("vl5"), &error)) << qPrintable(error.description());
        return document;
    }
    // The pointer is not owning; use it while the document is alive.
    static VLDTopic *central(VLPersistentDocument *document)
    {
        return document->vellumarDocument()->selectedMap()->rootTopicNode()->topic().get();
    }
    // Reads the package afresh from disk, so it tells what was written and not what an open
    // document holds in memory.
    static QString centralTitle(const QString &package)
    {
        const auto document = open(package);
        return document->vellumarDocument() ? central(document.get())->plainTextTitle() : QString();
    }
    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs the event loop until `done` holds (or ten seconds pass).
    template <class Predicate>
    static bool processEventsUntil(Predicate done)
    {
        // Runs events in slices of up to 20 ms and asks once more at the end, so a condition met
        // in the last slice still counts. False means that the time ran out.
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

// What the main thread learns of one save.
struct Outcome
{
    bool called = false;
    bool success = false;
    bool onMainThread = false;
    VLError error;
    // The handler keeps a pointer to this Outcome, which must therefore stay in place until the
    // save has reported.
    VLPersistentDocument::SaveCompletionHandler handler()
    {
        return [this](bool succeeded, const VLError &failure) {
            called = true;
            success = succeeded;
            error = failure;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
};

} // namespace

TEST_F(BackgroundSave, TheFileHoldsTheModelAsCopiedWhileTheUserGoesOnEditing)
{
    auto document = openHoliday();
    ASSERT_TRUE(document->vellumarDocument());
    auto calendar = std::make_shared<ThreadRecordingCalendar>();
    document->setICalSynchronizer(calendar);
    document->vellumarDocument()->setICalAutoSync(true);
    // Atomic because the observer sets them on the saving thread while the main thread reads them.
    std::atomic<bool> willSaveOnSavingThread{false};
    std::atomic<bool> willSaveDone{false};
    auto observer = VLNotificationCenter::defaultCenter().addObserverForName(
        VLPersistentDocument::WillSaveNotification, document.get(), [&](const VLNotification &) {
            willSaveOnSavingThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            // A slow observer: the main thread still waits for it.
            QThread::msleep(100);
            willSaveDone = true;
        });

    const QString first = path(QStringLiteral("first.vl5"));
    const QString second = path(QStringLiteral("second.vl5"));
    Outcome firstSave, secondSave;
    // Returns once the copies are taken. The check right after it runs no event loop, so it passes
    // only if this call itself waited for the slow observer.
    document->saveToURL(first, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, firstSave.handler());
    EXPECT_TRUE(willSaveDone);
    // The copies are taken and the saving thread is held before it writes.
    ASSERT_TRUE(gate->reached.tryAcquire(1, 10000));
    EXPECT_TRUE(document->isSaving());
    EXPECT_TRUE(willSaveOnSavingThread);
    // Falls between the copy and the writing: the first file must not show this title, the second
    // must.
    central(document.get())->setPlainTextTitle(QStringLiteral("Edited during the save"));
    // A second save waits for the first and then copies the edited model.
    document->saveToURL(second, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, secondSave.handler());
    // The first save is still held here, so the second one cannot have reported yet.
    EXPECT_FALSE(secondSave.called);
    // One permit is enough, since the gate disarmed itself and does not hold the second save.
    gate->proceed.release();

    // The saves run one after the other, so the end of the second implies that of the first.
    ASSERT_TRUE(processEventsUntil([&] { return secondSave.called; }));
    // The observer refers to local variables and has to go before they do.
    VLNotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_TRUE(firstSave.called);
    EXPECT_TRUE(firstSave.success) << qPrintable(firstSave.error.description());
    EXPECT_TRUE(firstSave.onMainThread);
    EXPECT_TRUE(secondSave.success) << qPrintable(secondSave.error.description());
    EXPECT_FALSE(document->isSaving());
    EXPECT_EQ(centralTitle(first), QStringLiteral("Holiday plans"));
    EXPECT_EQ(centralTitle(second), QStringLiteral("Edited during the save"));
    // The document now belongs to the file saved last. It counts as unedited because that save
    // copied the new title too.
    EXPECT_EQ(document->fileURL(), second);
    EXPECT_FALSE(document->isDocumentEdited());
    // The calendar was synchronised on the main thread, once per save.
    EXPECT_TRUE(processEventsUntil([&] { return calendar->synchronizations == 2; }));
    EXPECT_FALSE(calendar->offMainThread);
}

TEST_F(BackgroundSave, AnEditAfterTheCopyLeavesTheDocumentChanged)
{
    auto document = openHoliday();
    const QString target = path(QStringLiteral("saved.vl5"));
    Outcome save;
    document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::AutosaveInPlaceOperation, save.handler());
    ASSERT_TRUE(gate->reached.tryAcquire(1, 10000));
    // Comes after the copy, so the save succeeds without containing it.
    central(document.get())->setPlainTextTitle(QStringLiteral("Not yet saved"));
    gate->proceed.release();
    ASSERT_TRUE(processEventsUntil([&] { return save.called; }));
    EXPECT_TRUE(save.success);
    EXPECT_EQ(centralTitle(target), QStringLiteral("Holiday plans"));
    // A finished save may clear just the changes it has copied. If it cleared this later one too,
    // the edit could be lost on closing.
    EXPECT_TRUE(document->hasUnautosavedChanges());
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(BackgroundSave, ClosingOrReleasingTheDocumentWaitsForTheSave)
{
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "closed");
        // The gate holds one save per arming, so the second pass has to arm it again.
        gate->arm();
        auto document = openHoliday();
        // Noted now, because the released document can no longer be asked for it.
        const QString scratch = document->unzippedFolder();
        const QString target = path(QStringLiteral("closing.vl5"));
        // Removes the file of the previous pass, so that the title checked below comes from this
        // save.
        QFile::remove(target);
        Outcome save;
        document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, save.handler());
        ASSERT_TRUE(gate->reached.tryAcquire(1, 10000));
        // The saving thread goes on a little later, while the main thread closes.
        std::thread later([this] {
            // The main thread will be blocked in closing and cannot open the gate itself. The
            // delay lets it get there first.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gate->proceed.release();
        });
        if (release) {
            // Drops the test's reference, so here the destructor has to wait for the save.
            document.reset();
        } else {
            document->close();
            // Once closing, saves are refused.
            Outcome refused;
            // The refusal arrives during the call itself: the handler has run without any turn of
            // the event loop.
            document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, refused.handler());
            EXPECT_TRUE(refused.called);
            EXPECT_FALSE(refused.success);
            EXPECT_FALSE(refused.error.isNull());
            VLError error;
            // The overload that waits for its result has to refuse as well, through its return
            // value and the error.
            EXPECT_FALSE(
                document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
            EXPECT_FALSE(error.isNull());
        }
        // A thread that is still joinable would end the program when destroyed.
        later.join();
        // No events have been processed here since the save began, so the result must have been
        // delivered while the document was closing or being destroyed.
        EXPECT_TRUE(save.called);
        EXPECT_TRUE(save.success) << qPrintable(save.error.description());
        EXPECT_FALSE(QFileInfo::exists(scratch));
        EXPECT_EQ(centralTitle(target), QStringLiteral("Holiday plans"));
        // In the closing pass the document still exists and is dropped here; pending events are
        // then handled before the next pass.
        document.reset();
        vltest::processEvents();
    }
}

TEST_F(BackgroundSave, AFailedSaveIsToldOnTheMainThreadAndLeavesTheOldFile)
{
    // Nothing is to be held in this test: the first save has to succeed, and the second fails by
    // itself.
    gate->armed = false;
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // Data that does not compress makes the package outgrow the limit set below.
    attachIncompressibleFile(document.get(), central(document.get()), 11);
    const QString target = path(QStringLiteral("kept.vl5"));
    VLError error;
    ASSERT_TRUE(document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    const QByteArray before = readAll(target);
    central(document.get())->setPlainTextTitle(QStringLiteral("Second"));

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a file passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers just the soft limit, to 262144 bytes. The hard limit stays, so the process may raise
    // the soft one again afterwards.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Outcome save;
    document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, save.handler());
    // Kept in a variable rather than asserted at once, because an ASSERT would return with the
    // limit still in force for later tests.
    const bool ended = processEventsUntil([&] { return save.called; });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit, so no write can meet the limit with the default action back in
    // place.
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(ended);
    EXPECT_FALSE(save.success);
    EXPECT_TRUE(save.onMainThread);
    EXPECT_FALSE(save.error.isNull());
    EXPECT_FALSE(save.error.localizedDescription().isEmpty());
    // Compared byte by byte with the first save: the failed one must not have touched the old
    // package.
    EXPECT_EQ(readAll(target), before);
    EXPECT_TRUE(document->isDocumentEdited());
    // Hidden files are listed too, so a partly written temporary file left in the folder would
    // show.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.vl5")});
}
