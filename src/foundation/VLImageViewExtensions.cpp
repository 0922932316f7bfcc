/*
 * Lets a label show an image file picked by the user and passes the result on to bound objects. A
 * binding is a child object of the label, found again by its object name; set and clear change the
 * pixmap first and then write through the bindings named "value" and "data". Writing goes one way,
 * from the label to the bound property. The replaceable file chooser is shared by all labels and
 * guarded by a mutex.
 */
#include "foundation/VLImageViewExtensions.h"

#include "platform/VLLogger.h"

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <mutex>

VL_LOGGER(VLImageViewExtensions)

namespace VLImageViewExtensions {

namespace {

// A binding lives as a child of its label, so it goes with the label.
class Binding : public QObject
{
public:
    Binding(QLabel *view, const QString &name, QObject *object, const QString &keyPath)
        : QObject(view), target(object), keyPath(keyPath)
    {
        setObjectName(bindingObjectName(name));
    }

    static QString bindingObjectName(const QString &name) { return QStringLiteral("VLImageViewBinding:") + name; }

    void write(const QVariant &value) const
    {
        // The target is not owned; its QPointer turns null when the object is destroyed.
        QObject *object = target;
        if (!object) {
            VLLogWarn(QStringLiteral("The object bound at \"%1\" is gone").arg(keyPath));
            return;
        }
        const QStringList keys = keyPath.split(QLatin1Char('.'));
        // Follows every key but the last to reach the owner of the property: for "a.b.c" it reads
        // a, then b from that object, and sets c on the result.
        for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
            object = qvariant_cast<QObject *>(object->property(keys.at(i).toUtf8().constData()));
            if (!object) {
                VLLogWarn(QStringLiteral("No object at \"%1\" of the key path \"%2\"").arg(keys.at(i), keyPath));
                return;
            }
        }
        object->setProperty(keys.last().toUtf8().constData(), value);
    }

    QPointer<QObject> target;
    QString keyPath;
};

Binding *bindingOf(QLabel *view, const QString &name)
{
    if (!view)
        return nullptr;
    // Binding has no Q_OBJECT macro, so the child is looked up as a plain QObject by name and then
    // cast dynamically.
    return dynamic_cast<Binding *>(
        view->findChild<QObject *>(Binding::bindingObjectName(name), Qt::FindDirectChildrenOnly));
}

void writeBinding(QLabel *view, const QString &name, const QVariant &value)
{
    if (Binding *binding = bindingOf(view, name))
        binding->write(value);
}

QString chooseWithOpenPanel(QWidget *parent)
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString filter = QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
    // A cancelled dialog gives an empty path, which set takes as no choice and changes nothing.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

std::mutex chooserMutex;
FileChooser &chooser()
{
    static FileChooser c;
    return c;
}

} // namespace

void bind(QLabel *view, const QString &binding, QObject *object, const QString &keyPath)
{
    if (!view)
        return;
    // Keeps one binding per name; with two, the lookup by name would reach only one of them.
    unbind(view, binding);
    new Binding(view, binding, object, keyPath);
}

void unbind(QLabel *view, const QString &binding)
{
    // Deleting a child also removes it from the label, and deleting null does nothing.
    delete bindingOf(view, binding);
}

bool hasBinding(QLabel *view, const QString &binding)
{
    return bindingOf(view, binding) != nullptr;
}

void setFileChooser(FileChooser c)
{
    std::lock_guard lock(chooserMutex);
    chooser() = std::move(c);
}

void set(QLabel *view, QObject *)
{
    if (!view)
        return;
    FileChooser choose;
    {
        // The chooser is copied under the lock but called outside it, so a long-running dialog
        // does not block setFileChooser, and a chooser may call that itself.
        std::lock_guard lock(chooserMutex);
        choose = chooser();
    }
    const QString path = choose ? choose(view) : chooseWithOpenPanel(view);
    if (path.isEmpty())
        return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Clearing the bound image here would lose the user's image for a
        // file that is merely unreadable.
        VLLogWarn(QStringLiteral("Could not read the image file \"%1\": %2").arg(path, file.errorString()));
        return;
    }
    const QByteArray data = file.readAll();
    const QImage image = QImage::fromData(data);

    // A readable file that does not decode empties the label and the bound value, yet its bytes
    // still go to the "data" binding below.
    if (image.isNull()) {
        view->setPixmap(QPixmap());
        writeBinding(view, QStringLiteral("value"), QVariant());
    } else {
        view->setPixmap(QPixmap::fromImage(image));
        writeBinding(view, QStringLiteral("value"), QVariant::fromValue(image));
    }
    writeBinding(view, QStringLiteral("data"), QVariant::fromValue(data));
}

void clear(QLabel *view, QObject *)
{
    if (!view)
        return;
    view->setPixmap(QPixmap());
    writeBinding(view, QStringLiteral("value"), QVariant());
    // Here the bytes are dropped as well, unlike in set after a failed decode.
    writeBinding(view, QStringLiteral("data"), QVariant());
}

} // namespace VLImageViewExtensions
