#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class VLDataObject;
class VLDTaskResource;

// What the parts of a topic's content kept in their own classes (task data,
// adornments and attachments, edge images, the screenplay fragment) need
// from the topic that holds them.  The topic derives from this interface and
// from those parts; the parts announce their keys on the topic, register
// their undo actions on it and write into its element.
//
// Every hook but contentObject has a default that does nothing, so a part
// can be used on its own with a plain data object (as the tests do).
class VLDTopicContentHost
{
public:
    virtual ~VLDTopicContentHost() = default;

    // The topic itself: its element, its document, its key-value notices.
    virtual VLDataObject &contentObject() = 0;
    const VLDataObject &contentObject() const { return const_cast<VLDTopicContentHost *>(this)->contentObject(); }

    // Sets the calendar-relevance date to now.
    virtual void touchICalRelevantChangeDate() {}
    // Asks the thumbnails of the nodes that show the topic to be redrawn.
    virtual void invalidateThumbnails() {}

    // The nodes that show the topic, by position, for the check state: the
    // node at the index may accept or replace a proposed state (false: it
    // refuses), and refreshes its check hierarchy.
    virtual int contentNodeCount() const { return 0; }
    virtual bool contentNodeCheckStateValue(int index, QVariant &state)
    {
        Q_UNUSED(index);
        Q_UNUSED(state);
        return true;
    }
    virtual void contentNodeRefreshCheckHierarchy(int index, bool refreshingSelf)
    {
        Q_UNUSED(index);
        Q_UNUSED(refreshingSelf);
    }

    // The document's task resource with that identifier, or null.
    virtual std::shared_ptr<VLDTaskResource> findTaskResourceById(const QString &identifier)
    {
        Q_UNUSED(identifier);
        return nullptr;
    }

    // The document's calendar synchroniser: calendar items whose identifiers
    // are registered as deleted are removed by the next synchronisation;
    // identifiers set again are withdrawn.  Empty identifiers are ignored.
    virtual void registerDeletedTaskId(const QString &identifier) { Q_UNUSED(identifier); }
    virtual void registerDeletedEventId(const QString &identifier) { Q_UNUSED(identifier); }
    virtual void deRegisterDeletedTaskId(const QString &identifier) { Q_UNUSED(identifier); }
    virtual void deRegisterDeletedEventId(const QString &identifier) { Q_UNUSED(identifier); }
};
