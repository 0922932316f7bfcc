#pragma once

#include <QSet>

class VLDDocument;
class VLResourceManager;

// What a paste adds to a document's pools (topics, task resources) and to
// its resource store, remembered before the paste starts, so that a paste
// that fails half-way can take back what it added.  The removals are made
// through the ordinary, undoable operations, so the undo history stays
// consistent with the document.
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
    QSet<const void *> m_topics;
    QSet<const void *> m_taskResources;
    QSet<const void *> m_resources;
    bool m_hadTaskResourceContainer = false;
};
