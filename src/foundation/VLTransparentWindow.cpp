/*
 * Sets up a separate window without a background that takes no input; an invalid rectangle leaves
 * its geometry at the default.
 */
#include "foundation/VLTransparentWindow.h"

VLTransparentWindow::VLTransparentWindow(const QRect &contentRect, Qt::WindowFlags styleMask, QWidget *parent)
    : QWidget(parent, styleMask | Qt::Window | Qt::WindowTransparentForInput)
{
    if (contentRect.isValid())
        setGeometry(contentRect);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}
