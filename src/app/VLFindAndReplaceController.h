#pragma once

#include "window/VLFindResult.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;
class VLDDocument;
class VLDMap;
class VLDTopicNode;
class VLFindResultsModel;
class VLNotification;
class VLPersistentDocument;

// The find and replace panel: one floating tool window for the whole
// process.  It searches the titles, notes and screenplay fragments of the
// selected map, the current document or every open document, lists the
// matches grouped by document and map, shows a chosen match where it is
// edited, and replaces the chosen matches (or all) after a confirmation.
// It shares the find string with the document windows' Find Next and Find
// Previous.  Stored results may outlive what they point to: every use asks
// `topicNodeExists` first, and closing any document window empties them.
// Main thread only.
class VLFindAndReplaceController : public QObject
{
    Q_OBJECT

public:
    // Made on first use; the panel itself is built when first needed.
    static VLFindAndReplaceController *sharedFindAndReplaceController();
    static bool findPanelExists();
    // The application deletes it while widgets can still be handled.
    ~VLFindAndReplaceController() override;
    // The panel window (built on first request).
    QWidget *findPanel();
    // The application's Find and Replace command: shows the panel with the
    // shared find string.
    void showWindow();

    // --- Actions -----------------------------------------------------------------------------
    void find();
    void replace();
    // Write the find field to the shared find string, then ask the current
    // document's window for its Find Next or Find Previous.
    void findNext();
    void findPrevious();
    // The shared find string into the find field, selected (nothing when
    // it is empty).
    void updateFindString();

    // --- Searching ---------------------------------------------------------------------------
    // Appends the matches to `matchingResults` and records the settings.
    void findNeedle(const QString &needle, const QString &haystack, VLDTopicNode *node, int component);
    void findResultsInMap(VLDMap *map);
    void findResultsInDocument(VLDDocument *document);

    // --- State -------------------------------------------------------------------------------
    const QList<VLFindResult::Ptr> &matchingResults() const { return m_matchingResults; }
    const QString &lastSearchTerm() const { return m_lastSearchTerm; }
    bool lastSearchIgnoreCase() const { return m_lastSearchIgnoreCase; }
    int lastSearchFindOption() const { return m_lastSearchFindOption; }
    QLineEdit *findTextField() const { return m_findTextField; }
    QLineEdit *replaceTextField() const { return m_replaceTextField; }
    QLabel *statusField() const { return m_statusField; }
    QTreeView *resultsOutlineView() const { return m_resultsOutlineView; }
    VLFindResultsModel *resultsModel() const { return m_model; }
    QPushButton *buttonForAction(const QString &action) const;

    // The results rows chose: shows one match where it is edited, or
    // selects the topics of several.
    void outlineViewSelectionDidChange();
    // The end of the replace confirmation: only the default button acts.
    void alertDidEnd(int returnCode, const QList<VLFindResult::Ptr> &list, const QString &replacement);
    // A document window is about to close: its results may point into it.
    void windowClosing();
    // Closing the panel empties it; always allowed.
    bool windowShouldClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VLFindAndReplaceController();
    void buildPanel();
    void loadOptions();
    void reloadResults();
    void setStatus(const QString &status);
    // The open document whose model is this one, or none.
    static VLPersistentDocument *openDocumentOfModel(const VLDDocument *model);
    static VLPersistentDocument *currentDocument();
    void showSingleResult(const VLFindResult::Ptr &result);

    QPointer<QWidget> m_panel;
    QLineEdit *m_findTextField = nullptr;
    QLineEdit *m_replaceTextField = nullptr;
    QLabel *m_statusField = nullptr;
    QTreeView *m_resultsOutlineView = nullptr;
    QComboBox *m_findInWhat = nullptr;
    QCheckBox *m_findInTopicText = nullptr;
    QCheckBox *m_findInNotes = nullptr;
    QCheckBox *m_findInScreenwriterScript = nullptr;
    QCheckBox *m_findIgnoreCase = nullptr;
    QComboBox *m_findPortionOfString = nullptr;
    VLFindResultsModel *m_model = nullptr;
    QList<VLFindResult::Ptr> m_matchingResults;
    QString m_lastSearchTerm;
    bool m_lastSearchIgnoreCase = true;
    int m_lastSearchFindOption = 0;
    bool m_showingSelection = false;
};
