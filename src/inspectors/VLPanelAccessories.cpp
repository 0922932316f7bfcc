/*
 * Fills the accessory views of the shared colour and font panels from the selected map of the
 * followed document. Each controller builds its view, loads it once, hands it to its panel and
 * creates a refresher, which calls reloadTheme again on notifications, activation changes and
 * window closes. Clicks go the other way: a font button sends a themed font to a responder, and
 * the two lower buttons send commands through the application's router. A view belongs to its
 * controller until the panel gives it a parent.
 */
#include "inspectors/VLPanelAccessories.h"

#include "app/VLApplication.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLThemedColorView.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLColorPanel.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFontManager.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLPanelResponder.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedFont.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

VL_LOGGER(VLPanelAccessories)

namespace {

VLPersistentDocument *accessoryDocumentOf(const VLAccessoryDocumentProvider &provider)
{
    // A given provider has the last word: if it answers null there is no document, and the
    // application is not asked.
    if (provider)
        return provider();
    VLApplication *application = VLApplication::sharedApplication();
    return application ? application->currentDocument() : nullptr;
}

VLDMap *accessorySelectedMapOf(VLPersistentDocument *document)
{
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    return root ? root->selectedMap() : nullptr;
}

} // namespace

// --- Refreshing ------------------------------------------------------------------------------------------

