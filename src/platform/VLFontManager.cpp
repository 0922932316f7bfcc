/*
 * Keeps the current font, the pending change and one font dialog, made when first shown, in step.
 * A font picked in the dialog arrives at chooseFont, which works out what differs, stores it, and
 * then tells the signal's listeners and the responder for "changeFont:"; convertFont applies the
 * stored change to any font. Fonts set by code go through setPanelFont, which updates the dialog
 * without counting as a pick.
 */
#include "platform/VLFontManager.h"

#include "platform/VLPanelResponder.h"

#include <QApplication>
#include <QFontDialog>

VLFontManager::VLFontManager(QObject *parent) : QObject(parent) {}

VLFontManager *VLFontManager::sharedFontManager()
{
    static QPointer<VLFontManager> manager;
    if (!manager)
        // Not the application's child: see VLColorPanel::sharedColorPanel.
        manager = new VLFontManager(nullptr);
    return manager;
}

void VLFontManager::setPanelFont(const QFont &font, bool isMultiple)
{
    m_font = font;
    m_isMultiple = isMultiple;
    if (m_dialog && m_dialog->currentFont() != font) {
        // setCurrentFont can emit currentFontChanged, which would otherwise reach chooseFont as if
        // the user had picked the font.
        m_settingFont = true;
        m_dialog->setCurrentFont(font);
        m_settingFont = false;
    }
}

void VLFontManager::chooseFont(const QFont &font)
{
    // Compared before m_font is replaced: going from 12 to 14 points in the same family sets
    // SizeChange alone, so convertFont leaves family and traits as they were.
    Changes changes;
    if (font.family() != m_font.family())
        changes |= FamilyChange;
    if (font.pointSizeF() != m_font.pointSizeF())
        changes |= SizeChange;
    if (font.bold() != m_font.bold() || font.italic() != m_font.italic() || font.weight() != m_font.weight())
        changes |= TraitChange;
    // A font picked again unchanged still applies as a whole (multiple
    // fonts selected become that font).
    m_changes = changes ? changes : Changes(FamilyChange | SizeChange | TraitChange);
    // The new state is stored before anyone is told, because receivers read it through convertFont
    // and panelFont.
    m_font = font;
    m_isMultiple = false;
    emit fontChanged(font);
    if (VLPanelResponder *responder = VLPanelResponder::responderForSelector(QStringLiteral("changeFont:")))
        responder->changeFont(this);
}

QFont VLFontManager::convertFont(const QFont &font) const
{
    QFont converted = font;
    if (m_changes & FamilyChange) {
        converted.setFamilies(m_font.families().isEmpty() ? QStringList{m_font.family()} : m_font.families());
        // A style name left over from the old family could keep the new family, weight or slant
        // from matching.
        converted.setStyleName(QString());
    }
    // pointSizeF() is -1 for a font sized in pixels; such a font leaves the converted font's size
    // alone.
    if ((m_changes & SizeChange) && m_font.pointSizeF() > 0)
        converted.setPointSizeF(m_font.pointSizeF());
    if (m_changes & TraitChange) {
        converted.setWeight(m_font.weight());
        converted.setItalic(m_font.italic());
    }
    return converted;
}

void VLFontManager::setFontPanelAccessoryView(QWidget *view)
{
    VLPanelResponder::replacePanelAccessory(m_dialog, m_accessoryView, view);
}

void VLFontManager::orderFrontFontPanel()
{
    VLPanelResponder::noteServedWindow();
    if (!m_dialog) {
        m_dialog = new QFontDialog(m_font);
        m_dialog->setWindowTitle(QObject::tr("Fonts"));
        m_dialog->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        VLPanelResponder::preparePanelDialog(m_dialog);
        // A view set before the dialog existed is put in now.
        if (m_accessoryView)
            VLPanelResponder::addAccessoryToPanelDialog(m_dialog, m_accessoryView);
        connect(m_dialog, &QFontDialog::currentFontChanged, this, [this](const QFont &font) {
            if (!m_settingFont)
                chooseFont(font);
        });
    }
    m_dialog->show();
    m_dialog->raise();
}

void VLFontManager::closeFontPanel()
{
    // Hiding keeps the dialog, so its connection is made just once.
    if (m_dialog)
        m_dialog->hide();
}

bool VLFontManager::isFontPanelVisible() const
{
    return m_dialog && m_dialog->isVisible();
}
