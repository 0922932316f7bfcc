#pragma once

#include "canvas/interaction/VLSCanvasOverlay.h"

#include <QRectF>

// The rectangle of a rubber-band selection, drawn over the map while the
// gesture runs.  The canvas's rubber-band gesture makes it, places it
// (`setFrame`, map coordinates) after every event and removes it at the
// release; the canvas owns it meanwhile.  Main thread only.
class VLSRubberBandSelectionOverlayView : public VLSCanvasOverlay
{
    Q_OBJECT

public:
    explicit VLSRubberBandSelectionOverlayView(VLSCanvasView *canvas);
    ~VLSRubberBandSelectionOverlayView() override;

    // Flipped, as every map view: y grows downwards.
    bool isFlipped() const { return true; }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &mapRect);

    QRectF boundingRect() const override;
    // A translucent fill in the palette's shadow colour and a one-pixel
    // outline, both on whole device pixels.
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QRectF m_frame;
};
