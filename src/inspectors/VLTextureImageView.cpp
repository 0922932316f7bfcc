/*
 * Shows an image scaled to fit a label and lets a drag replace it. While a drag passes over, only
 * the offered formats are looked at; the data is decoded once, in dropEvent. An image that decodes
 * goes to setImage for display and then, at full resolution, to the binding if there is one.
 */
#include "inspectors/VLTextureImageView.h"

#include "inspectors/VLBinding.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPixmap>

VL_LOGGER(VLTextureImageView)

VLTextureImageView::VLTextureImageView(QWidget *parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(48, 48);
}

QStringList VLTextureImageView::mediaTypes()
{
    return {QStringLiteral("VLMediaImage"), QStringLiteral("VLMediaBackground")};
}

void VLTextureImageView::setImage(const QImage &image)
{
    m_image = image;
    // In a well of 100 by 60 the box is 96 by 56, so an image of 200 by 100 is drawn at 96 by 48.
    // m_image keeps the unscaled original.
    setPixmap(image.isNull() ? QPixmap()
                             : QPixmap::fromImage(image).scaled(size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation));
}

bool VLTextureImageView::offersImage(const QMimeData *data)
{
    if (!data)
        return false;
    for (const QString &type : mediaTypes()) {
        if (data->hasFormat(type))
            return true;
    }
    return data->hasImage();
}

QImage VLTextureImageView::imageFromMimeData(const QMimeData *data)
{
    if (!data)
        return {};
    for (const QString &type : mediaTypes()) {
        if (!data->hasFormat(type))
            continue;
        const QByteArray bytes = data->data(type);
        // Checked before parsing; exactly 67108864 bytes still pass. The first media type present
        // decides: a failure returns null without trying the next type or plain image data.
        if (bytes.size() > maximumDropSize) {
            VLLogWarn(QStringLiteral("A dropped %1 of %2 bytes is too large").arg(type).arg(bytes.size()));
            return {};
        }
        QString error;
        const std::optional<QVariantMap> dictionary = VLPropertyList::fromData(bytes, &error);
        if (!dictionary) {
            VLLogWarn(QStringLiteral("A dropped %1 is no property list: %2").arg(type, error));
            return {};
        }
        const QByteArray png = dictionary->value(QStringLiteral("image")).toByteArray();
        QImage image;
        if (png.isEmpty() || !image.loadFromData(png)) {
            VLLogWarn(QStringLiteral("A dropped %1 holds no readable image").arg(type));
            return {};
        }
        return image;
    }
    if (data->hasImage())
        return qvariant_cast<QImage>(data->imageData());
    return {};
}

void VLTextureImageView::dragEnterEvent(QDragEnterEvent *event)
{
    if (offersImage(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLTextureImageView::dragMoveEvent(QDragMoveEvent *event)
{
    if (offersImage(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLTextureImageView::dropEvent(QDropEvent *event)
{
    // A drag accepted on its formats can still fail here, when its content does not decode. The
    // shown image and the model then stay as they were.
    const QImage image = imageFromMimeData(event->mimeData());
    if (image.isNull()) {
        event->ignore();
        return;
    }
    setImage(image);
    if (VLBinding *binding = VLBinding::infoForBinding(this, QStringLiteral("value")))
        binding->writeControlValue(image);
    event->acceptProposedAction();
}
