/*
 * Runs a print from start to finish in one blocking call: page set-up and options are read from
 * the document, an off-screen canvas is built for the selected map, the print dialog runs, and the
 * chosen view goes to the printer. The objects form a chain of borrowed pointers from printer to
 * operation to views, all locals of printDocument. Their declaration order therefore matters,
 * since each must be destroyed before the ones it points to.
 */
#include "output/VLDocumentPrinting.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "output/VLGeneralPrintAccessoryController.h"
#include "output/VLMapPrintingView.h"
#include "output/VLOffscreenMapCanvas.h"
#include "output/VLPrintOperation.h"
#include "output/VLPrintPanelPresenter.h"
#include "output/VLPrintSettings.h"
#include "output/VLPrintSwitcherooView.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QPrinter>

VL_LOGGER(VLDocumentPrinting)

namespace VLDocumentPrinting {

bool canPrintDocument(const VLPersistentDocument *document)
{
    const VLDDocument *model = document ? document->vellumarDocument() : nullptr;
    return model && model->selectedMap();
}

int whatToPrint(const QVariant &stored, bool outlineHasFocus)
{
    // Stays false for an invalid variant and for text that is not a number, so neither can pass as
    // a stored 0.
    bool ok = false;
    const int value = stored.isValid() ? stored.toInt(&ok) : 0;
    // A stored 1 wins whatever has the focus, while a stored 2 falls through and gives 1 with the
    // outline focused, else 0.
    if (ok && value >= 0 && value < 2)
        return value;
    return outlineHasFocus ? 1 : 0;
}

bool printDocument(VLPersistentDocument *document, QWidget *window, bool outlineHasFocus)
{
    if (!canPrintDocument(document))
        return false;
    VLDDocument *model = document->vellumarDocument();
    // The document hands out its selected map as a raw pointer, but the canvas takes shared
    // ownership, so the owning pointer is looked up in the map list by address.
    std::shared_ptr<VLDMap> map;
    for (const auto &each : model->maps()) {
        if (each.get() == model->selectedMap())
            map = each;
    }
    if (!map)
        return false;

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(document->displayName());
    if (const std::optional<QVariantMap> info = VLPrintSettings::storedPageInfo(model))
        VLPrintSettings::applyPageInfo(printer, *info);
    QVariantMap settings = VLPrintSettings::storedSettings(model);
    // A document never printed starts from the user's defaults.
    if (!VLPrintSettings::hasStoredPageInfo(model)) {
        // Defaults are merged before `whatToPrint` is worked out below, so a value that comes from
        // them is checked like a stored one.
        if (const std::optional<QVariantMap> defaults = VLPrintSettings::defaultPrintSettings())
            VLPrintSettings::loadDefaults(settings, *defaults);
    }
    // The task report prints from a window of its own.
    settings.insert(QStringLiteral("whatToPrint"),
                    whatToPrint(settings.value(QStringLiteral("whatToPrint")), outlineHasFocus));

    VLPrintOperation operation(&printer, model);
    operation.replacePrintSettings(settings);
    VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage,
                                settings.value(QStringLiteral("printMapBackground")).toBool());
    canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
    VLMapPrintingView view(&canvas, &operation);
    VLGeneralPrintAccessoryController accessory(&operation, &view);
    accessory.awakeFromNib();
    VLPrintSwitcherooView switcheroo(&operation);
    switcheroo.setMindMapView(&view);
    switcheroo.rectForPage(1);
    view.updateViewContents();

    VLPrintPanelRequest request;
    request.printer = &printer;
    request.optionTabs = {&accessory};
    // The panel opens with its options shown.
    for (const char *key : {"PMPrintingExpandedStateForPrint", "PMPrintingExpandedStateForPrint2"})
        VLUserDefaults::standardUserDefaults().setBoolForKey(true, QString::fromLatin1(key));
    request.expanded = true;
    bool printed = false;
    // A cancelled dialog skips this block and returns false without a log entry; a failed print
    // also returns false but is logged.
    if (VLPrintPanelPresenter::sharedPresenter()->runPrintPanel(request, window)) {
        // The options tab switches between the map and the outline.
        printed = switcheroo.printToPrinter(&printer);
        if (!printed)
            VLLogError(QStringLiteral("Could not print %1").arg(document->displayName()));
    }
    // The page set-up the dialog chose is kept too.
    operation.savePrintSettings();
    return printed;
}

} // namespace VLDocumentPrinting
