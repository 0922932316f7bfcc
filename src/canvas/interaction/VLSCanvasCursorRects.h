#pragma once

#include <QCursor>
#include <QList>
#include <QObject>
#include <QRectF>

#include <optional>

class VLNotification;
class VLSCanvasMouseDispatch;

// The places of a canvas where the pointer can resize something, each with
// the cursor it shows there: the eight handles around each selected topic
// and the edges of a selected topic image.  Rectangles are in map
// coordinates (the canvas's scene), so that they lie over the handles the
// press dispatch hits at any zoom.
//
// The canvas's mouse dispatch owns one.  It is rebuilt from scratch when
// invalidated (the selection or a visual's selected content changes, a
// layout is committed, the zoom or the presentation state changes); the
// rebuild waits for the next pass of the event loop, and the hover reads
// the rectangles when no gesture runs.  Main thread only.
class VLSCanvasCursorRects : public QObject
{
    Q_OBJECT

public:
    enum CursorKind { UpDown, LeftRight, Angle135, Angle45 };
    struct CursorRect
    {
        QRectF rect; // map coordinates
        CursorKind kind;
        QCursor cursor;
    };

    explicit VLSCanvasCursorRects(VLSCanvasMouseDispatch *dispatch);
    ~VLSCanvasCursorRects() override;

    // Builds the rectangles again from the map's selection.
    void resetCursorRects();
    // The rectangles are stale: rebuilt on the next pass of the event loop
    // (or before the hover reads them).
    void invalidateCursorRectsForView();
    bool isValid() const { return m_valid; }

    const QList<CursorRect> &cursorRects();
    // The cursor of the last rectangle added that holds the map point.
    std::optional<QCursor> cursorAtPoint(const QPointF &mapPoint);

    // The diagonal resize cursors from the application's images
    // "Angle135ResizeCursor" and "Angle45ResizeCursor", hot spot (8, 8).
    static QCursor angleCursorNamed(const QString &name);

private:
    void layoutChanged(const VLNotification &notification);
    void addRect(const QRectF &layerRect, double scale, CursorKind kind, const QCursor &cursor);

    VLSCanvasMouseDispatch *m_dispatch;
    QList<CursorRect> m_rects;
    bool m_valid = false;
    bool m_rebuildQueued = false;
};
