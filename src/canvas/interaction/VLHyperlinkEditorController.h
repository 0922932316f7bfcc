#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QWidget;
class VLDDocument;
class VLDTopic;
class VLDTopicNode;
class VLHyperlink;
class VLLinkTextField;
class VLSHyperlinkEditorOverlayView;

// One row of the hyperlink editor: a topic's link shown as a clickable
// link with an edit button (the displaying view), the same link being
// edited (address, display name, file and topic choosers, delete, cancel,
// save), or the add button of the last row.  The row edits its working link
// only; the overlay writes the rows into the topic.  Owned by the overlay;
// it owns its three views (while stacked they sit in the overlay's bubble).
class VLHyperlinkEditorController : public QObject
{
    Q_OBJECT

public:
    using LinkPtr = std::shared_ptr<VLHyperlink>;

    VLHyperlinkEditorController();
    ~VLHyperlinkEditorController() override;

    VLSHyperlinkEditorOverlayView *ownerView() const { return m_ownerView; }
    // Also makes the overlay the link field's delegate.
    void setOwnerView(VLSHyperlinkEditorOverlayView *ownerView);
    LinkPtr hyperlink() const { return m_hyperlink; }
    // Keeps the link and refreshes the row (nothing when unchanged).
    void setHyperlink(const LinkPtr &hyperlink);
    LinkPtr originalHyperlink() const { return m_originalHyperlink; }
    void setOriginalHyperlink(const LinkPtr &hyperlink) { m_originalHyperlink = hyperlink; }
    QString basePath() const { return m_basePath; }
    void setBasePath(const QString &basePath) { m_basePath = basePath; }

    QWidget *displayingView() const { return m_displayingView; }
    QWidget *editingView() const { return m_editingView; }
    QWidget *addView() const { return m_addView; }
    VLLinkTextField *hyperlinkDisplayField() const { return m_hyperlinkDisplayField; }
    QLineEdit *urlEntryField() const { return m_urlEntryField; }
    QLineEdit *displayNameField() const { return m_displayNameField; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *chooseFileButton() const { return m_chooseFileButton; }
    QPushButton *chooseTopicButton() const { return m_chooseTopicButton; }
    QPushButton *addButton() const { return m_addButton; }
    QDialog *topicSelectorPanel() const { return m_topicSelectorPanel; }
    QTreeView *topicsOutlineView() const { return m_topicsOutlineView; }
    double distanceFromRightEnd() const { return m_distanceFromRightEnd; }

    // The add view without a link, the editing view while the row's link is
    // the overlay's selected one, else the displaying view.
    QWidget *currentView() const;
    // Fills the fields and the link from the working link.
    void refreshTextFields();

    // What a link's address leads to: a topic link, a web or other address
    // with a scheme, or a path (absolute, or relative to `basePath`).  None
    // for a relative path without a base path.
    static std::optional<QUrl> targetForHyperlink(const VLHyperlink &link, const QString &basePath);
    // The live topic a topic link names in `model`, none otherwise.
    static VLDTopic *liveLinkedTopic(const QString &address, VLDDocument *model);
    // "Topic: <title>" for a linked topic, its newlines as spaces.
    static QString topicLinkText(const VLDTopic &topic);
    // An address as the editor stores it: escapes decoded and every
    // character XML 1.0 does not allow removed (logged).
    static QString cleanedAddress(const QString &text);
    // The topic chooser's items below `node` (a map's root for none of its
    // own): its Topic children, then its Callouts, then, under a map's
    // root, its floating topics.
    static QList<VLDTopicNode *> chooserChildren(VLDTopicNode *node);

public slots:
    void edit();
    void textDidChange();
    void save();
    void cancel();
    void delete_();
    void selectFile();
    void selectTopic();
    void confirmTopicSelection();
    void cancelTopicSelection();
    void outlineViewDoubleClicked(const QModelIndex &index);
    void addHyperlink();

private:
    void buildViews();
    void reloadTopicOutline();
    void chooseTopicAtIndex(const QModelIndex &index);
    VLDDocument *document() const;
    bool addressIsTopicLink() const;

    QPointer<VLSHyperlinkEditorOverlayView> m_ownerView;
    LinkPtr m_hyperlink;
    LinkPtr m_originalHyperlink;
    QString m_basePath;
    QPointer<QWidget> m_displayingView, m_editingView, m_addView;
    VLLinkTextField *m_hyperlinkDisplayField = nullptr;
    QLineEdit *m_urlEntryField = nullptr;
    QLineEdit *m_displayNameField = nullptr;
    QPushButton *m_editButton = nullptr, *m_saveButton = nullptr, *m_cancelButton = nullptr, *m_deleteButton = nullptr,
                *m_chooseFileButton = nullptr, *m_chooseTopicButton = nullptr, *m_addButton = nullptr;
    QPointer<QDialog> m_topicSelectorPanel;
    QTreeView *m_topicsOutlineView = nullptr;
    QStandardItemModel *m_topicsModel = nullptr;
    std::optional<QString> m_urlAtStartOfEdit, m_displayAtStartOfEdit, m_bookmarkAtStartOfEdit;
    double m_distanceFromRightEnd = 0;
};
