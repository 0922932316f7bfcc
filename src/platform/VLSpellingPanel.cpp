/*
 * Builds a tool window around the shared spell checker and passes its buttons' commands to the
 * command router. A finding arrives through one of the two update methods, which fill the
 * correction field and reset the guess list; picking a guess copies it to the field, where
 * selectedWord() reads it back. The buttons change no text themselves, they only send a selector.
 * refreshFromChecker() refills the language chooser, with a flag that keeps the refill from
 * counting as the user's choice. The panel and the router are held in QPointers, which turn null
 * when their object is destroyed.
 */
#include "platform/VLSpellingPanel.h"

#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLPanelResponder.h"
#include "platform/VLSpellCheckerService.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

VL_LOGGER(VLSpellingPanel)

namespace {

QPointer<VLSpellingPanel> &sharedPanel()
{
    static QPointer<VLSpellingPanel> panel;
    return panel;
}

QPointer<VLCommandRouter> &panelRouter()
{
    static QPointer<VLCommandRouter> router;
    return router;
}

} // namespace

VLSpellingPanel *VLSpellingPanel::sharedSpellingPanel()
{
    // The pointer is null before the first use and again after the panel is destroyed, so a later
    // call makes a new panel. The application object must exist by then, as a widget and the
    // connection below both need it.
    if (!sharedPanel()) {
        sharedPanel() = new VLSpellingPanel();
        // A widget must not outlive the application object.
        QPointer<VLSpellingPanel> guard = sharedPanel();
        // The guard refers to this very panel; if it is already gone when the application quits,
        // the delete acts on null and does nothing.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [guard] { delete guard.data(); });
    }
    return sharedPanel();
}

VLSpellingPanel *VLSpellingPanel::existingSpellingPanel()
{
    return sharedPanel();
}

void VLSpellingPanel::setCommandRouter(VLCommandRouter *router)
{
    panelRouter() = router;
}

VLSpellingPanel::VLSpellingPanel() : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("SpellingPanel"));
    setWindowTitle(VLLocalizedString("Spelling and Grammar"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The router sends the buttons' commands to the window behind the panel.
    setProperty(VLCommandRouter::servesMainWindowProperty, true);

    auto *layout = new QVBoxLayout(this);
    m_unavailableLabel = new QLabel(this);
    m_unavailableLabel->setObjectName(QStringLiteral("unavailableReason"));
    m_unavailableLabel->setWordWrap(true);
    m_unavailableLabel->hide();
    layout->addWidget(m_unavailableLabel);

    m_detailLabel = new QLabel(this);
    m_detailLabel->setObjectName(QStringLiteral("grammarDetail"));
    m_detailLabel->setWordWrap(true);
    m_detailLabel->hide();
    layout->addWidget(m_detailLabel);

    auto *grid = new QGridLayout();
    m_wordField = new QLineEdit(this);
    m_wordField->setObjectName(QStringLiteral("word"));
    m_changeButton = new QPushButton(VLLocalizedString("Change"), this);
    m_changeButton->setObjectName(QStringLiteral("changeSpelling:"));
    m_findNextButton = new QPushButton(VLLocalizedString("Find Next"), this);
    m_findNextButton->setObjectName(QStringLiteral("checkSpelling:"));
    m_ignoreButton = new QPushButton(VLLocalizedString("Ignore"), this);
    m_ignoreButton->setObjectName(QStringLiteral("ignoreSpelling:"));
    for (QPushButton *button : {m_changeButton, m_findNextButton, m_ignoreButton}) {
        // Clicking must not take the keyboard away from the served window.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
    }
    m_guessList = new QListWidget(this);
    m_guessList->setObjectName(QStringLiteral("guesses"));
    m_guessList->setMinimumHeight(120);
    // A list taking the focus makes its first row current, which would put
    // that guess in the word field unasked: it is chosen with the mouse.
    m_guessList->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_wordField, 0, 0);
    grid->addWidget(m_changeButton, 0, 1);
    // The list spans grid rows 1 to 3 while the buttons beside it take rows 1 and 2, so it can
    // reach below them.
    grid->addWidget(m_guessList, 1, 0, 3, 1);
    grid->addWidget(m_findNextButton, 1, 1);
    grid->addWidget(m_ignoreButton, 2, 1);
    layout->addLayout(grid);

    auto *languageRow = new QHBoxLayout();
    languageRow->addWidget(new QLabel(VLLocalizedString("Dictionary:"), this));
    m_languageChooser = new QComboBox(this);
    m_languageChooser->setObjectName(QStringLiteral("language"));
    m_languageChooser->setFocusPolicy(Qt::NoFocus);
    languageRow->addWidget(m_languageChooser, 1);
    layout->addLayout(languageRow);

    connect(m_changeButton, &QPushButton::clicked, this, [this] { send(QStringLiteral("changeSpelling:")); });
    connect(m_findNextButton, &QPushButton::clicked, this, [this] { send(QStringLiteral("checkSpelling:")); });
    connect(m_ignoreButton, &QPushButton::clicked, this, [this] { send(QStringLiteral("ignoreSpelling:")); });
    // A row of -1 means that no guess is current, and the correction field then keeps its text.
    connect(m_guessList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && m_guessList->item(row))
            m_wordField->setText(m_guessList->item(row)->text());
    });
    connect(m_languageChooser, &QComboBox::currentIndexChanged, this, &VLSpellingPanel::languageChosen);
    resize(360, 300);
    refreshFromChecker();
}