VLPanelAccessoryRefresher::VLPanelAccessoryRefresher(QObject *owner, std::function<void()> reload)
    : QObject(owner), m_reload(std::move(reload))
{
    // The handler captures this, so the token is kept for the destructor to remove the observer.
    // The connections below need no such care, as Qt ends them with their context object.
    m_token = VLNotificationCenter::defaultCenter().addObserver(this, VLReloadThemeNotification, nullptr,
                                                                [this](const VLNotification &) { m_reload(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { m_reload(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { m_reload(); });
    // A filter on the application sees the events of all its objects, so the test in eventFilter
    // has to stay cheap. Qt drops the filter when this object is destroyed.
    qApp->installEventFilter(this);
}

VLPanelAccessoryRefresher::~VLPanelAccessoryRefresher()
{
    VLNotificationCenter::defaultCenter().removeObserver(m_token);
}

// isWidgetType has to be tested before the cast to QWidget. The reload is queued because the
// closing window still exists at this point, and Qt discards the queued call if the refresher is
// deleted first.
bool VLPanelAccessoryRefresher::eventFilter(QObject *watched, QEvent *event)
{
    // A window that closes may take the current document with it: read
    // again once it has gone.
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        QMetaObject::invokeMethod(
            this, [this] { m_reload(); }, Qt::QueuedConnection);
    // The filter only watches; returning true would swallow the event for the whole application.
    return false;
}

// --- Colour panel ----------------------------------------------------------------------------------------

VLColorPanelAccessoryController::VLColorPanelAccessoryController(VLAccessoryDocumentProvider provider)
    : m_provider(std::move(provider))
{
    // Created without a parent, so the controller has to delete it unless the panel takes it in.
    // The member is a QPointer and turns null if the view is deleted elsewhere.
    m_colorView =
        new VLThemedColorView(QRect(QPoint(0, 0), VLThemedColorView::requiredSizeWithAutomaticTextButton(true)));
    m_colorView->setObjectName(QStringLiteral("colorPanelAccessory"));
    reloadTheme();
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    panel->setShowsAlpha(true);
    panel->setAccessoryView(m_colorView);
    // Parented to the controller and deleted with it, so no pointer is kept.
    new VLPanelAccessoryRefresher(this, [this] { reloadTheme(); });
}

VLColorPanelAccessoryController::~VLColorPanelAccessoryController()
{
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    // An accessory that someone else has installed since then stays in place.
    if (panel->accessoryView() == m_colorView)
        panel->setAccessoryView(nullptr);
    // Once shown, the panel's dialog owns the view.
    if (m_colorView && !m_colorView->parent())
        delete m_colorView;
}

void VLColorPanelAccessoryController::reloadTheme()
{
    if (!m_colorView)
        return;
    // Checked before the document is looked up, so that quitting never reaches for documents or
    // maps.
    if (VLApplication::isTerminating()) {
        m_colorView->setThemedColorSet(nullptr);
        return;
    }
    VLDMap *map = accessorySelectedMapOf(accessoryDocumentOf(m_provider));
    m_colorView->setThemedColorSet(map ? map->derivedColorSet() : nullptr);
    m_colorView->update();
}

// --- Font panel ------------------------------------------------------------------------------------------

const QStringList &VLFontPanelAccessoryController::slotNames()
{
    // These names serve as themed font names and as object name prefixes, so they are not
    // localized. The titles in the constructor and the fonts in reloadTheme are matched to them by
    // position, and all three lists must keep the same order and length.
    static const QStringList names{QStringLiteral("Title"), QStringLiteral("Topic1"), QStringLiteral("Topic2"),
                                   QStringLiteral("Callout"), QStringLiteral("Notes")};
    return names;
}

VLFontPanelAccessoryController::VLFontPanelAccessoryController(VLAccessoryDocumentProvider provider)
    : m_provider(std::move(provider))
{
    m_fontView = new QWidget;
    m_fontView->setObjectName(QStringLiteral("fontPanelAccessory"));
    auto *grid = new QGridLayout(m_fontView);
    grid->setContentsMargins(8, 4, 8, 4);
    const QStringList titles{VLLocalizedString("Title"), VLLocalizedString("Topic 1"), VLLocalizedString("Topic 2"),
                             VLLocalizedString("Callout"), VLLocalizedString("Notes")};
    for (int row = 0; row < slotNames().size(); ++row) {
        auto *button = new QPushButton(titles[row], m_fontView);
        button->setObjectName(slotNames()[row] + QStringLiteral("FontButton"));
        auto *field = new QLabel(m_fontView);
        field->setObjectName(slotNames()[row] + QStringLiteral("FontTextField"));
        field->setMinimumWidth(160);
        // Copied for the lambda, which runs long after the loop has ended.
        const QString slotName = slotNames()[row];
        connect(button, &QPushButton::clicked, this, [this, slotName] { setFirstResponderFontWithName(slotName); });
        grid->addWidget(button, row, 0);
        grid->addWidget(field, row, 1);
        m_fontButtons << button;
        m_nameFields << field;
    }
    m_editFontSetButton = new QPushButton(VLLocalizedString("Edit Font Set"), m_fontView);
    m_chooseThemeButton = new QPushButton(VLLocalizedString("Choose Theme"), m_fontView);
    connect(m_editFontSetButton, &QPushButton::clicked, this, [this] { editFontSet(); });
    connect(m_chooseThemeButton, &QPushButton::clicked, this, [this] { chooseTheme(); });
    grid->addWidget(m_editFontSetButton, int(slotNames().size()), 0);
    grid->addWidget(m_chooseThemeButton, int(slotNames().size()), 1, Qt::AlignLeft);
    // Needs all the labels and buttons, so it comes after they are made.
    reloadTheme();
    VLFontManager::sharedFontManager()->setFontPanelAccessoryView(m_fontView);
    new VLPanelAccessoryRefresher(this, [this] { reloadTheme(); });
}

VLFontPanelAccessoryController::~VLFontPanelAccessoryController()
{
    VLFontManager *manager = VLFontManager::sharedFontManager();
    if (manager->fontPanelAccessoryView() == m_fontView)
        manager->setFontPanelAccessoryView(nullptr);
    // With a parent, the view is deleted by that parent; deleting it here as well is only right
    // while it has none.
    if (m_fontView && !m_fontView->parent())
        delete m_fontView;
}

void VLFontPanelAccessoryController::setButtonsEnabled(bool enabled)
{
    for (QPushButton *button : std::as_const(m_fontButtons))
        button->setEnabled(enabled);
    m_editFontSetButton->setEnabled(enabled);
    m_chooseThemeButton->setEnabled(enabled);
}

void VLFontPanelAccessoryController::clear()
{
    for (QLabel *field : std::as_const(m_nameFields)) {
        field->clear();
        // A default QFont takes away the family of the last sample shown.
        field->setFont(QFont());
    }
    setButtonsEnabled(false);
    m_fontView->update();
}

void VLFontPanelAccessoryController::reloadTheme()
{
    if (!m_fontView || VLApplication::isTerminating())
        return;
    VLPersistentDocument *document = accessoryDocumentOf(m_provider);
    VLDMap *map = accessorySelectedMapOf(document);
    if (!map) {
        clear();
        return;
    }
    // While a sheet is running the buttons are disabled but the font names stay as they were. A
    // later reload without a sheet enables the buttons again.
    if (auto *controller = dynamic_cast<VLMainWindowController *>(document->mainWindowController())) {
        if (controller->windowIsRunningSheet()) {
            setButtonsEnabled(false);
            m_fontView->update();
            return;
        }
    }
    // A map without a font set is logged and shown like no map at all, with empty names and
    // disabled buttons.
    const std::shared_ptr<VLDFontSet> fontSet = map->derivedFontSet();
    if (!fontSet) {
        VLLogError(QStringLiteral("No font set defined - Document: %1 \nDocument MO: %2 \nSelectedMap: %3")
                       .arg(VLObject::pointerString(document), VLObject::pointerString(document->vellumarDocument()),
                            VLObject::pointerString(map)));
        clear();
        return;
    }
    // Same order as slotNames, since the row picks the label and button below.
    const QList<VLDFontSet::FontPtr> fonts{fontSet->titleFont(), fontSet->topic1Font(), fontSet->topic2Font(),
                                           fontSet->calloutLabelFont(), fontSet->notesFont()};
    for (int row = 0; row < fonts.size(); ++row) {
        // A slot may have no font, or one that does not resolve against this set; both end as an
        // empty label and a disabled button.
        const std::optional<QFont> font = fonts[row] ? fonts[row]->fontForFontSet(fontSet.get()) : std::nullopt;
        QLabel *field = m_nameFields[row];
        if (font) {
            QFont shown = *font;
            // The sample keeps its family and style but takes the default point size, so a 48
            // point title font does not stretch its row.
            shown.setPointSizeF(QFont().pointSizeF());
            field->setFont(shown);
            field->setText(font->family());
        } else {
            field->clear();
            field->setFont(QFont());
        }
        m_fontButtons[row]->setEnabled(font.has_value());
    }
    // Needed after clear or a running sheet, which disable these two along with the font buttons.
    m_editFontSetButton->setEnabled(true);
    m_chooseThemeButton->setEnabled(true);
    m_fontView->update();
}

void VLFontPanelAccessoryController::setFirstResponderFontWithName(const QString &slotName)
{
    // The responder is looked up at each click, because the focus may have moved; with none that
    // takes the selector, the click does nothing.
    const QString selector = QStringLiteral("setThemedFont:");
    if (VLPanelResponder *responder = VLPanelResponder::responderForSelector(selector))
        responder->takeThemedValue(selector, QVariant::fromValue(VLThemedFont::initWithThemedName(slotName)));
}

void VLFontPanelAccessoryController::editFontSet()
{
    // The router is reached through the application object, so without one the command is dropped.
    if (VLApplication *application = VLApplication::sharedApplication())
        application->commandRouter().sendAction(QStringLiteral("chooseFontSet:"));
}

void VLFontPanelAccessoryController::chooseTheme()
{
    if (VLApplication *application = VLApplication::sharedApplication())
        application->commandRouter().sendAction(QStringLiteral("chooseTheme:"));
}
