#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QByteArray>
#include <QString>

#include <memory>

class VLError;
class VLXMLDocument;
class VLXMLElement;

// What the foreign readers share: reading the input within the bounds,
// parsing XML safely (no network, no external entities, expansion and
// nesting bounded: see VLXMLDocument), the failures they report, and the
// count of topics and levels that keeps a hostile tree from being built.
// Plain functions; any thread.
class VLForeignFileReading
{
public:
    // The whole file, or false with a BadInput failure.
    static bool readFile(const QString &path, QByteArray &bytes, VLConverterFailure &failure);
    // The parsed document, or null with a BadInput failure naming the format.
    static std::shared_ptr<VLXMLDocument> parseXML(const QByteArray &bytes, const QString &path,
                                                   const QString &formatName, VLConverterFailure &failure);
    // The root element of the XML file, or null with a BadInput failure when
    // the file cannot be read or parsed or its root is not `rootName`.  The
    // element keeps its document alive.
    static std::shared_ptr<VLXMLElement> readXMLFile(const QString &path, const QString &formatName,
                                                     const QString &rootName, VLConverterFailure &failure);
    // "The file … is not a valid … file." with the detail; answers false.
    static bool malformed(VLConverterFailure &failure, const QString &path, const QString &formatName,
                          const QString &detail);
    // The same with the archive's error (its description and reason) as
    // the detail.
    static bool malformedArchive(VLConverterFailure &failure, const QString &path, const QString &formatName,
                                 const VLError &error);
    // The text of an HTML fragment (FreeMind's rich content, say): blocks
    // and line breaks become line feeds, runs of white space one space.
    static QString plainTextOfHTML(const VLXMLElement &element);
    // A colour written "#rrggbb"; invalid for anything else.
    static QColor colorFromText(const QString &text);

    // Counts what a reader builds.  enter() is called for every topic with
    // its level (the central topic's is 1) and refuses a topic beyond the
    // bounds of VLImportLimits with a BadInput failure.
    class TreeBounds
    {
    public:
        explicit TreeBounds(const QString &path) : m_path(path) {}
        bool enter(int level, VLConverterFailure &failure);
        qint64 topics() const { return m_topics; }

    private:
        QString m_path;
        qint64 m_topics = 0;
    };
};
