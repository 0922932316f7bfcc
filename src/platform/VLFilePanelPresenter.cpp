/*
 * Asks for files to open or a path to save through one replaceable presenter, which either shows
 * Qt's file dialog or takes queued answers. The shared presenter is made as the dialog kind on
 * first use, and setting a null one brings that default back at the next request. Both kinds pass
 * save paths through pathWithExtension, so the same rule decides the ending.
 */
#include "platform/VLFilePanelPresenter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

#include <mutex>

namespace {
std::mutex g_panelMutex;
std::shared_ptr<VLFilePanelPresenter> g_panelPresenter;
} // namespace

std::shared_ptr<VLFilePanelPresenter> VLFilePanelPresenter::sharedPresenter()
{
    std::lock_guard lock(g_panelMutex);
    if (!g_panelPresenter)
        g_panelPresenter = std::make_shared<VLDialogFilePanelPresenter>();
    return g_panelPresenter;
}

void VLFilePanelPresenter::setSharedPresenter(std::shared_ptr<VLFilePanelPresenter> presenter)
{
    std::lock_guard lock(g_panelMutex);
    g_panelPresenter = std::move(presenter);
}

QString VLFilePanelPresenter::nameFilter(const VLFilePanelRequest &request)
{
    if (request.extensions.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString &extension : request.extensions)
        patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("%1 (%2)").arg(request.typeDescription, patterns.join(QLatin1Char(' ')));
}

QString VLFilePanelPresenter::pathWithExtension(const QString &path, const VLFilePanelRequest &request)
{
    if (path.isEmpty() || request.extensions.isEmpty())
        return path;
    // suffix() is what follows the last dot. With the single extension "vl5", "a.VL5" stays as it
    // is, "a" becomes "a.vl5" and "a.txt" becomes "a.txt.vl5".
    const QString suffix = QFileInfo(path).suffix();
    for (const QString &extension : request.extensions) {
        if (suffix.compare(extension, Qt::CaseInsensitive) == 0)
            return path;
    }
    return path + QLatin1Char('.') + request.extensions.first();
}

namespace {
// Qt's own dialog (a native one takes no extra widgets) with the request's
// accessory view under the file list.  The view goes back to its owner
// before the dialog is destroyed.
class AccessoryDialog
{
public:
    AccessoryDialog(QFileDialog &dialog, const VLFilePanelRequest &request) : m_accessory(request.accessoryView)
    {
        if (!request.prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        if (!m_accessory)
            return;
        // Set before the layout is looked up, because the widgets and their grid exist only in
        // Qt's own dialog.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            // rowCount() is the first free row, so the view lands below everything else and spans
            // all columns.
            grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
            m_accessory->show();
        }
    }
    ~AccessoryDialog()
    {
        // Adding the view to the grid made the dialog its parent, and a dialog deletes its
        // children; clearing the parent keeps the caller's view alive.
        if (m_accessory) {
            m_accessory->hide();
            m_accessory->setParent(nullptr);
        }
    }

private:
    QWidget *m_accessory;
};
} // namespace

QStringList VLDialogFilePanelPresenter::runOpenPanel(const VLFilePanelRequest &request, QWidget *parent)
{
    QFileDialog dialog(parent, request.title, request.directory, nameFilter(request));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.choosesDirectories) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // Declared after the dialog and so destroyed before it, on cancelling too; the other order
    // would hand the view back too late.
    const AccessoryDialog accessory(dialog, request);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString VLDialogFilePanelPresenter::runSavePanel(const VLFilePanelRequest &request, QWidget *parent)
{
    QFileDialog dialog(parent, request.title, request.directory, nameFilter(request));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog adds this only to a name without a suffix; one with a foreign suffix is completed
    // by pathWithExtension below.
    if (!request.extensions.isEmpty())
        dialog.setDefaultSuffix(request.extensions.first());
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(request.suggestedName);
    const AccessoryDialog accessory(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return pathWithExtension(dialog.selectedFiles().first(), request);
}

QStringList VLScriptedFilePanelPresenter::runOpenPanel(const VLFilePanelRequest &request, QWidget *parent)
{
    Q_UNUSED(parent);
    // Recorded before an answer is looked up, so requests that end as cancelled are kept too.
    m_requests.append(request);
    if (m_openAnswers.empty())
        return {};
    QStringList answer = m_openAnswers.front();
    m_openAnswers.pop_front();
    return answer;
}

QString VLScriptedFilePanelPresenter::runSavePanel(const VLFilePanelRequest &request, QWidget *parent)
{
    Q_UNUSED(parent);
    m_requests.append(request);
    if (m_saveAnswers.empty())
        return QString();
    QString answer = m_saveAnswers.front();
    // Answers and actions are queued in pairs, an empty action included, so both must be popped
    // together or later answers would meet the wrong action.
    const PanelAction whileShown = m_saveActions.front();
    m_saveAnswers.pop_front();
    m_saveActions.pop_front();
    // Runs after both queues are popped, so an action that opens another save panel gets the next
    // answer.
    if (whileShown)
        whileShown(request);
    return pathWithExtension(answer, request);
}
