#pragma once

#include <QList>

#include <memory>

class VLDDocument;
class VLDResource;
class VLDTaskResource;
class VLDTopic;
class VLResourceManager;

// What a paste adds to a document's pools (topics, task resources) and to
// its resource store, remembered before the paste starts, so that a paste
// that fails half-way can take back what it added.  The removals are made
// through the ordinary, undoable operations, so the undo history stays
// consistent with the document.
//
// The pools are remembered as shared copies of their lists, which costs
// nothing until a pool changes (then one copy of its list); only a paste
// that fails compares them with what the pools hold afterwards.
class VLPasteRollback
{
public:
    VLPasteRollback(VLDDocument *root, VLResourceManager *store);

    // Removes every topic, task resource and stored resource that joined
    // since the snapshot was taken.
    void restore() const;

private:
    VLDDocument *m_root;
    VLResourceManager *m_store;
    QList<std::shared_ptr<VLDTopic>> m_topics;
    QList<std::shared_ptr<VLDTaskResource>> m_taskResources;
    QList<std::shared_ptr<VLDResource>> m_images;
    QList<std::shared_ptr<VLDResource>> m_attachments;
    bool m_hadTaskResourceContainer = false;
};
