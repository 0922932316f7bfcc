#pragma once

#include <QRectF>

class QPrinter;
class VLDMap;
class VLMapPrintingView;
class VLPrintOperation;

// The view a print job prints: it hands pagination and drawing to the map
// printing view or prints the outline, as the job's "whatToPrint" says
// (0 the map, 1 the outline).  The outline prints each topic on a line of
// its own, indented by its depth, the pages following one another.
//
// Main thread only.  Lives for one print job; the job and the map printing
// view outlive it.
class VLPrintSwitcherooView
{
public:
    explicit VLPrintSwitcherooView(VLPrintOperation *operation) : m_operation(operation) {}

    void setMindMapView(VLMapPrintingView *view) { m_mindMapView = view; }
    VLMapPrintingView *mindMapView() const { return m_mindMapView; }

    bool printsOutline() const;
    // Page n's part of the map (the outline's pages are laid out when it
    // prints).
    QRectF rectForPage(int n);
    // False when the printer could not start or there is nothing to print.
    bool printToPrinter(QPrinter *printer);

    static bool printOutline(const VLDMap &map, QPrinter *printer);

private:
    VLPrintOperation *m_operation;
    VLMapPrintingView *m_mindMapView = nullptr;
};
