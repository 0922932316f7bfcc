#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The form every foreign reader hands over and every writer takes: a plain
// tree of what the foreign formats share (titles, notes, a hyperlink, the
// folded state, the side, two colours, task information), with link lines
// between topics named by the reader's own identifiers.  A value; nothing here touches the model,
// so readers can be tested and fuzzed on their own.
// A topic's task information, as planning formats carry it.  Unset values
// are absent from the file.
struct VLImportedTask
{
    QDateTime start;
    QDateTime due;
    std::optional<double> duration;
    // One of the model's duration units ("Days", "Hours"…); empty: days.
    QString durationUnit;
    // 1 (highest) to 9.
    std::optional<int> priority;
    std::optional<int> percentComplete;
    // The names of the resources the task is assigned to.
    QStringList resources;

    bool isEmpty() const
    {
        return !start.isValid() && !due.isValid() && !duration && !priority && !percentComplete && resources.isEmpty();
    }
};

struct VLImportedTopic
{
    // The identifier the foreign file gives the topic (empty when none):
    // only link lines use it.
    QString identifier;
    QString title;
    QString notes;
    QString hyperlink;
    bool folded = false;
    // A first-level topic the file places on the second (left) side.
    bool secondSide = false;
    // Invalid when the file sets none.
    QColor textColor;
    QColor fillColor;
    VLImportedTask task;
    std::vector<VLImportedTopic> children;
    // Topics standing free in the map (only the central topic has them).
    std::vector<VLImportedTopic> floatingTopics;
};

struct VLImportedLinkLine
{
    QString startIdentifier;
    QString endIdentifier;
};

struct VLImportedMap
{
    // The map's object identifier in a native package (exports choose maps
    // by it); empty for foreign files.
    QString identifier;
    QString name;
    VLImportedTopic centralTopic;
    std::vector<VLImportedLinkLine> linkLines;
};

struct VLImportedDocument
{
    std::vector<VLImportedMap> maps;
    // What the reader had to guess (an encoding, say), for the log.
    QList<QString> warnings;
};

// The bounds every reader holds a foreign file to: deeper or larger trees
// are refused rather than built, so that a hostile file cannot exhaust the
// stack or the memory, and what is written always opens again.
namespace VLImportLimits {
// Levels of a tree, the central topic being the first.
constexpr int MaximumDepth = 1000;
// Topics of a whole document.
constexpr qint64 MaximumTopics = 2000000;
// Bytes of an input file read into memory.
constexpr qint64 MaximumInputSize = qint64(1) << 30;
} // namespace VLImportLimits
