#pragma once

#include <QPointer>
#include <QScrollArea>

// A scroll area that makes room for a small view, the tray (`placard`),
// beside one of its scroll bars: side 0 after the horizontal bar, 1 before
// it, 2 after the vertical bar (below it), 3 before it (above it).  The bar
// of that side gives up the tray's length; a hidden bar leaves the tray
// where it was.  Main thread only.
class VLTrayScrollView : public QScrollArea
{
    Q_OBJECT

public:
    explicit VLTrayScrollView(QWidget *parent = nullptr);
    ~VLTrayScrollView() override;

    QWidget *placard() const { return m_placard.data(); }
    // Keeps the view as the tray, a child of the scroll area; the former
    // tray is taken out and deleted (setting the same view keeps it).
    void setPlacard(QWidget *placard);
    int side() const { return m_side; }
    void setSide(int side);
    // A stored flag; the class itself does not read it.
    bool disableDrawing() const { return m_disableDrawing; }
    void setDisableDrawing(bool disableDrawing) { m_disableDrawing = disableDrawing; }

    // Makes room for the tray beside the scroll bars the area has laid out.
    void tile();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The widget that holds the scroll bar and is placed by the area.
    QWidget *barFrame(Qt::Orientation orientation) const;

    // Where the area last placed the bar's frame, and where the tray's room
    // left it: tiling again starts from the area's placement, never from a
    // frame already shortened.
    struct BarPlacement
    {
        QRect laidOut;
        QRect tiled;
    };
    QRect laidOutFrame(QWidget *frame, BarPlacement &placement) const;

    QPointer<QWidget> m_placard;
    BarPlacement m_horizontal;
    BarPlacement m_vertical;
    int m_side = 0;
    bool m_disableDrawing = false;
    bool m_tiling = false;
};
