#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// A long run of random user-level edits on a generated map, checked as it
// goes.  The run is cut into rounds; each round starts by saving the
// document and opening the package again (the two must hold the same
// content.xml), then makes its edits through the model and the window's
// commands with undo and redo mixed in, and ends by undoing back to the
// round's start (its XML must come back) and redoing to the end (the end's
// XML must come back).  Every choice comes from the seed and the document,
// so a round replays from its start package and its seed.
//
// Runs on the main thread of a QApplication; without `window` the window's
// controller is made but never shown (no canvas, no layout thread).
struct VLMapSoakOptions
{
    quint64 seed = 1;
    qint64 steps = 3000;
    int topics = 300;
    int roundSteps = 60;
    // Show the document's window: canvases, layout on its thread.
    bool window = false;
    // Go on after a failing round (each is still left behind).
    bool keepGoing = false;
    // Where a failing round leaves its start package and step list.
    QString failureFolder;
    // A folder a failing round left: replays that round alone.
    QString replayFolder;
    bool verbose = false;
    // Kinds of step to leave out, to tell faults apart: add, subtopic,
    // sibling, delete, move, movekey, rename, style, paste, link, expand,
    // group, ungroup, undo, redo.
    QStringList leftOut;
};

struct VLMapSoakResult
{
    qint64 steps = 0;
    qint64 rounds = 0;
    int failedRounds = 0;
    // Time spent in the edits alone, and in everything.
    double editSeconds = 0;
    double totalSeconds = 0;
    // The warnings logged meanwhile, most frequent first ("count  message").
    QStringList frequentWarnings;
};

class VLMapSoak
{
public:
    explicit VLMapSoak(VLMapSoakOptions options);
    ~VLMapSoak();

    // False when a round failed (or the run could not start); what failed
    // went to standard error.
    bool run(VLMapSoakResult *result);

    // Writes a map of `topics` topics (random fan-out and titles from the
    // seed) as a package.
    static bool generateMap(const QString &path, int topics, quint64 seed, QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
