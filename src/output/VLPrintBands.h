#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QPainter;

// The header band above a printed page's content and the footer band below
// it: a left, centre and right line each, an optional image, printed on each
// page or once for the document.  Lengths are points, in page coordinates
// with the origin at the paper's top left.  Main thread only (fonts).
namespace VLPrintBands {

// Room the bands need beyond the page's own margins.
struct Room
{
    double top = 0;
    double bottom = 0;
};
Room reservedRoom(const QVariantMap &settings);

// The height an image is printed at (tall images shrink to 120 points) and
// the room it reserves.
double printedImageHeight(double height);
double reservedImageRoom(double height);

// One page of a grid, for drawing its bands.
struct Page
{
    double left = 0;   // the content's left edge
    double top = 0;    // the content's top edge
    double width = 0;  // content width
    double height = 0; // content height
    double paperHeight = 0;
    double inset = 0; // room between content and bands (crop marks, border)
    int page = 1;     // counted from 1, left to right then top to bottom
    int pagesWide = 1;
    int pagesHigh = 1;
    // Pages that carry a band printed once for the document.
    bool carriesOnceHeader() const { return page <= pagesWide; }
    bool carriesOnceFooter() const { return page > (pagesHigh - 1) * pagesWide; }
};

using Expander = std::function<QString(const QStringList &items)>;
void drawBands(QPainter *painter, const QVariantMap &settings, const Page &page, const Expander &expand);

// The font at one unit per point, whatever the device's resolution.
QFont fontInPoints(const QFont &font);

} // namespace VLPrintBands
