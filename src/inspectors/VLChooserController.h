#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QDialog>
class QLabel;
class QListWidget;

// The common ground of the style choosers that the document window opens
// as sheets: a window made from the chooser's interface file, with a list
// of what can be chosen and a Done button that ends the sheet.  A chooser
// belongs to whoever made it (a Qt parent); its window is deleted with it.
class VLChooserController : public QObject
{
    Q_OBJECT

public:
    // `windowNibName` names the interface file the window is made from; it
    // becomes the window's object name.
    explicit VLChooserController(const QString &windowNibName, QObject *parent = nullptr);
    ~VLChooserController() override;

    QString windowNibName() const { return m_windowNibName; }
    // The chooser's window; none when it could not be made.
    QDialog *window() const { return m_window.data(); }
    // Replaces the window (none: the chooser has no window).
    void setWindow(QDialog *window);

protected:
    void setHeading(const QString &text);
    // The list shows these names, in this order.
    void showChoices(const QStringList &names);

private:
    QString m_windowNibName;
    QPointer<QDialog> m_window;
    QPointer<QListWidget> m_list;
    QPointer<QLabel> m_heading;
};
