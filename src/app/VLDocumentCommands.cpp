/*
 * Turns the slides selected in a document's presentation into a range text for export, decides
 * which commands are enabled, and proposes names for saving. A selected export runs through
 * selectedSlideNumbers() and then slideRangeString(); the first sorts and drops repeats because
 * the second relies on both. The range reaches the exporter through user defaults instead of an
 * argument, so it has to be stored before exportDocument() is called. The validators only read
 * state, and an empty optional means they have no opinion.
 */
#include "app/VLDocumentCommands.h"

#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "output/VLExporter.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QStringList>

#include <algorithm>

VL_LOGGER(VLPersistentDocument)

namespace VLDocumentCommands {

namespace {

const QString SlideSelectionKey = QStringLiteral("PresentationExportSlideSelection");
const QString SlideRangeKey = QStringLiteral("PresentationExportSlideRange");

QString describeSlidesForLog(const QList<VLDPresentationSlide *> &slides)
{
    QStringList texts;
    for (const VLDPresentationSlide *slide : slides)
        texts << (slide ? slide->description() : QStringLiteral("(null)"));
    return QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

QString joinedSlideNumbers(const QList<int> &numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

} // namespace

// Looks up each selected slide by pointer and turns its index into a 1-based number. With slides
// A, B, C, D and the selection D, B, D, the loop gathers 4 and 2, skips the second D, and the sort
// gives 2, 4.
QList<int> selectedSlideNumbers(const QList<VLDPresentationSlide *> &allSlides,
                                const QList<VLDPresentationSlide *> &selected)
{
    QList<int> numbers;
    for (VLDPresentationSlide *slide : selected) {
        const qsizetype index = allSlides.indexOf(slide);
        if (index < 0) {
            VLLogError(
                QStringLiteral("Could not find selected slide %1 in slides %2")
                    .arg(slide ? slide->description() : QStringLiteral("(null)"), describeSlidesForLog(allSlides)));
            continue;
        }
        if (!numbers.contains(int(index) + 1))
            numbers << int(index) + 1;
    }
    std::sort(numbers.begin(), numbers.end());
    VLLogDebug(QStringLiteral("Slides to be printed: %1").arg(joinedSlideNumbers(numbers)));
    return numbers;
}

// Writes the start of a run and its dash at once, but holds the end back until the run breaks or
// the input ends. For 1, 2, 3, 5, 7, 8 the text grows from "1" to "1-", "1-3,5", "1-3,5,7" and
// "1-3,5,7-", and the final step adds the 8.
QString slideRangeString(const QList<int> &numbers)
{
    QString range;
    int previous = 0;
    bool runOpen = false;
    for (int number : numbers) {
        if (number < 1)
            continue;
        // This test must come first: previous starts at 0, so a leading 1 would otherwise pass for
        // the continuation of a run.
        if (range.isEmpty()) {
            range += QString::number(number);
        } else if (number == previous + 1) {
            if (!runOpen)
                range += QLatin1Char('-');
            runOpen = true;
        } else if (runOpen) {
            // Here previous is still the last number of the run that just ended, so it closes that
            // run before the new number starts.
            range += QStringLiteral("%1,%2").arg(previous).arg(number);
            runOpen = false;
        } else {
            range += QStringLiteral(",%1").arg(number);
        }
        previous = number;
    }
    if (runOpen)
        range += QString::number(previous);
    return range;
}

void exportDocument(VLPersistentDocument *document, int tag, QWidget *window)
{
    VLExporter::sharedExporter().exportDocument(document, tag, window);
}

void exportSelectedSlides(VLPersistentDocument *document, int tag, QWidget *window)
{
    if (!document || !document->vellumarDocument())
        return;
    VLLogDebug(QStringLiteral("Exporting selected slides"));
    VLDocumentWindowControlling *windowController = document->mainWindowController();
    VLPresentationControlling *presentation = windowController ? windowController->presentationController() : nullptr;
    // Without a window controller or a presentation the selection is empty; an empty range is then
    // stored and the export still goes ahead.
    const QList<VLDPresentationSlide *> selected =
        presentation ? presentation->selectedSlides() : QList<VLDPresentationSlide *>();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setIntegerForKey(1, SlideSelectionKey);
    // Borrowed pointers, in slide order; the model's smart pointers keep owning the slides.
    QList<VLDPresentationSlide *> all;
    for (const auto &slide : document->vellumarDocument()->presentationSlides())
        all << slide.get();
    const QString range = slideRangeString(selectedSlideNumbers(all, selected));
    VLLogDebug(QStringLiteral("Formatted string: %1").arg(range));
    defaults.setObjectForKey(range, SlideRangeKey);
    exportDocument(document, tag, window);
}

// The theme editor's refusals come first and hold whatever the presentation does. After that the
// answer depends on whether a presentation is running: with tag 20 and no slides, export: is
// refused while none runs, is refused in a running one outside mode 2, and is left to the ordinary
// answer in mode 2.
std::optional<bool> validateUserInterfaceItem(int documentType, const VLPresentationControlling *presentation,
                                              int slideCount, const QString &selector, int tag)
{
    static const QStringList themeEditorDisabled{
        QStringLiteral("export:"),         QStringLiteral("saveDocumentAs:"), QStringLiteral("duplicateDocument:"),
        QStringLiteral("renameDocument:"), QStringLiteral("moveDocument:"),   QStringLiteral("exportSelectedSlides:")};
    if (documentType == VLPersistentDocument::ThemeEditorDocumentType && themeEditorDisabled.contains(selector))
        return false;
    if (presentation && !presentation->isRunningPresentation()) {
        if (selector == QLatin1String("export:") && tag == SlidesExportTag)
            return slideCount > 0;
        // Slides that exist are not enough here; at least one has to be selected.
        if (selector == QLatin1String("exportSelectedSlides:"))
            return presentation->hasSelectedSlide();
    }
    // Edit Mode shows the document window itself, which prints and exports.
    if (presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2
        && (selector == QLatin1String("export:") || selector == QLatin1String("printDocument:")))
        return false;
    return std::nullopt;
}

// Collects the plain values for the overload above. A document without a model counts as having no
// slides, and no document gives no opinion.
std::optional<bool> validateUserInterfaceItem(const VLPersistentDocument *document, const QString &selector, int tag)
{
    if (!document)
        return std::nullopt;
    VLDocumentWindowControlling *windowController = document->mainWindowController();
    const VLDDocument *model = document->vellumarDocument();
    return validateUserInterfaceItem(document->documentType(),
                                     windowController ? windowController->presentationController() : nullptr,
                                     model ? int(model->presentationSlides().size()) : 0, selector, tag);
}

// The caller's error object stays untouched, so the alert is the only explanation given for the
// false result.
bool printOperationWithSettings(VLError *error)
{
    Q_UNUSED(error);
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Printing error");
    alert.informativeText = VLLocalizedString(
        "A print command got routed to the wrong place - please report this to Vellumar, telling us what you were "
        "doing at the time, so we can reproduce and fix it. Thanks.");
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
    return false;
}

// An untitled document whose first map is called "Plan" proposes "Plan" for Save As. Once it has a
// file, or for a plain save, the same document proposes its display name. No document gives a null
// string.
QString proposedSaveName(const VLPersistentDocument *document, int saveOperation)
{
    if (!document)
        return QString();
    const VLDDocument *model = document->vellumarDocument();
    const bool saveAsOrTo = saveOperation == VLPersistentDocument::SaveAsOperation
                            || saveOperation == VLPersistentDocument::SaveToOperation;
    // A duplicate keeps the name it was given as a copy, and a repaired
    // document the name that tells it apart from the damaged file.
    if (saveAsOrTo && model && !model->maps().isEmpty() && document->fileURL().isEmpty()
        && !document->isUnsavedDuplicate() && document->repairedFromPath().isEmpty())
        return model->maps().first()->effectiveMapName();
    return document->displayName();
}

} // namespace VLDocumentCommands
