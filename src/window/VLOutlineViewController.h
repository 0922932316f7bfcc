#pragma once

#include "window/VLViewController.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class VLDTopicNode;
class VLNotification;

// The sidebar outline of the selected map: the topics, callouts and
// floating topics of the map as a tree of titles.  A title edited in a cell
// becomes the topic's title, and a title edited elsewhere (on the canvas,
// by an undo) shows in its row as soon as it reaches the topic.  Rows are
// made when their parent is expanded, so a large map costs only what is
// shown.
class VLOutlineViewController : public VLViewController
{
    Q_OBJECT

public:
    VLOutlineViewController();
    ~VLOutlineViewController() override;

    // initWithNibName:bundle: ("VLOutlineView").
    static std::shared_ptr<VLOutlineViewController> initWithNibName(const QString &nibName);

    // Made on first request; owned by its Qt parent once placed in a window.
    QWidget *view();
    QWidget *loadedView() const override { return m_view.data(); }
    QTreeWidget *outlineView();

    // The root topic node shown; none empties the outline.
    VLDTopicNode *representedObject() const { return m_representedObject.get(); }
    void setRepresentedObject(const std::shared_ptr<VLDTopicNode> &root);
    void reloadData();
    // The node a row stands for.
    VLDTopicNode *nodeForItem(QTreeWidgetItem *item) const;
    // The node's row, its ancestors expanded to make it; none when the node
    // is not shown in the outline.
    QTreeWidgetItem *itemForNode(VLDTopicNode *node);
    // Who supplies the editor of a cell: asked with the outline view each
    // time a cell is edited; none (or a provider answering none) gives the
    // view's standard line editor.  The window installs its one field
    // editor here, which the outline never deletes.
    void setFieldEditorProvider(std::function<QWidget *(QWidget *client)> provider);
    // The outline has no rules of its own: its window's controller decides
    // (nothing is enabled outside a document window).
    bool validateUserInterfaceItem(const QString &selector, QAction *item) const;

private:
    void fillItem(QTreeWidgetItem *item, VLDTopicNode *node);
    void addChildRows(QTreeWidgetItem *item, VLDTopicNode *node);
    void childrenChanged(const VLNotification &notification);
    void titleChanged(const VLNotification &notification);
    void titleEdited(QTreeWidgetItem *item, int column);

    std::shared_ptr<VLDTopicNode> m_representedObject;
    QPointer<QWidget> m_view;
    QPointer<QTreeWidget> m_outlineView;
    // The rows made so far, by the node they stand for.
    QHash<const VLDTopicNode *, QTreeWidgetItem *> m_rowsByNode;
    bool m_filling = false;
    bool m_reloadQueued = false;
    // Shared with the cell delegate, which may outlive this controller.
    std::shared_ptr<std::function<QWidget *(QWidget *client)>> m_fieldEditorProvider =
        std::make_shared<std::function<QWidget *(QWidget *client)>>();
};
