// The content reader's fuzz target: arbitrary bytes as a document's
// content.xml, parsed as a package's is (tidying first) and read into a
// document, whose saved form is then taken.

#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "document/VLPersistentDocument.h"
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vlFuzzSetUp("fuzz_content_xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Repeated for each input, which is cheap: after the first call it only returns the existing
    // folder.
    vlFuzzSetUp("fuzz_content_xml");
    // Reset first, because the early return below would otherwise leave the previous input's
    // result standing.
    vlFuzzSetLastInputOpened(false);
    bool opened = false;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        VLError ignored;
        auto content = VLXMLDocument::initWithData(bytes, VLXMLDocumentTidyXML, &ignored);
        // Input that tidying can't turn into a tree with a root gets a second, plain parse. Only
        // if both fail is it refused, and that is a normal outcome, not a failure of the target.
        if (!content || !content->rootElement())
            content = VLXMLDocument::initWithData(bytes, VLXMLNodeOptionsNone, &ignored);
        if (!content || !content->rootElement())
            return 0;
        // A fixed style sheet with three empty containers, so that the content is the only part
        // that varies between inputs.
        auto styleSheet = VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
        for (const char *name : {"themes", "font-sets", "color-sets"})
            styleSheet->rootElement()->addChild(VLXMLElement::initWithName(QString::fromLatin1(name)));
        auto document = std::make_unique<VLPersistentDocument>();
        VLError error;
        opened = document->readFromXMLDocuments(content, styleSheet, nullptr, {}, &error);
        // A refusal has to explain itself. Aborting makes the fuzzer keep the input that broke
        // this rule.
        if (!opened && error.isNull()) {
            std::fprintf(stderr, "A failed read left no error\n");
            std::abort();
        }
        // The saved form is built only to exercise the writer on whatever the reader accepted; its
        // bytes are discarded.
        if (opened)
            (void)document->documentXML()->XMLData();
        document->close();
        vlFuzzSetLastInputOpened(opened);
    } catch (const std::exception &exception) {
        std::fprintf(stderr, "Exception escaped the content reader: %s\n", exception.what());
        std::abort();
    }
    return 0;
}
