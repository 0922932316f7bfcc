#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class VLCommandRouter;

// The application's one spelling and grammar panel: a tool window that
// shows what the last check found (a misspelled word with its guesses, or a
// sentence with a grammar problem and its detail), a chooser of the
// checker's languages, and the buttons "Change", "Find Next" and "Ignore".
// The buttons send "changeSpelling:", "checkSpelling:" and "ignoreSpelling:"
// through the command router to the first responder of the window the panel
// serves (the canvas or the notes editor), which read the words they need
// from the panel.
//
// Without a dictionary the panel says why and its buttons are off.
// Main thread only.
class VLSpellingPanel : public QWidget
{
    Q_OBJECT

public:
    static VLSpellingPanel *sharedSpellingPanel();
    // The panel if it was made, else null; never makes it.
    static VLSpellingPanel *existingSpellingPanel();
    // The router the buttons send through (the application's).
    static void setCommandRouter(VLCommandRouter *router);

    ~VLSpellingPanel() override;

    // Shows the panel in front, without taking the keyboard from the window
    // it serves.
    void orderFront();

    // A misspelled word was found: the word and the checker's guesses.
    void updateSpellingPanelWithMisspelledWord(const QString &word);
    // A grammar problem was found: the sentence and the problem's detail.
    void updateSpellingPanelWithGrammarString(const QString &sentence, const QString &detail);

    // The word last reported (empty for a grammar problem or none).
    QString misspelledWord() const { return m_misspelledWord; }
    // The word of the selected cell: the correction field, which shows the
    // misspelled word until a guess is chosen or the user types.
    QString selectedWord() const;
    QString grammarDetail() const { return m_grammarDetail; }
    bool showsGrammar() const { return m_showsGrammar; }
    QStringList guesses() const;
    // Chooses the guess at the row (it fills the correction field).
    void selectGuess(int row);

    // Controls, for tests and the window's layout.
    QLineEdit *wordField() const { return m_wordField; }
    QListWidget *guessList() const { return m_guessList; }
    QComboBox *languageChooser() const { return m_languageChooser; }
    QLabel *detailLabel() const { return m_detailLabel; }
    QLabel *unavailableLabel() const { return m_unavailableLabel; }
    QPushButton *changeButton() const { return m_changeButton; }
    QPushButton *findNextButton() const { return m_findNextButton; }
    QPushButton *ignoreButton() const { return m_ignoreButton; }

    // Reads the checker's languages and availability again (after its
    // dictionary paths changed).
    void refreshFromChecker();

protected:
    void showEvent(QShowEvent *event) override;

private:
    VLSpellingPanel();
    void send(const QString &selector);
    void languageChosen(int index);

    QLineEdit *m_wordField = nullptr;
    QLabel *m_detailLabel = nullptr;
    QListWidget *m_guessList = nullptr;
    QComboBox *m_languageChooser = nullptr;
    QLabel *m_unavailableLabel = nullptr;
    QPushButton *m_changeButton = nullptr;
    QPushButton *m_findNextButton = nullptr;
    QPushButton *m_ignoreButton = nullptr;
    QString m_misspelledWord;
    QString m_grammarDetail;
    bool m_showsGrammar = false;
    bool m_fillingLanguages = false;
    bool m_placed = false;
};
