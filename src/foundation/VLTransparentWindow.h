#pragma once

#include <QWidget>

// A window that shows only what is drawn into it and lets every mouse event
// through to the windows below.
class VLTransparentWindow : public QWidget
{
    Q_OBJECT
public:
    explicit VLTransparentWindow(const QRect &contentRect = QRect(),
                                 Qt::WindowFlags styleMask = Qt::FramelessWindowHint, QWidget *parent = nullptr);
};
