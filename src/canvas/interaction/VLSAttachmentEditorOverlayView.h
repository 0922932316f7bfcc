#pragma once

#include "canvas/interaction/VLSActionItemView.h"
#include "platform/VLLinkTextField.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class VLAttachmentEditorController;
class VLDAttachment;
class VLDTopic;
class VLPersistentDocument;
class VLVTopicNodeVisual;

// The attachment editor: a bubble on a topic's attachments icon with one
// row per attached file and a last row for adding one.  A row's name is a
// link that opens a private copy of the file (after the user agreed, unless
// told not to ask); a row is renamed, extracted to a folder or deleted; the
// add row attaches a chosen file or extracts every file at once.
//
// The records of opened copies go to the topic's own document, which need
// not be the application's current one.  Main thread only; the canvas owns
// the overlay, the overlay its rows.
class VLSAttachmentEditorOverlayView : public VLSActionItemView, public VLLinkTextFieldDelegate
{
    Q_OBJECT

public:
    using AttachmentPtr = std::shared_ptr<VLDAttachment>;

    VLSAttachmentEditorOverlayView(VLSCanvasView *canvas, const QPointF &anchorPoint, VLVTopicNodeVisual *visual,
                                   const AttachmentPtr &selectedAttachment);
    ~VLSAttachmentEditorOverlayView() override;

    VLDTopic *topic() const { return m_topic.get(); }
    VLVTopicNodeVisual *visual() const { return m_visual.data(); }
    // The document the topic belongs to.
    VLPersistentDocument *document() const;
    AttachmentPtr selectedAttachment() const { return m_selectedAttachment; }
    // Keeps it and lays the rows out again (its row shows its editing view).
    void setSelectedAttachment(const AttachmentPtr &attachment);
    const std::vector<std::unique_ptr<VLAttachmentEditorController>> &editors() const { return m_editors; }

    void rebuildEditorsArray();
    // Removes it from the topic (undoable); the editor closes with the last.
    void deleteAttachment(const AttachmentPtr &attachment);
    // Asks for one file and attaches it; an alert when it cannot be stored.
    void addAttachment();
    // Asks for a folder and copies the file there under its original name.
    // False when nothing was copied (cancelled, or after an alert).
    bool extractFileForAttachment(const AttachmentPtr &attachment);
    // The same for every attachment of the topic, in order; stops at the
    // first that fails, keeping those copied before.
    bool extractAllAttachments();
    // Asks first unless "DontShowAttachmentWarning" is set.  The
    // application is a desktop entry; none means the desktop's default.
    void openAttachment(const AttachmentPtr &attachment, const QString &application = QString());
    // Makes the private copy through the document and opens it with the
    // application (none: the desktop's default for it).
    bool confirmedOpenAttachment(const AttachmentPtr &attachment, const QString &application = QString());
    // The application a click on the name opens the attachment with: the
    // preferred one for its name's extension, else the first that opens
    // the file; none when the desktop knows none.
    static QString applicationForOpening(const VLDAttachment &attachment);

    QSizeF contentSize() const override;
    void refreshContent() override;

    // A click on a row's name: opens that attachment.  Always answers that
    // it was handled, so the field never opens the address itself.
    bool textField(VLLinkTextField *textField, const QUrl &openURL) override;
    // Whether a copy to `destination` may go ahead: yes when nothing is
    // there; else the user is asked, and the old file goes to the trash (or
    // is deleted) only when the answer is Yes.
    static bool shouldCopyItemToPath(const QString &destination);

    void stopObserving() override;

private:
    void dropEditors();
    // Copies one attachment into `folder`; the copied (or kept) path in
    // `copied`.  False after the alert when it failed.
    bool copyAttachmentToFolder(const AttachmentPtr &attachment, const QString &folder, QString *copied);
    QString chooseFolder(const QString &title);

    QPointer<VLVTopicNodeVisual> m_visual;
    std::shared_ptr<VLDTopic> m_topic;
    AttachmentPtr m_selectedAttachment;
    std::vector<std::unique_ptr<VLAttachmentEditorController>> m_editors;
};
