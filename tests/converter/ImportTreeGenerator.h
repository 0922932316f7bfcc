#pragma once

#include "converter/VLImportedMap.h"

#include <QByteArray>
#include <QString>

// A seeded tree of our own, like the shared map generator's: titles of one
// to four words (some with "&", "<" or letters beyond ASCII), notes of one
// or two paragraphs on about a tenth of the topics, folds on about a tenth
// of the inner ones; and writers that put one tree into each foreign format.
namespace importtest {

// The same seed and size give the same tree.
VLImportedTopic generateTree(quint32 seed, int topics);

// The same tree as a whole map named "Generated", for exports: besides the
// tree's own, hyperlinks on about a tenth of the topics, task information
// (dates, a duration, priority, percentage and resources) on about an
// eighth, a floating topic and a link line.  Every topic has an identifier
// ("g1", "g2"… in depth-first order), which the link line uses.
VLImportedMap generateMap(quint32 seed, int topics);

// What a format keeps of a tree.
enum class Carried { Titles, Notes, NotesAndFolds };
// The tree with only what the format keeps.
VLImportedTopic keepOnly(const VLImportedTopic &tree, Carried carried);

// Writes the tree as "txt", "opml", "mm", "json.xmind" or "xml.xmind".
bool writeTree(const VLImportedTopic &tree, const QString &format, const QString &path);

bool writeFile(const QString &path, const QByteArray &bytes);
// A zip archive of one entry.
bool writeZip(const QString &entry, const QByteArray &bytes, const QString &path);

} // namespace importtest
