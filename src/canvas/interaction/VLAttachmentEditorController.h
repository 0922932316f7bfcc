#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class VLDAttachment;
class VLLinkTextField;
class VLSAttachmentEditorOverlayView;

// One row of the attachment editor: a topic's attachment shown by name as a
// link with its buttons (the displaying view), the same attachment being
// renamed (the editing view), or the add row at the end.  Renaming writes
// every keystroke into the attachment, each an undoable change; Cancel
// restores the name from before Edit.  Owned by the overlay; it owns its
// three views (while stacked they sit in the overlay's bubble).
class VLAttachmentEditorController : public QObject
{
    Q_OBJECT

public:
    using AttachmentPtr = std::shared_ptr<VLDAttachment>;

    VLAttachmentEditorController();
    ~VLAttachmentEditorController() override;

    VLSAttachmentEditorOverlayView *ownerView() const { return m_ownerView; }
    // Also makes the overlay the link field's delegate.
    void setOwnerView(VLSAttachmentEditorOverlayView *ownerView);
    AttachmentPtr attachment() const { return m_attachment; }
    // Keeps the attachment and refreshes the row (nothing when unchanged).
    void setAttachment(const AttachmentPtr &attachment);

    QWidget *displayingView() const { return m_displayingView; }
    QWidget *editingView() const { return m_editingView; }
    QWidget *addView() const { return m_addView; }
    VLLinkTextField *attachmentDisplayField() const { return m_attachmentDisplayField; }
    QLabel *editingDisplayedFilename() const { return m_editingDisplayedFilename; }
    QLineEdit *displayNameField() const { return m_displayNameField; }
    // The pull-down of the applications that open the file: a click shows
    // `applicationsMenu`, the preferred one first (its icon is also the
    // button's face), a separator, then all of them.  Each item's data is
    // the application's desktop entry.
    QToolButton *validApplicationsSelector() const { return m_validApplicationsSelector; }
    QMenu *applicationsMenu() const { return m_applicationsMenu.get(); }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *extractButton() const { return m_extractButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *extractAllButton() const { return m_extractAllButton; }
    double distanceFromRightEnd() const { return m_distanceFromRightEnd; }

    // The add view without an attachment, the editing view while the row's
    // attachment is the overlay's selected one, else the displaying view.
    QWidget *currentView() const;
    // Fills the fields from the attachment.  An attachment without an
    // identifier yet is filled on the next pass of the event loop.
    void refreshTextFields();
    // The name a row shows: the display name, else the original file name,
    // else "Attached File" (which then becomes the original file name).
    static QString shownName(VLDAttachment &attachment);

public slots:
    void edit();
    void textDidChange();
    void save();
    void cancel();
    void delete_();
    void extractFile();
    void extractAll();
    void addAttachment();
    // Opens the row's attachment with the chosen item's application.
    void openWithSelectedApplication(QAction *item);
    void showApplicationsMenu();

private:
    void buildViews();
    // What follows the name in the displaying view.
    QList<QWidget *> rowControls() const;
    void fillApplicationsSelector();

    QPointer<VLSAttachmentEditorOverlayView> m_ownerView;
    AttachmentPtr m_attachment;
    QPointer<QWidget> m_displayingView, m_editingView, m_addView;
    VLLinkTextField *m_attachmentDisplayField = nullptr;
    QLabel *m_editingDisplayedFilename = nullptr;
    QLineEdit *m_displayNameField = nullptr;
    QToolButton *m_validApplicationsSelector = nullptr;
    std::unique_ptr<QMenu> m_applicationsMenu;
    // What the selector was filled for: it is looked up again only when
    // the file's name or content changed.
    QString m_applicationsFilledFor;
    QPushButton *m_editButton = nullptr, *m_extractButton = nullptr, *m_saveButton = nullptr, *m_cancelButton = nullptr,
                *m_deleteButton = nullptr, *m_addButton = nullptr, *m_extractAllButton = nullptr;
    std::optional<QString> m_displayAtStartOfEdit;
    double m_distanceFromRightEnd = 0;
    bool m_refreshPending = false;
};
