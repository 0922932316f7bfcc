#pragma once

#include <QPointF>
#include <QRectF>
#include <QVariantMap>
#include <memory>

class QByteArray;
class QPainter;

// Records everything drawn into it as a PDF document in memory.  Draw through
// graphicsPort() between beginPage and endPage; the document is complete once
// the context is gone (the data object outlives it).  Page coordinates are
// points with the origin at the top left of the page frame; the PDF writer
// stores page sizes in whole points.  One thread at a time.
//
// The document information may give "Title", "Author", "Subject", "Keywords"
// and "Creator" (texts).
class PDFGraphicsContext
{
public:
    // Null, after an error line, when the frame has no area or the PDF writer
    // cannot be made.
    static std::shared_ptr<PDFGraphicsContext> initWithFrame(const QRectF &frame, const QVariantMap &info = {});
    ~PDFGraphicsContext();

    PDFGraphicsContext(const PDFGraphicsContext &) = delete;
    PDFGraphicsContext &operator=(const PDFGraphicsContext &) = delete;

    QRectF defaultFrame() const;

    void beginPage();
    // A page whose media box is the frame; drawing at the frame's origin lands
    // at the page's corner.
    void beginPageWithFrame(const QRectF &frame);
    void endPage();

    void flushGraphics();
    // The PDF bytes written so far: the object itself, which receives the rest
    // of the document when the context goes away.
    std::shared_ptr<QByteArray> PDFRepresentation();

    // Valid from the first page on; null before.
    QPainter *graphicsPort();
    void saveGraphicsState();
    void restoreGraphicsState();

    bool isDrawingToScreen() const { return false; }
    QVariantMap attributes() const { return {}; }

    // 0 default, 1 none, 2 low, 3 high; other values keep the default.
    quint64 imageInterpolation() const;
    void setImageInterpolation(quint64 interpolation);
    QPointF patternPhase() const;
    void setPatternPhase(const QPointF &phase);
    bool shouldAntialias() const;
    void setShouldAntialias(bool flag);

private:
    PDFGraphicsContext();
    void applyState();

    struct Impl;
    std::unique_ptr<Impl> d;
};
