#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QLineEdit;
class VLDDocument;

// The document properties sheet: the model root's tags (typed with commas
// between them) and its description, each edit committed to the model as
// an undoable change when its field ends editing.  The document window
// makes one on request and shows its window as a sheet; `done` ends it and
// lets the controller go.  Main thread only; the model root outlives it
// (the window closes its sheets before the document is torn down).
class VLDocumentPropertiesController : public QObject
{
    Q_OBJECT
public:
    // `windowNibName` names the sheet ("DocumentProperties"); `editable` is
    // YES from the start.
    explicit VLDocumentPropertiesController(const QString &windowNibName, QObject *parent = nullptr);
    ~VLDocumentPropertiesController() override;

    // The sheet's window, made on first request (deleted when it closes).
    QDialog *window();

    VLDDocument *vlDocument() const { return m_vlDocument; }
    // Shows the document's values in the fields.
    void setVlDocument(VLDDocument *document);
    bool editable() const { return m_editable; }
    void setEditable(bool editable);

    // Commits the field being typed in, ends the sheet and lets the
    // controller go after the current event.
    void done();
    // Explains tags in an alert.
    void showHelp();

    // The tags as the field shows them, and the tags a typed text gives.
    static QString tagsText(const QStringList &tags);
    static QStringList tagsFromText(const QString &text);

private:
    void buildWindow();
    void showValues();
    void commitTags();
    void commitDescription();

    QString m_windowNibName;
    VLDDocument *m_vlDocument = nullptr; // not retained
    bool m_editable = true;
    QPointer<QDialog> m_window;
    QLineEdit *m_tagsField = nullptr;
    QLineEdit *m_descriptionField = nullptr;
};
