#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

class VLDDocument;

// The options sheet of a calendar synchronisation for one document: the
// user's editable calendars to synchronise with.  The program reaches no
// calendar store yet, so the list is empty and the sheet says so.
class VLICalSyncOptionsController : public QObject
{
    Q_OBJECT

public:
    VLICalSyncOptionsController(const QString &windowNibName, VLDDocument *document, QObject *parent = nullptr);
    ~VLICalSyncOptionsController() override;

    QString windowNibName() const { return m_windowNibName; }
    VLDDocument *document() const;
    QStringList editableCalendars() const { return m_calendars; }
    QDialog *window() const { return m_window; }
    // Shows the sheet on the application's active window (alone when there
    // is none); it does not wait for the user.
    void doYourThing();

private:
    QString m_windowNibName;
    QPointer<VLDDocument> m_document;
    QStringList m_calendars;
    QPointer<QDialog> m_window;
};
