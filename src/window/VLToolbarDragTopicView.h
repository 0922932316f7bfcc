#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class VLMainWindowController;

// The toolbar's "Drag Topic" item: a small picture of a topic the user
// drags straight onto a map (or the outline), which adds a new topic
// "Topic" where it lands.  The drop is the canvas's (graft overlay) or the
// outline's; this view only starts the drag.
class VLToolbarDragTopicView : public QWidget
{
    Q_OBJECT

public:
    explicit VLToolbarDragTopicView(const QRect &frame, QWidget *parent = nullptr);
    ~VLToolbarDragTopicView() override;

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image);
    // The window this view last entered (kept while it sits in a palette).
    VLMainWindowController *windowController() const;
    void setWindowController(VLMainWindowController *controller);

    // A press never moves the window, and the first click of an inactive
    // window starts the drag at once.
    bool mouseDownCanMoveWindow() const { return false; }
    bool acceptsFirstMouse() const { return true; }
    // Every operation is offered, inside the program and out.
    static Qt::DropActions draggingSourceOperationMask() { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }

    // Starts the drag of a new topic from the press at `point` (view
    // coordinates); false when the window has no map to drag onto.
    bool startDragOfNewTopic(const QPoint &point);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void viewWillMoveToWindow();

    QPixmap m_image;
    QPointer<VLMainWindowController> m_windowController;
};
