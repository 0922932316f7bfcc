/*
 * Routes a print job either to the mind map view, which prints the page grid, or to an outline
 * laid out here as a text document. The choice is read from the operation's settings on each call,
 * so a change in the options takes effect at the next print.
 */
#include "output/VLPrintSwitcherooView.h"

#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "output/VLMapPrintingView.h"
#include "output/VLPrintOperation.h"

#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

bool VLPrintSwitcherooView::printsOutline() const
{
    // An absent setting reads as 0 and so prints the map.
    return m_operation && m_operation->printSettingForKey(QStringLiteral("whatToPrint")).toInt() == 1;
}

QRectF VLPrintSwitcherooView::rectForPage(int n)
{
    return m_mindMapView ? m_mindMapView->rectForPage(n) : QRectF();
}

bool VLPrintSwitcherooView::printToPrinter(QPrinter *printer)
{
    if (printsOutline()) {
        const VLDMap *map = m_mindMapView ? m_mindMapView->map() : nullptr;
        return map && printOutline(*map, printer);
    }
    return m_mindMapView && m_mindMapView->printToPrinter(printer);
}

namespace {

// Writes a node before its children, one block each; `first` is shared by the whole recursion.
void appendOutlineRows(const VLDTopicNode &node, int depth, QTextCursor &cursor, bool &first)
{
    const std::shared_ptr<VLDTopic> topic = node.topic();
    QTextBlockFormat format;
    format.setIndent(depth);
    // A new document already holds one empty block, which the root takes over; inserting one would
    // leave a blank line on top.
    if (first)
        cursor.setBlockFormat(format);
    else
        cursor.insertBlock(format);
    first = false;
    cursor.insertText(topic ? topic->plainTextTitle() : QString());
    for (const auto &child : node.orderedChildrenTopics())
        appendOutlineRows(*child, depth + 1, cursor, first);
}

} // namespace

bool VLPrintSwitcherooView::printOutline(const VLDMap &map, QPrinter *printer)
{
    if (!printer || !map.rootTopicNode())
        return false;
    QTextDocument text;
    text.setIndentWidth(18);
    QTextCursor cursor(&text);
    bool first = true;
    appendOutlineRows(*map.rootTopicNode(), 0, cursor, first);
    text.print(printer);
    // QTextDocument::print returns nothing, so failure is read from the printer's state.
    return printer->printerState() != QPrinter::Error;
}
