#pragma once

#include <QString>
#include <functional>

class QLabel;
class QObject;
class QWidget;

// Actions for a label that shows an image bound to a model.  A label has up to
// two bindings: "value" receives the image (a QImage, or no value) and "data"
// receives the bytes of the chosen file (a QByteArray, or no value).  A binding
// writes the property at a key path ("a.b": property b of the object held in
// property a) of its object.
namespace VLImageViewExtensions {

void bind(QLabel *view, const QString &binding, QObject *object, const QString &keyPath);
void unbind(QLabel *view, const QString &binding);
bool hasBinding(QLabel *view, const QString &binding);

// Asks the user for one image file; an empty path means cancelled.  Replaced
// where no one can answer a dialog; null restores the open panel.
using FileChooser = std::function<QString(QWidget *parent)>;
void setFileChooser(FileChooser chooser);

// Lets the user choose an image file and shows it.  A file that is no image
// shows nothing and sets no value, while "data" still gets its bytes; a file
// that cannot be read changes nothing.
void set(QLabel *view, QObject *sender = nullptr);
// Removes the image and sets no value on both bindings.
void clear(QLabel *view, QObject *sender = nullptr);

} // namespace VLImageViewExtensions
