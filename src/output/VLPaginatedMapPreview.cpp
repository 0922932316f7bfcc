/*
 * Paints the print job's page grid in miniature, each page's content area as a white cell holding
 * its part of the map, without margins, crop marks or bands. Painting reads the layout the
 * printing view already holds and never lays the pages out itself. The view's updatePrintPreview
 * signal schedules a repaint.
 */
#include "output/VLPaginatedMapPreview.h"

#include "output/VLMapPrintingView.h"
#include "output/VLPrintOperation.h"
#include "output/VLPrintSettings.h"
#include "platform/VLLogger.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <cmath>

VL_LOGGER(VLPaginatedMapPreview)

VLPaginatedMapPreview::VLPaginatedMapPreview(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(120, 90);
}

void VLPaginatedMapPreview::setMapPrintingView(VLMapPrintingView *view)
{
    if (m_mapPrintingView)
        disconnect(m_mapPrintingView, nullptr, this, nullptr);
    m_mapPrintingView = view;
    // Queued, so the repaint is requested from the event loop and not inside the emitting call.
    if (view)
        connect(view, &VLMapPrintingView::updatePrintPreview, this, qOverload<>(&QWidget::update),
                Qt::QueuedConnection);
    update();
}

void VLPaginatedMapPreview::paintEvent(QPaintEvent *)
{
    const double fw = width(), fh = height();
    if (fw < 10 || fh < 10) {
        VLLogError(QString::asprintf("Can't draw page of size %f %f", fw, fh));
        return;
    }
    if (!m_mapPrintingView || !m_mapPrintingView->printOperation()->printer()) {
        VLLogDebug(QStringLiteral("Error: no current print operation."));
        return;
    }
    const VLMapPageLayout &layout = m_mapPrintingView->pageLayout();
    const double pw = layout.contentWidth, ph = layout.contentHeight;
    if (pw < 10 || ph < 10) {
        VLLogError(QString::asprintf("Can't create a page of size %f %f", pw, ph));
        return;
    }
    const QVariantMap &settings = m_mapPrintingView->printOperation()->printSettings();
    const int w = VLPrintSettings::pagesWide(settings), h = VLPrintSettings::pagesHigh(settings);
    // Three pixels go with each cell and three more with the grid: two pages across a width of 309
    // leave 300 to share.
    const double aw = fw - 3 * w - 3, ah = fh - 3 * h - 3;
    const float k = float(std::min(aw / (w * pw), ah / (h * ph)));
    const double cell_w = std::floor(pw * k), cell_h = std::floor(ph * k);
    // Centres the grid; the half pixel puts one-pixel outlines on pixel centres. With width 309
    // and two 150-wide cells, x0 is 3.5 and the second cell starts at 156.5.
    const double x0 = std::floor((fw - w * (cell_w + 3)) / 2 + 1.5) + 0.5;
    const double y0 = std::floor((fh - h * (cell_h + 3)) / 2 + 1.5) + 0.5;

    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(QRectF(0.5, 0.5, fw - 1, fh - 1));
    const QColor shadow = palette().color(QPalette::Dark);
    for (int i = 0; i < w * h; ++i) {
        const int c = i % w, r = i / w;
        const QRectF cell(x0 + c * (cell_w + 3), y0 + r * (cell_h + 3), cell_w, cell_h);
        painter.fillRect(cell, Qt::white);
        const QRectF part = layout.rectForPage(i + 1);
        m_mapPrintingView->drawMapPart(&painter, part, cell);
        // Outlined after the map part, which would otherwise cover the line.
        painter.setPen(shadow);
        painter.drawRect(cell);
    }
}
