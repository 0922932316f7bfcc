#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include <QDialog>
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTreeView;
class VLDDocument;
class VLDTopicNode;

// The modal chooser in which the user gives a link's target: a typed URL, a
// file, or a topic of the same document picked in an outline of every map.
// Made for one add or edit of a link, run once and let go.
//
// A topic link ("vellumar://topic/<identifier>") is shown in a locked field
// as "Topic: <title>" and wins over the field's text.
class VLURLGetter : public QObject
{
    Q_OBJECT

public:
    explicit VLURLGetter(QObject *parent = nullptr);
    ~VLURLGetter() override;

    // Runs the chooser modally over the text (empty: the field starts
    // empty; none: "http://").  OK gives the topic link chosen, else the
    // field's URL, else a file URL for a text without a scheme (none for an
    // empty field); Cancel gives the given URL back (none when it was
    // empty).
    QUrl runWithURL(const std::optional<QString> &urlText, VLDTopicNode *node);

    // The panel's buttons.
    void OK();
    void cancel();
    // Picks a file or folder in an open panel.
    void selectFile();
    // Opens the topic picker (modal inside the chooser's own run).
    void selectTopic();
    void outlineViewDoubleClicked(const QModelIndex &index);
    void cancelTopicSelection();
    void confirmTopicSelection();

    // --- The topics outline's data: root nodes of the maps at the top, below
    // a node its Topic children, then its Callouts, and below a map's root
    // also its floating topics.
    int numberOfChildrenOfItem(VLDTopicNode *item) const;
    VLDTopicNode *childOfItem(int index, VLDTopicNode *item) const;
    bool isItemExpandable(VLDTopicNode *item) const;
    // The node's plain title on one line; empty for none.
    QString objectValueForItem(VLDTopicNode *item) const;

    // Outlets.
    QLineEdit *urlTextField() const { return m_urlTextField; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QDialog *panel() const { return m_panel; }
    QDialog *topicSelectorPanel() const { return m_topicSelectorPanel; }
    QTreeView *topicsOutlineView() const { return m_topicsOutlineView; }

    int actionTaken() const { return m_actionTaken; }
    QString actualUrl() const { return m_actualUrl; }

    // "vellumar://topic/%@"
    static QString topicLinkForIdentifier(const QString &identifier);

private:
    class TopicsModel;
    VLDDocument *document() const;
    QList<VLDTopicNode *> childrenOfItem(VLDTopicNode *item) const;
    void takeTopicAtIndex(const QModelIndex &index);
    void lockFieldWithTopicTitle(const QString &title);
    void unlockField();

    QPointer<QDialog> m_panel;
    QLineEdit *m_urlTextField = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPointer<QDialog> m_topicSelectorPanel;
    QTreeView *m_topicsOutlineView = nullptr;
    TopicsModel *m_topicsModel = nullptr;

    int m_actionTaken = 0;
    std::weak_ptr<VLDTopicNode> m_topicNode;
    QString m_actualUrl;
};
