#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class VLPersistentDocument;

// One row of the edited-attachments panel: a changed copy of an attachment
// that another program edited, and what the user wants done with it.
struct VLEAFile
{
    bool copyBack = true;
    bool remember = false;
    std::weak_ptr<VLPersistentDocument> doc;
    QString resourceId;
    QString filename; // full path of the copy

    QString docName() const;
    QString fileDisplayName() const;
    // "copyBack remember docName filename".
    QString description() const;
};

// The application's one edited-attachments panel: when the application
// becomes active, every open document's changed copies are listed, and the
// user decides per file whether it is copied back into its document and
// whether that decision is remembered.  OK applies the rows; leaving the
// application stops the panel without applying anything, so the same copies
// are offered again next time.  Main thread only.
class VLEAFController : public QObject
{
    Q_OBJECT

public:
    // What runs the panel modally; tests install one that answers as a user
    // would (ticking boxes, then `ok`).  None: the dialog itself.
    using PanelRunner = std::function<void(VLEAFController &controller)>;
    static void setPanelRunner(PanelRunner runner);

    VLEAFController();
    ~VLEAFController() override;

    QList<VLEAFile> &editedFiles() { return m_editedFiles; }
    void setEditedFiles(const QList<VLEAFile> &files) { m_editedFiles = files; }
    bool runningEditedAttachmentsModal() const { return m_running; }
    // The rows of every document's changed copies (copy back, not remembered).
    static QList<VLEAFile> editedFilesOfDocuments(const QList<std::shared_ptr<VLPersistentDocument>> &documents);

    // Runs the panel over the rows; returns when it is stopped.
    void runModal();
    // Nothing is applied.
    void stopModal();
    // Applies every row to its document, in order, and ends the panel.
    void ok();
    // Collects the rows of these documents and, when there are any, runs
    // the panel (not while it already runs).
    void offerEditedAttachments(const QList<std::shared_ptr<VLPersistentDocument>> &documents);

private:
    QList<VLEAFile> m_editedFiles;
    QPointer<QDialog> m_panel;
    bool m_running = false;
};
