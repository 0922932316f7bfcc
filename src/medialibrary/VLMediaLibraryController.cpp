/*
 * Keeps one controller and, behind it, one tool window whose tabs stand for the libraries. The
 * chooser methods pass an identifier to showMediaLibraryWithSelection, which makes the panel if
 * needed, shows it and then picks the tab. A tab is found through its page's object name, so that
 * name is the link between the identifiers and the tabs. The controller is created on first
 * request without a lock, so calls must stay on the main thread.
 */
#include "medialibrary/VLMediaLibraryController.h"

#include "platform/VLLocalizedString.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

const QString VLMediaLibraryController::PhotoSourcesIdentifier = QStringLiteral("VLPhotoSources");
const QString VLMediaLibraryController::LinkSourcesIdentifier = QStringLiteral("VLLinkSources");

namespace {

VLMediaLibraryController *g_sharedMediaLibrary = nullptr;

} // namespace

VLMediaLibraryController *VLMediaLibraryController::sharedController()
{
    if (!g_sharedMediaLibrary)
        g_sharedMediaLibrary = new VLMediaLibraryController();
    return g_sharedMediaLibrary;
}

// Asks without creating anything, unlike mediaPanel, which makes both the controller and the
// panel.
bool VLMediaLibraryController::mediaPanelExists()
{
    return g_sharedMediaLibrary && g_sharedMediaLibrary->m_panel;
}

QWidget *VLMediaLibraryController::mediaPanel()
{
    VLMediaLibraryController *controller = sharedController();
    if (!controller->m_panel)
        controller->makePanel();
    return controller->m_panel;
}

VLMediaLibraryController::VLMediaLibraryController()
{
    // Lives as long as the application.
    setParent(QCoreApplication::instance());
}

VLMediaLibraryController::~VLMediaLibraryController()
{
    // The panel has no parent widget, so it is deleted here; its QPointer is null if it was never
    // made.
    delete m_panel.data();
    // Clearing the pointer lets a later sharedController call make a new instance instead of
    // returning a dead one.
    if (g_sharedMediaLibrary == this)
        g_sharedMediaLibrary = nullptr;
}

void VLMediaLibraryController::makePanel()
{
    m_panel = new QWidget(nullptr, Qt::Tool);
    m_panel->setObjectName(QStringLiteral("MediaLibrary"));
    m_panel->setWindowTitle(VLLocalizedString("Media Library"));
    m_panel->setMinimumSize(370, 470);
    auto *layout = new QVBoxLayout(m_panel);
    // Owned by the panel and replaced together with it when makePanel runs again.
    m_tabs = new QTabWidget(m_panel);
    layout->addWidget(m_tabs);
    // The order here is the order of the tabs. The last two identifiers must equal
    // PhotoSourcesIdentifier and LinkSourcesIdentifier, or the photo and link choosers would find
    // no tab.
    const struct
    {
        const char *identifier;
        const char *title;
    } tabs[] = {{"VLNormalImage", "Images"},
                {"VLAdornmentImage", "Adornments"},
                {"VLBackgroundImage", "Textures"},
                {"VLPhotoSources", "Photos"},
                {"VLLinkSources", "Links"}};
    for (const auto &each : tabs) {
        // The libraries fill these once they are installed and loaded.
        auto *page = new QLabel(VLLocalizedString("No library installed."));
        page->setAlignment(Qt::AlignCenter);
        page->setObjectName(QString::fromLatin1(each.identifier));
        m_tabs->addTab(page, VLLocalizedString(each.title));
    }
}

void VLMediaLibraryController::showMediaLibraryWithSelection(const QString &mediaType)
{
    if (!m_panel)
        makePanel();
    m_panel->show();
    m_panel->raise();
    // An unknown type is not reported: the panel is shown and the current tab stays.
    if (!mediaType.isEmpty())
        selectLibraryWithIdentifier(mediaType);
}

void VLMediaLibraryController::showImageChooser()
{
    showMediaLibraryWithSelection(QStringLiteral("VLNormalImage"));
}

void VLMediaLibraryController::showAdornmentsChooser()
{
    showMediaLibraryWithSelection(QStringLiteral("VLAdornmentImage"));
}

void VLMediaLibraryController::showTextureChooser()
{
    showMediaLibraryWithSelection(QStringLiteral("VLBackgroundImage"));
}

void VLMediaLibraryController::showPhotoChooser()
{
    showMediaLibraryWithSelection(PhotoSourcesIdentifier);
}

void VLMediaLibraryController::showLinkChooser()
{
    showMediaLibraryWithSelection(LinkSourcesIdentifier);
}

// Compares exactly, including case, and takes the first match. It neither makes nor shows the
// panel, and a failed search leaves the selection alone.
bool VLMediaLibraryController::selectLibraryWithIdentifier(const QString &identifier)
{
    if (!m_tabs)
        return false;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i)->objectName() == identifier) {
            m_tabs->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QString VLMediaLibraryController::selectedLibraryIdentifier() const
{
    // A tab widget without pages has no current widget, which also gives an empty string.
    return m_tabs && m_tabs->currentWidget() ? m_tabs->currentWidget()->objectName() : QString();
}
