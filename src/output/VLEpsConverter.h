#pragma once

#include <QByteArray>

// Encapsulated PostScript made from a one-page PDF by poppler's PostScript
// converter in EPS mode, in process: the drawing stays vector, with a
// bounding box of the page.
//
// Stateless; any thread.
class VLEpsConverter
{
public:
    // The EPS of the PDF's first page; empty when the PDF cannot be read
    // or converted.
    static QByteArray epsDataFromPdf(const QByteArray &pdf);
};
