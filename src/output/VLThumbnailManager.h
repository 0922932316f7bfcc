#pragma once

#include "document/VLDocumentServices.h"

#include <QPointer>
#include <QSet>
#include <QString>

class VLDDocument;
class VLDMap;
class VLDTopicNode;

// The thumbnail images of one ordinary document, kept in the scratch
// folder's "thumbnails" folder as "<index>_<map id>.png".  Rendering comes
// with the map images; so far it keeps the files' names in step with the
// order of the maps.  A map's PDF picture is made when it is asked for at
// once (copying the map).
class VLThumbnailManager : public VLThumbnailManaging
{
public:
    explicit VLThumbnailManager(VLDDocument *document);
    static std::shared_ptr<VLThumbnailManager> initWithDocument(VLDDocument *document);

    // Renames each thumbnail to its map's current index; logs those no map owns.
    void validateAndRenameMapFiles() override;
    void regenerateAllSlides() override {}
    void prepareForRemoval() override
    {
        m_document = nullptr;
        m_invalidatedMaps.clear();
    }
    // A node's drawing changed: its map's thumbnail is made again.
    void invalidateTopicNode(VLDTopicNode *node);
    const QSet<QString> &invalidatedMapIds() const { return m_invalidatedMaps; }
    // When the map changed since its picture was made, or has none yet: draws
    // it now, keeps the PDF on the map and writes the map's thumbnail (when
    // the document has its scratch folder).
    void synchronouslyUpdateImageForMap(VLDMap *map) override;
    // The longer side of a thumbnail, in pixels.
    static constexpr int ThumbnailSize = 256;

private:
    QString thumbnailsFolder() const;

    QPointer<VLDDocument> m_document;
    QSet<QString> m_invalidatedMaps;
};
