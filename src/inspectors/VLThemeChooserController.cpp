#include "inspectors/VLThemeChooserController.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLUserDefaults.h"
#include "styles/VLDTheme.h"

#include <QDialog>

namespace {
const QString SelectedThemeSetKey = QStringLiteral("SelectedThemeSet");
} // namespace

VLThemeChooserController::VLThemeChooserController(QObject *parent)
    : VLChooserController(QStringLiteral("ThemeChooser"), parent)
{
}

VLThemeChooserController::~VLThemeChooserController() = default;

VLThemeChooserController *VLThemeChooserController::initWithDocument(VLDDocument *document, QObject *parent)
{
    auto &defaults = VLUserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(SelectedThemeSetKey).isValid())
        defaults.setIntegerForKey(1, SelectedThemeSetKey);
    auto *chooser = new VLThemeChooserController(parent);
    chooser->m_document = document;
    return chooser;
}

void VLThemeChooserController::buildThemeList()
{
    const qint64 set = VLUserDefaults::standardUserDefaults().integerForKey(SelectedThemeSetKey);
    setHeading(VLLocalizedString("Theme Set %1").arg(set));
    // The themes the program ships come with the theme library; until
    // then the set shows the theme the selected map uses.
    VLDMap *map = m_document ? m_document->selectedMap() : nullptr;
    showChoices(map && map->theme() ? QStringList{map->theme()->name()} : QStringList());
}

void VLThemeChooserController::prepareForDocumentClosing()
{
    if (QDialog *sheet = window(); sheet && sheet->isVisible())
        sheet->reject();
    m_document = nullptr;
}
