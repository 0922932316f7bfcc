/*
 * Offers certain key presses to a delegate, whose methods are looked up by name at run time, and
 * passes on to QTableView those that the delegate does not consume.
 */
#include "foundation/VLTableViewKeyHandling.h"

#include <QKeyEvent>
#include <QMetaMethod>

bool VLTableViewKeyHandling::sendToDelegate(QObject *delegate, const char *message, QTableView *table)
{
    if (!delegate)
        return false;
    // The lookup compares normalized signatures, so the type is written without a space, as in
    // "tableViewReturnKeyPressed(QTableView*)".
    const QByteArray signature = QByteArray(message) + "(QTableView*)";
    const int index = delegate->metaObject()->indexOfMethod(signature.constData());
    if (index < 0)
        return false;
    // The direct call finishes before this returns. The result tells that the method ran, not what
    // it decided, so merely having the method consumes Delete or Return.
    return delegate->metaObject()->method(index).invoke(delegate, Qt::DirectConnection, Q_ARG(QTableView *, table));
}

VLTableViewKeyHandling::VLTableViewKeyHandling(QWidget *parent) : QTableView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void VLTableViewKeyHandling::keyPressEvent(QKeyEvent *event)
{
    keyDown(event);
}

void VLTableViewKeyHandling::keyDown(QKeyEvent *event)
{
    const QString text = event->text();
    // Keys such as Shift produce no text, and at(0) needs at least one character.
    const char16_t c = text.isEmpty() ? 0 : text.at(0).unicode();
    const int key = event->key();

    // Backspace is the key labelled Delete on some keyboards.
    const bool isDelete = c == 0x7F || c == 0xF728 || c == 0xF73E || key == Qt::Key_Delete || key == Qt::Key_Backspace;
    if (isDelete && sendToDelegate(m_delegate, "tableViewDeleteKeyPressed", this)) {
        event->accept();
        return;
    }
    if ((c == u'\r' || key == Qt::Key_Return) && sendToDelegate(m_delegate, "tableViewReturnKeyPressed", this)) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape || text == QStringLiteral("\x1b")) {
        // The delegate may close the window that holds this table.
        QPointer<VLTableViewKeyHandling> self(this);
        sendToDelegate(m_delegate, "tableViewEscapeKeyPressed", this);
        if (!self)
            return;
    }
    QTableView::keyPressEvent(event);
}
