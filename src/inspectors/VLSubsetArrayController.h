#pragma once

#include "platform/VLObject.h"

#include <QList>
#include <QPointer>

#include <memory>

class VLFilteredMutableDictionaryHolder;

// Something that edits a bound value and may hold an edit not yet written
// (a number field while the user types).
class VLEditorCommitting
{
public:
    virtual ~VLEditorCommitting() = default;
    virtual void commitEditing() = 0;
};

// The array controller of an inspector tab: its content is the list of
// objects the tab edits, and the tab's controls bind to its key
// "filteredContentData", the VLFilteredMutableDictionaryHolder that makes
// one value of one property of all of them (for example the key path
// "filteredContentData.childrenConnectionType_unique_gen").
//
// Owned by its tab; main thread only.  Every content change rebuilds the
// holder, so bound controls re-read.  Bindings tell the controller which
// key paths they observe (observingKeyPath / endObservingKeyPath), which
// registers the holder's filtered keys; registration keeps no count, so the
// first end of any observation of a key unregisters it.
class VLSubsetArrayController : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(VLFilteredMutableDictionaryHolder *filteredContentData READ filteredContentData)
    Q_PROPERTY(QVariantList arrangedObjects READ arrangedObjectsVariant)
    Q_PROPERTY(QVariantList selectedObjects READ selectedObjectsVariant)
    Q_MOC_INCLUDE("inspectors/VLFilteredMutableDictionaryHolder.h")

public:
    VLSubsetArrayController();
    ~VLSubsetArrayController() override;

    const QList<std::shared_ptr<VLObject>> &content() const { return m_content; }
    // As given; then the holder is rebuilt from the arranged objects.
    void setContent(const QList<std::shared_ptr<VLObject>> &content);
    // The content in order (nothing filters or sorts here).
    const QList<std::shared_ptr<VLObject>> &arrangedObjects() const { return m_content; }
    const QList<std::shared_ptr<VLObject>> &selectedObjects() const { return m_selectedObjects; }
    void setSelectedObjects(const QList<std::shared_ptr<VLObject>> &objects);

    // Made on first use.
    VLFilteredMutableDictionaryHolder *filteredContentData();

    // Pending edits of the registered editors are written to the current
    // content first.
    void commitEditing();
    void objectDidBeginEditing(VLEditorCommitting *editor);
    void objectDidEndEditing(VLEditorCommitting *editor);

    // A binding begins or ends observing a key path of the controller: the
    // second component of a "filteredContentData." path is a filtered key.
    void observingKeyPath(const QString &keyPath);
    void endObservingKeyPath(const QString &keyPath);

private:
    static QString filteredKeyOfKeyPath(const QString &keyPath);
    QVariantList arrangedObjectsVariant() const;
    QVariantList selectedObjectsVariant() const;

    QList<std::shared_ptr<VLObject>> m_content;
    QList<std::shared_ptr<VLObject>> m_selectedObjects;
    std::shared_ptr<VLFilteredMutableDictionaryHolder> m_filteredContentData;
    QList<VLEditorCommitting *> m_editors;
};