VLSpellingPanel::~VLSpellingPanel() = default;

void VLSpellingPanel::refreshFromChecker()
{
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    // Clearing and filling the chooser changes its current index, which calls languageChosen();
    // the flag makes that slot return at once, so a refill never sets the checker's language.
    m_fillingLanguages = true;
    m_languageChooser->clear();
    const QStringList languages = checker.availableLanguages();
    m_languageChooser->addItems(languages);
    // With no dictionary the language is empty and not in the list, and the resulting index -1
    // leaves the chooser without a selection.
    m_languageChooser->setCurrentIndex(int(languages.indexOf(checker.language())));
    m_fillingLanguages = false;
    // Asking for the reason makes the checker try to load its dictionary, so this call may read
    // files the first time. An empty reason means that a dictionary is loaded.
    const QString reason = checker.unavailableReason();
    const bool available = reason.isEmpty();
    m_unavailableLabel->setText(reason);
    m_unavailableLabel->setVisible(!available);
    for (QWidget *control : std::initializer_list<QWidget *>{m_changeButton, m_findNextButton, m_ignoreButton,
                                                             m_wordField, m_guessList, m_languageChooser})
        control->setEnabled(available);
}

void VLSpellingPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The checker may have been given another language or other paths while the panel was hidden,
    // so its state is read again on showing.
    refreshFromChecker();
}

void VLSpellingPanel::orderFront()
{
    // The window in front now is the one the buttons work on.
    VLPanelResponder::noteServedWindow();
    // The position is worked out on the first call only, so the panel later stays where the user
    // has moved it.
    if (!m_placed) {
        // First shown beside the window it serves, on the same screen.
        m_placed = true;
        if (QWidget *served = VLPanelResponder::servedWindow()) {
            const QRect frame = served->frameGeometry();
            QPoint at(frame.right() + 8, frame.top());
            if (const QScreen *screen = served->screen()) {
                const QRect available = screen->availableGeometry();
                // A window ending at x 1900 on a screen ending at 1919 would put the 360 wide
                // panel at 1908; the limit 1919 - 360 pulls it back to 1559, over the window but
                // fully in view.
                at.setX(qMin(at.x(), available.right() - width()));
                // On a screen lower than the panel, bottom - height() would lie above the top; the
                // inner qMax keeps qBound's upper limit from falling below its lower one.
                at.setY(qBound(available.top(), at.y(), qMax(available.top(), available.bottom() - height())));
            }
            move(at);
        }
    }
    show();
    raise();
}

void VLSpellingPanel::updateSpellingPanelWithMisspelledWord(const QString &word)
{
    m_misspelledWord = word;
    m_showsGrammar = false;
    m_grammarDetail.clear();
    m_detailLabel->hide();
    m_wordField->setText(word);
    // Filling the list must not emit currentRowChanged, whose handler would replace the misspelled
    // word in the field by a guess.
    m_guessList->blockSignals(true);
    m_guessList->clear();
    m_guessList->addItems(VLSpellCheckerService::sharedSpellChecker().guessesForWord(word));
    // With no row current, choosing any guess, the first included, is a change of row and so
    // reaches the correction field.
    m_guessList->setCurrentRow(-1);
    m_guessList->blockSignals(false);
}

// Counterpart of the misspelled word update: it clears that word and the guesses, so that nothing
// from an earlier spelling result stays beside the sentence. The detail label is hidden when there
// is no detail.
void VLSpellingPanel::updateSpellingPanelWithGrammarString(const QString &sentence, const QString &detail)
{
    m_misspelledWord.clear();
    m_showsGrammar = true;
    m_grammarDetail = detail;
    m_detailLabel->setText(detail);
    m_detailLabel->setVisible(!detail.isEmpty());
    m_wordField->setText(sentence);
    m_guessList->blockSignals(true);
    m_guessList->clear();
    m_guessList->blockSignals(false);
}

QString VLSpellingPanel::selectedWord() const
{
    return m_wordField->text();
}

QStringList VLSpellingPanel::guesses() const
{
    QStringList words;
    for (int row = 0; row < m_guessList->count(); ++row)
        words.append(m_guessList->item(row)->text());
    return words;
}

void VLSpellingPanel::selectGuess(int row)
{
    // Goes through the same currentRowChanged handler as a mouse click. A row that is already
    // current emits nothing, so text typed since then stays.
    m_guessList->setCurrentRow(row);
}

void VLSpellingPanel::send(const QString &selector)
{
    VLCommandRouter *router = panelRouter();
    if (!router) {
        VLLogWarn(QStringLiteral("The spelling panel has no command router for %1").arg(selector));
        return;
    }
    // The selector travels without the word; whoever handles it has to read selectedWord() or
    // misspelledWord() from the panel.
    router->sendAction(selector);
}

void VLSpellingPanel::languageChosen(int index)
{
    if (m_fillingLanguages || index < 0)
        return;
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    if (!checker.setLanguage(m_languageChooser->itemText(index)))
        VLLogWarn(QStringLiteral("No dictionary for %1").arg(m_languageChooser->itemText(index)));
    // Runs after a refusal too, which puts the chooser back on the language the checker really
    // uses.
    refreshFromChecker();
}
