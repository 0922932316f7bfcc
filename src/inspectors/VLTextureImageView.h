#pragma once

#include <QImage>
#include <QLabel>

class QMimeData;

// The image well of a texture: shows an image and takes images dragged from
// the media library ("VLMediaImage", "VLMediaBackground": a property list
// holding a dictionary whose "image" entry is PNG data) as well as plain
// dropped images.  A taken image goes at once to the model through the
// well's "value" binding.  Drops that hold no readable image, or more than
// 64 MB, are refused.
class VLTextureImageView : public QLabel
{
    Q_OBJECT

public:
    explicit VLTextureImageView(QWidget *parent = nullptr);

    static QStringList mediaTypes();
    static constexpr qsizetype maximumDropSize = 64 * 1024 * 1024;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // The image a drop carries; null when it carries none the well takes.
    static QImage imageFromMimeData(const QMimeData *data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static bool offersImage(const QMimeData *data);

    QImage m_image;
};
