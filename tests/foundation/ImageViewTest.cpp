/*
 * Drives the image view actions on a QLabel, with a stubbed file chooser and two bindings to model
 * objects. A chosen path flows from the chooser into the view, and from there the decoded image
 * and the file's raw bytes go to the bound properties. The tests cover a good image, a file that
 * is not an image, a cancelled or failed choice, and a view without bindings.
 */
#include "foundation/VLImageViewExtensions.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A model object with an image and its file's bytes, reachable through a
// parent object as "picture.image".
class PictureHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QImage image MEMBER image)
    Q_PROPERTY(QByteArray data MEMBER data)
public:
    QImage image;
    QByteArray data;
};

class PictureOwner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PictureHolder *picture MEMBER picture)
public:
    // A plain pointer that is not owned; the fixture points it at its own holder.
    PictureHolder *picture = nullptr;
};

namespace {

class ImageViewActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(dir.isValid());
        QImage png(3, 2, QImage::Format_ARGB32);
        png.fill(Qt::red);
        pngPath = dir.filePath(QStringLiteral("red.png"));
        ASSERT_TRUE(png.save(pngPath));
        textPath = dir.filePath(QStringLiteral("notes.txt"));
        QFile text(textPath);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not an image");
        text.close();

        owner.picture = &holder;
        VLImageViewExtensions::bind(&view, QStringLiteral("value"), &owner, QStringLiteral("picture.image"));
        VLImageViewExtensions::bind(&view, QStringLiteral("data"), &holder, QStringLiteral("data"));
    }
    // The chooser is shared static state, so it is reset to keep one test's path out of the next.
    void TearDown() override { VLImageViewExtensions::setFileChooser(nullptr); }

    // An empty path plays the part of a cancelled dialog.
    void choose(const QString &path)
    {
        VLImageViewExtensions::setFileChooser([path](QWidget *) { return path; });
        VLImageViewExtensions::set(&view);
    }

    QTemporaryDir dir;
    QString pngPath, textPath;
    QLabel view;
    PictureHolder holder;
    PictureOwner owner;
};

} // namespace

TEST_F(ImageViewActions, ChoosingAnImageSetsViewAndBindings)
{
    choose(pngPath);
    EXPECT_EQ(view.pixmap().size(), QSize(3, 2));
    EXPECT_EQ(holder.image.size(), QSize(3, 2));
    QFile file(pngPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes must be the file's own, not the image encoded again.
    EXPECT_EQ(holder.data, file.readAll());

    VLImageViewExtensions::clear(&view);
    EXPECT_TRUE(view.pixmap().isNull());
    EXPECT_TRUE(holder.image.isNull());
    EXPECT_TRUE(holder.data.isEmpty());
}

TEST_F(ImageViewActions, FileThatIsNoImageStillGivesItsBytes)
{
    // Starting from a valid image shows that the second choice really clears it.
    choose(pngPath);
    choose(textPath);
    EXPECT_TRUE(view.pixmap().isNull());
    EXPECT_TRUE(holder.image.isNull());
    EXPECT_EQ(holder.data, QByteArray("not an image"));
}

TEST_F(ImageViewActions, CancelOrUnreadableFileChangesNothing)
{
    // Sets a known state first, so that any change would be visible.
    choose(pngPath);
    const QByteArray bytes = holder.data;
    for (const QString &path : {QString(), dir.filePath(QStringLiteral("missing.png"))}) {
        choose(path);
        EXPECT_EQ(view.pixmap().size(), QSize(3, 2));
        EXPECT_EQ(holder.image.size(), QSize(3, 2));
        EXPECT_EQ(holder.data, bytes);
    }
}

TEST_F(ImageViewActions, WorksWithoutBindings)
{
    // The view must still update, while the model keeps its empty defaults.
    VLImageViewExtensions::unbind(&view, QStringLiteral("value"));
    VLImageViewExtensions::unbind(&view, QStringLiteral("data"));
    EXPECT_FALSE(VLImageViewExtensions::hasBinding(&view, QStringLiteral("value")));
    choose(pngPath);
    EXPECT_EQ(view.pixmap().size(), QSize(3, 2));
    EXPECT_TRUE(holder.image.isNull());
    EXPECT_TRUE(holder.data.isEmpty());
}

#include "ImageViewTest.moc"
