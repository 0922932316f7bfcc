#pragma once

#include <QCursor>
#include <QPoint>
#include <QString>

// One of the application's cursor images, ":/cursors/<name>.png", with its
// hot spot; made once and kept.  A missing image (a program built without
// the canvas's resources) logs a warning once and gives the fallback shape.
QCursor vlNamedCursor(const QString &name, QPoint hotSpot, Qt::CursorShape fallback);
