/*
 * Gathers what the inspectors should show: the selected topics of the selected map or, with none
 * selected, the map itself. The objects are appended to the caller's list, then the registry is
 * told.
 */
#include "window/VLMainWindowController.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLInspectorRegistry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"

void VLMainWindowController::addInspectedObjects(QList<std::shared_ptr<VLObject>> &objects) const
{
    VLPersistentDocument *document = m_document;
    VLDDocument *root = vellumarDocument();
    VLDMap *map = root ? root->selectedMap() : nullptr;
    if (!document || !map)
        return;
    // Other document types add nothing, and the registry is not told either.
    const int type = document->documentType();
    if (type != VLPersistentDocument::InteractiveDocumentType && type != VLPersistentDocument::ThemeEditorDocumentType)
        return;
    const QList<VLDTopicNode *> selected = map->selectedTopicNodes();
    if (selected.isEmpty()) {
        objects << map->shared_from_this();
    } else {
        for (VLDTopicNode *node : selected)
            objects << node->shared_from_this();
    }
    VLInspectorRegistry::sharedRegistry().inspectionChanged();
}
