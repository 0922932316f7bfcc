#pragma once

#include "document/VLDocumentServices.h"

#include <QPointer>
#include <QSet>
#include <QString>

class VLDDocument;
class VLDTopicNode;

// The thumbnail images of one ordinary document, kept in the scratch
// folder's "thumbnails" folder as "<index>_<map id>.png".  Rendering comes
// with the map images; so far it keeps the files' names in step with the
// order of the maps.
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

private:
    QString thumbnailsFolder() const;

    QPointer<VLDDocument> m_document;
    QSet<QString> m_invalidatedMaps;
};
