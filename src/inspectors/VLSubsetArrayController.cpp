/*
 * Keeps the objects a tab edits and the holder that sums them up in step. New content is stored
 * between the change announcements and then fed to the holder, which is made by whichever call
 * needs it first. Key paths that go through the holder have their key registered there or taken
 * out again. Editors stay on a list while they hold an edit, and commitEditing walks that list.
 */
#include "inspectors/VLSubsetArrayController.h"

#include "inspectors/VLFilteredMutableDictionaryHolder.h"

namespace {

QVariantList variantsOf(const QList<std::shared_ptr<VLObject>> &objects)
{
    QVariantList list;
    list.reserve(objects.size());
    for (const auto &object : objects)
        list << VLObject::variantFromObject(object.get());
    return list;
}

} // namespace

VLSubsetArrayController::VLSubsetArrayController() = default;

VLSubsetArrayController::~VLSubsetArrayController() = default;

VLFilteredMutableDictionaryHolder *VLSubsetArrayController::filteredContentData()
{
    if (!m_filteredContentData)
        m_filteredContentData = std::make_shared<VLFilteredMutableDictionaryHolder>();
    return m_filteredContentData.get();
}

void VLSubsetArrayController::setContent(const QList<std::shared_ptr<VLObject>> &content)
{
    const QString key = QStringLiteral("content");
    willChangeValueForKey(key);
    m_content = content;
    didChangeValueForKey(key);
    // Comes last, because arrangedObjects returns m_content, which must already hold the new list.
    filteredContentData()->updateArraysFromArray(arrangedObjects());
}

void VLSubsetArrayController::setSelectedObjects(const QList<std::shared_ptr<VLObject>> &objects)
{
    const QString key = QStringLiteral("selectedObjects");
    willChangeValueForKey(key);
    m_selectedObjects = objects;
    didChangeValueForKey(key);
}

void VLSubsetArrayController::commitEditing()
{
    // An editor ends editing as it commits; the copy keeps the walk sound.
    const QList<VLEditorCommitting *> editors = m_editors;
    for (VLEditorCommitting *editor : editors)
        editor->commitEditing();
}

void VLSubsetArrayController::objectDidBeginEditing(VLEditorCommitting *editor)
{
    // Listed once however often it begins. The pointer is a plain one, so an editor must end its
    // editing before it is destroyed.
    if (!m_editors.contains(editor))
        m_editors << editor;
}

void VLSubsetArrayController::objectDidEndEditing(VLEditorCommitting *editor)
{
    m_editors.removeAll(editor);
}

QString VLSubsetArrayController::filteredKeyOfKeyPath(const QString &keyPath)
{
    // "filteredContentData.font.size" gives "font"; "filteredContentData" alone or "content.font"
    // gives an empty string, which both callers take as nothing to do.
    const QStringList components = keyPath.split(QLatin1Char('.'));
    if (components.size() < 2 || components.first() != QLatin1String("filteredContentData"))
        return {};
    return components[1];
}

void VLSubsetArrayController::observingKeyPath(const QString &keyPath)
{
    const QString key = filteredKeyOfKeyPath(keyPath);
    if (!key.isEmpty())
        filteredContentData()->registerKey(key);
}

void VLSubsetArrayController::endObservingKeyPath(const QString &keyPath)
{
    const QString key = filteredKeyOfKeyPath(keyPath);
    // Unlike the begin, the end makes no holder just to take a key out of it.
    if (!key.isEmpty() && m_filteredContentData)
        m_filteredContentData->unregisterKey(key);
}

QVariantList VLSubsetArrayController::arrangedObjectsVariant() const
{
    return variantsOf(m_content);
}

QVariantList VLSubsetArrayController::selectedObjectsVariant() const
{
    return variantsOf(m_selectedObjects);
}
