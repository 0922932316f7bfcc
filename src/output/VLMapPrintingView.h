#pragma once

#include <QMarginsF>
#include <QObject>
#include <QPicture>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <memory>

class QPainter;
class QPrinter;
class VLDMap;
class VLOffscreenMapCanvas;
class VLPrintOperation;

// Where a map goes on a grid of pages: the margins of each page, the size of
// its content, and the part of the map (in map units) each page shows.  The
// picture fills the whole grid less 10 points on every side, keeping its
// proportions; neighbouring pages abut.  A pure value, any thread.
struct VLMapPageLayout
{
    QSizeF paper;
    QMarginsF margins; // points; the bands' room and the inset included
    double contentWidth = 0;
    double contentHeight = 0;
    int pagesWide = 1;
    int pagesHigh = 1;
    double scale = 1; // printed points per map unit
    QPointF boundsOrigin;
    QSizeF boundsSize;
    // The grid's whole size in points (the frame).
    QSizeF gridSize() const { return QSizeF(pagesWide * contentWidth, pagesHigh * contentHeight); }
    int pageCount() const { return pagesWide * pagesHigh; }
    // The map's part on page n (counted from 1, left to right then down).
    QRectF rectForPage(int n) const;

    // `pageMargins`: the paper's own margins before the bands and inset;
    // `mapBounds`: the visible topics with reflections.  An empty map
    // bounds is taken as a point, so the scale stays finite.
    static VLMapPageLayout layOut(const QSizeF &paper, const QMarginsF &pageMargins, double extraTop,
                                  double extraBottom, double inset, int pagesWide, int pagesHigh,
                                  const QRectF &mapBounds);
};

// Prints one map across a grid of pages: `pagesWide` across, `pagesHigh`
// down.  The map is drawn once into pictures, one a page (again only when
// the grid's size, the background choice or hidden text changes), so that
// the scene's index leaves out what a page does not show and each page
// holds only its own part (bench_print); a page draws its window of them,
// then its crop marks, border and header and footer bands.  It drives the
// printer page by page.
//
// Main thread only (the canvas is a widget).  Lives for one print job; the
// job and the canvas outlive it.
class VLMapPrintingView : public QObject
{
    Q_OBJECT
public:
    VLMapPrintingView(VLOffscreenMapCanvas *canvas, VLPrintOperation *operation, QObject *parent = nullptr);
    ~VLMapPrintingView() override;

    VLOffscreenMapCanvas *canvas() const { return m_canvas; }
    VLPrintOperation *printOperation() const { return m_operation; }
    VLDMap *map() const;

    int pageCount() const; // knowsPageRange
    // Lays the pages out for the job's paper and options and returns page
    // n's part of the map.  A grid under 10 points is logged and keeps the
    // layout.
    QRectF rectForPage(int n);
    const VLMapPageLayout &pageLayout() const { return m_layout; }
    int currentPage() const { return m_currentPage; }
    // Printed points per map unit.
    double scaleFactor() const { return m_layout.scale; }

    // Draws the map anew when the bounds, background or hidden text changed.
    void updateViewContents();
    int renderCount() const { return m_renderCount; }

    // One whole page, paper coordinates in points.
    void drawPage(QPainter *painter, int n);
    // Crop marks, border and bands of the page last laid out.
    void drawPageBorderWithSize(QPainter *painter, const QSizeF &paper);
    // Draws `source` (map units) of the picture into `target`.
    void drawMapPart(QPainter *painter, const QRectF &source, const QRectF &target) const;

    QString stringPreparedForPrintingFromArray(const QStringList &items) const;

    // Prints the pages the printer's range names (all when none), one
    // printed point a unit.  False when the printer could not start.
    bool printToPrinter(QPrinter *printer);

signals:
    // VLPrintingViewDidResetScaleFactor
    void printingViewDidResetScaleFactor();
    // VLUpdatePrintPreview
    void updatePrintPreview();

private:
    void printSettingsChanged();

    VLOffscreenMapCanvas *m_canvas;
    VLPrintOperation *m_operation;
    VLMapPageLayout m_layout;
    QSizeF m_frameSize;
    int m_currentPage = 1;
    // The recorded map: each page's window (map units) and its drawing.
    struct Part
    {
        QRectF rect;
        QPicture picture;
    };
    QList<Part> m_parts;
    QSizeF m_lastGeneratedSize;
    bool m_lastGeneratedWithTextHidden = false;
    bool m_lastGeneratedWithBackground = false;
    bool m_rendered = false;
    int m_renderCount = 0;
    bool m_renderQueued = false;
};
