// Copy, Cut, Copy Mind Map and the Paste commands of the document window:
// the program's own clipboard formats (a topic tree, a whole map, the
// in-program marker), the outline text left for other programs, and the
// pastes of trees, maps, pictures and text.
//
// The clipboard is outside input: any program may put bytes under our
// formats.  Archives are read by the checked reader, and what does not read
// costs a beep and changes nothing.

#include "window/VLMainWindowController.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLCopiedLinkLines.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "output/VLThumbnailManager.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLArchiver.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLTextEditingSupport.h"
#include "richtext/VLTextStorage.h"
#include "screenwriter/SWScreenWriterController.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <poppler-qt6.h>

#include <optional>

// Puts topics, branches and whole maps on the clipboard and turns clipboard contents back into
// topics, maps and pictures. Copying keeps a dictionary and writes the costly forms on request,
// while cutting writes its archive at once so that it can be checked before anything is deleted.
// Paste tries a map, then a topic tree, then a picture; text has its own commands. Those split the
// text into lines, nest them by leading space or indent into a tree of pasted lines, count the
// topics and only then create them. Outlines are built from the live topics through one text
// storage shared per thread.
VL_LOGGER(VLMainWindowControllerPasteboard)

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

const QString kRootTopicNode = QStringLiteral("rootTopicNode");
// Plain UTF-8 text, the form Copy Mind Map adds for other programs.
const QString kUtf8PlainText = QStringLiteral("text/plain;charset=utf-8");
const QString kPdfType = QStringLiteral("application/pdf");
const QString kTiffType = QStringLiteral("image/tiff");
// The server name the live-link data is wrapped with.

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// The node must already be owned by a shared pointer, or shared_from_this throws. Null gives null.
NodePtr sharedNode(VLDTopicNode *node)
{
    return node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
}

// The flag is stored as text. A missing key reads as an empty string and so counts as not marked.
bool isMarked(const QVariantMap &dictionary, const QString &key)
{
    return dictionary.value(key).toString() == QLatin1String("YES");
}

// The dictionary of an archive read from the clipboard; nullopt (logged) for
// anything that is no archived dictionary.
std::optional<QVariantMap> unarchivedDictionary(const QByteArray &data, const QString &type)
{
    QString error;
    const std::optional<QVariant> value = VLArchiver::unarchiveObjectWithData(data, &error);
    if (!value) {
        VLLogWarn(QStringLiteral("The %1 on the clipboard cannot be read: %2").arg(type, error));
        return std::nullopt;
    }
    // The type is tested exactly, because toMap would turn a value of another type into an empty
    // map without any sign of trouble.
    if (value->typeId() != QMetaType::QVariantMap) {
        VLLogWarn(QStringLiteral("The %1 on the clipboard holds no dictionary").arg(type));
        return std::nullopt;
    }
    return value->toMap();
}

// A topic tree the paste can work with: its top-level entries and link
// lines are dictionaries.
bool isTopicTree(const QVariantMap &tree)
{
    // The top-level list must be present, though it may be empty; link lines may be missing
    // altogether. Only the outer shape is checked here, not what the entries contain.
    const QVariant top = tree.value(VLDMap::CopiedTopLevelTopicsKey);
    const QVariant lines = tree.value(VLDMap::CopiedLinkLinesKey);
    if (top.typeId() != QMetaType::QVariantList || (lines.isValid() && lines.typeId() != QMetaType::QVariantList))
        return false;
    for (const QVariant &entry : top.toList() + lines.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;
    }
    return true;
}

// The document's "%p" text, as the dictionaries carry it.
QString documentAddress(const VLPersistentDocument *document)
{
    return document ? document->documentToken() : QString();
}

// The bytes of a file of the resource cache; nullopt when it is missing or
// cannot be read.
std::optional<QByteArray> cachedFileBytes(const QString &path)
{
    QFile file(path);
    // An empty file gives an empty array and not nullopt, so it still counts as found.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The resource dictionaries of the live-link data, each with its bytes.  A
// content hash that is no hash names no file (the cache's paths check it).
QVariantList resourcesWithData(const QList<std::shared_ptr<VLDResource>> &resources, const QString &folder,
                               bool withFallback)
{
    QVariantList result;
    for (const auto &resource : resources) {
        if (!resource)
            continue;
        // The path is empty when the hash is not accepted. Opening then fails, and the message
        // below builds a path from the folder and the hash so that it still names something.
        const QString path = VLResourceManager::cachePathForHash(resource->contentHash());
        const std::optional<QByteArray> data = cachedFileBytes(path);
        if (!data) {
            VLLogError(QStringLiteral("Resource file not found at path %1")
                           .arg(path.isEmpty() ? folder + QLatin1Char('/') + resource->contentHash() : path));
            // A resource without its bytes is left out, so the result can be shorter than the
            // input. A missing fallback file costs only the fallback entry.
            continue;
        }
        QVariantMap entry = resource->dictionaryRepresentation();
        entry.insert(QStringLiteral("data"), *data);
        if (withFallback && !resource->fallbackUrl().isEmpty()) {
            const QString fallbackPath = VLResourceManager::fallbackCachePathForHash(resource->contentHash());
            if (const std::optional<QByteArray> fallback = cachedFileBytes(fallbackPath))
                entry.insert(QStringLiteral("fallback-data"), *fallback);
            else
                VLLogError(QStringLiteral("Fallback resource file not found at path %1").arg(fallbackPath));
        }
        result.append(entry);
    }
    return result;
}

// What a storage's base attributes were last read from.  Topics of one map
// mostly share their text style, so an outline reads each style once.
struct TitleBinding
{
    // An optional, so that a topic without a style differs from one whose style is an empty
    // dictionary.
    std::optional<QVariantMap> style;
    std::shared_ptr<VLDColorSet> colorSet;
    std::shared_ptr<VLDFontSet> fontSet;
};

// A text storage bound to the node as its title is drawn (its map's colour
// and font sets, its text style as base attributes) and filled with the
// node's current title on white.  With `last`, base attributes read from the
// same style and sets as before are kept.
void bindToTitle(VLTextStorage &storage, VLDTopicNode *node, std::optional<TitleBinding> *last = nullptr)
{
    // The order matters: the colour and font sets go in before the base attributes, which are read
    // with them, and the title comes last so that it is drawn on that base.
    storage.setTopicNode(sharedNode(node));
    TitleBinding binding{node->view() ? node->view()->topicTextStyleDictionary() : std::nullopt,
                         VLTextStorage::derivedColorSetForNode(node), VLTextStorage::derivedFontSetForNode(node)};
    storage.setColorSet(binding.colorSet);
    storage.setFontSet(binding.fontSet);
    // Styles are compared by content, the sets by pointer. Ten sibling topics with equal styles
    // and the same two sets set the base attributes once, for the first. Without a record to
    // compare with, they are set at each call.
    if (!last || !*last || (*last)->style != binding.style || (*last)->colorSet != binding.colorSet
        || (*last)->fontSet != binding.fontSet) {
        storage.setBaseAttributes(binding.style);
        if (last)
            *last = std::move(binding);
    }
    // A node without a topic passes a null element, so the storage is still refilled and does not
    // keep the title before.
    storage.regenerateFromXMLElement(node->topic() ? node->topic()->richTextElement() : nullptr, Qt::white, 0);
}

// One text storage serves a whole outline: making one per topic would
// register and remove a theme observer each time, which costs more the more
// topics the window shows.
class OutlineStorageScope;
// Points to the innermost live scope of this thread and is null outside all of them. Being per
// thread, it needs no lock.
thread_local OutlineStorageScope *t_outlineScope = nullptr;

class OutlineStorageScope
{
public:
    // The titles are read within one edit group of the storage, which keeps
    // what their common base gives each run from one title to the next.
    OutlineStorageScope()
    {
        // The member initialiser has stored the outer scope before this body runs, so overwriting
        // the pointer here loses nothing.
        t_outlineScope = this;
        m_storage.beginEditing();
    }
    ~OutlineStorageScope()
    {
        // Closes the edit group opened in the constructor and ends observing while the storage
        // still exists. Restoring the outer scope requires that scopes end in the reverse order of
        // their creation, as local variables do.
        m_storage.endEditing();
        m_storage.stopObserving();
        t_outlineScope = m_previousScope;
    }
    // The thread's pointer holds this object's address, and the destructor puts the outer scope
    // back, so a copy would restore it a second time.
    OutlineStorageScope(const OutlineStorageScope &) = delete;
    OutlineStorageScope &operator=(const OutlineStorageScope &) = delete;

    // The storage of the innermost scope on this thread, bound to the node.
    static VLTextStorage &bindToTitleOf(VLDTopicNode *node)
    {
        // A scope must be alive on this thread, as the pointer is used without a test. The
        // returned storage is refilled by the next call, so callers take the text out of it first.
        OutlineStorageScope *scope = t_outlineScope;
        bindToTitle(scope->m_storage, node, &scope->m_binding);
        return scope->m_storage;
    }

private:
    VLTextStorage m_storage;
    std::optional<TitleBinding> m_binding;
    OutlineStorageScope *m_previousScope = t_outlineScope;
};

// Removes a single newline. Outline entries each end with one, so this takes off the one after the
// last entry; empty text is left alone.
void removeLastNewline(VLAttributedString &text)
{
    if (text.string().endsWith(QLatin1Char('\n')))
        text.replaceCharacters({text.length() - 1, 1}, QString());
}

// A copied map's clipboard data: the live-link data is made only when a
// reader asks for it, from the map selected at that moment.
class VLMindMapMimeData : public QMimeData
{
public:
    explicit VLMindMapMimeData(VLMainWindowController *owner) : m_owner(owner) {}

    QStringList formats() const override
    {
        // The base class knows only the types whose data has been stored. Inserting at index 1
        // needs at least one of those, so the object must be given data before it is asked for its
        // formats; copyMindMap stores the map's archive first.
        QStringList list = QMimeData::formats();
        if (!list.contains(VLRoundtripPasteboardType))
            list.insert(1, VLRoundtripPasteboardType);
        return list;
    }
    bool hasFormat(const QString &mimeType) const override
    {
        // Announced although no data is stored yet, so that a reader knows it may ask for it.
        return mimeType == VLRoundtripPasteboardType || QMimeData::hasFormat(mimeType);
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != VLRoundtripPasteboardType)
            return QMimeData::retrieveData(mimeType, type);
        // The window may have closed since the copy. The guarded pointer is then null and the
        // reader gets an invalid value.
        return m_owner ? QVariant(m_owner->pasteboardProvideDataForType(mimeType)) : QVariant();
    }

private:
    QPointer<VLMainWindowController> m_owner;
};

// The platform's white space (space separators and the tab), which sets a
// pasted line's level.
bool isLevelSpace(QChar c)
{
    // The no-break space belongs to this category too. Each character counts as one, so a tab
    // gives level 1 and four spaces give level 4.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    // Covers line feed, vertical tab, form feed and carriage return, then next line, line
    // separator and paragraph separator.
    const char16_t u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// For a line of nothing but white space the result equals its length, which is how such lines are
// recognised further down.
int leadingSpaces(const QString &text)
{
    int count = 0;
    while (count < text.size() && isLevelSpace(text.at(count)))
        ++count;
    return count;
}

// Every run of characters between line breaks, cleaned of what XML cannot hold.
QList<VLAttributedString> extractLines(const VLAttributedString &text)
{
    QList<VLAttributedString> lines;
    const QString &string = text.string();
    int start = -1;
    // The loop runs one step past the end so that a last line without a break is closed as well.
    // The size test stands first and keeps the string from being read there. For \"a\", CR, LF,
    // LF, \"b\" the result is two lines, since empty runs never start.
    for (int i = 0; i <= string.size(); ++i) {
        const bool brk = i == string.size() || isLineBreak(string.at(i));
        if (!brk && start < 0)
            start = i;
        if (brk && start >= 0) {
            VLAttributedString line = text.attributedSubstring({start, i - start});
            // Cleaning can empty a line, which is why emptiness is tested after it.
            VLTextEditingSupport::removeCharactersXMLCannotHold(line);
            if (!line.isEmpty())
                lines.append(line);
            start = -1;
        }
    }
    return lines;
}

using Line = VLMainWindowController::PastedLine;

// Structured lines, consumed from the front of the input: a line deeper
// than the level opens a nested list, one no deeper than the previous level
// ends this one.  Nesting stops at the deepest a paste can take (a deeper
// paste has more lines than that and is refused), so that text from
// anywhere cannot nest the calls without end.
template <typename Level, typename LevelOf, typename Skip, typename Title>
void addStringsByLevel(QList<VLAttributedString> &input, std::vector<Line> &output, Level level, Level previousLevel,
                       int &counter, int depth, const LevelOf &levelOf, const Skip &skip, const Title &title)
{
    // Levels 0, 2, 1, 0 for lines A, B, C, D: A is taken at level 0, and B opens a nested list
    // with level 2 and previous level 0. C is above 0 but not above 2, so it joins B's list. D is
    // not above 0, so that list ends and D follows A.
    while (!input.isEmpty()) {
        // Skipped before the level is read, so that a blank line between two items cannot end
        // their list.
        if (skip(input.first())) {
            input.removeFirst();
            continue;
        }
        const Level lineLevel = levelOf(input.first());
        // The line stays in the input, and the caller, whose level it fits, takes it.
        if (lineLevel <= previousLevel)
            return;
        // Past the depth limit a deeper line is simply added to the current list, so each line is
        // still consumed and the loop ends.
        if (lineLevel > level && depth <= VLMainWindowController::MaximumPastedTopics) {
            output.push_back(Line{{}, true, {}});
            // The nested call appends to the new entry's own list and not to this output, so the
            // reference to the last entry stays valid throughout.
            addStringsByLevel(input, output.back().children, lineLevel, level, counter, depth + 1, levelOf, skip,
                              title);
            continue;
        }
        output.push_back(Line{title(input.takeFirst()), false, {}});
        // Counts titles only. The entries that merely hold a nested list create no topic and are
        // not counted.
        ++counter;
    }
}

// Levels by leading white space: lines of white space only are dropped, the
// titles lose their leading white space.
void addStringsWithLevelSpaces(QList<VLAttributedString> &input, std::vector<Line> &output, int level,
                               int previousLevel, int &counter)
{
    // The callers start at the first line's level with -1 as the previous one. No count of spaces
    // is as low as -1, so the outermost call runs until the input is empty. A first line indented
    // by 4 followed by one indented by 0 gives two siblings.
    addStringsByLevel(
        input, output, level, previousLevel, counter, 0,
        [](const VLAttributedString &line) { return leadingSpaces(line.string()); },
        [](const VLAttributedString &line) { return leadingSpaces(line.string()) == line.length(); },
        [](const VLAttributedString &line) {
            // Two tabs followed by \"Idea\" were read as level 2; the title that remains is
            // \"Idea\", with its attributes.
            const int spaces = leadingSpaces(line.string());
            return line.attributedSubstring({spaces, line.length() - spaces});
        });
}

double paragraphIndent(const VLAttributedString &line)
{
    if (line.isEmpty())
        return 0;
    // The style at the first character stands for the whole line. Without one the indent is 0, the
    // top level.
    const QVariant value = line.attributeAtIndex(VLTextAttribute::ParagraphStyle, 0);
    if (!value.canConvert<VLParagraphStyle>())
        return 0;
    const VLParagraphStyle style = value.value<VLParagraphStyle>();
    // The first line's indent wins when it is not zero: 18 and 36 give 18, while 0 and 36 give 36.
    return style.firstLineHeadIndent != 0 ? style.firstLineHeadIndent : style.headIndent;
}

// Levels by paragraph indent: empty lines are dropped, lines are kept whole.
void addStringsWithLevelIndent(QList<VLAttributedString> &input, std::vector<Line> &output, double level,
                               double previousLevel, int &counter)
{
    addStringsByLevel(
        input, output, level, previousLevel, counter, 0, paragraphIndent,
        [](const VLAttributedString &line) { return line.isEmpty(); },
        [](const VLAttributedString &line) { return line; });
}

bool anyNested(const std::vector<Line> &lines)
{
    // Looking at the outermost list is enough, since a deeper list can only sit inside an entry
    // that is itself nested.
    return std::any_of(lines.begin(), lines.end(), [](const Line &line) { return line.nested; });
}

// How a text paste waits for its autosave.
struct TextPasteContext
{
    std::vector<Line> structuredLines;
    // A shared pointer keeps the topic alive while the autosave runs, even if it is taken out of
    // the map meanwhile.
    NodePtr targetNode;
    bool asCallouts = false;
    bool rich = false;
    int topicCounter = 0;
};

// The image types whose first one the last step of Paste takes.
QImage pictureFromPdf(const QByteArray &pdf)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    // Unreadable, locked and empty PDF data all give a null picture, which the caller tests.
    if (!document || document->isLocked() || document->numPages() < 1)
        return QImage();
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    // Rendered at 144 dots per inch, twice the 72 points of a PDF inch, so a page 100 points wide
    // becomes 200 pixels wide. Only the first page is used.
    return page ? page->renderToImage(144, 144) : QImage();
}

QImage pictureFromFile(const QString &path)
{
    QImageReader reader(path);
    // Set before reading, so that the orientation stored in the file is applied to the pixels. A
    // file that cannot be read gives a null picture.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

// --- Copy ----------------------------------------------------------------------------------------------

VLAttributedString VLMainWindowController::outlineOfEntries(const QVariantList &entries) const
{
    // Never used by name, but it must live through the loop: while it exists, the topics below
    // share its storage.
    const OutlineStorageScope storage;
    VLAttributedString outline;
    for (const QVariant &entry : entries) {
        QVariantMap dictionary = entry.toMap();
        // Works on a local copy of the entry, so the dictionary that goes on the clipboard keeps
        // its marks.
        if (isMarked(dictionary, VLDTopicNode::HasSubSelectionKey))
            VLDTopicNode::tidyMutableDictionaryForPaste(dictionary);
        appendTopicAttributedStringFromDict(dictionary, outline, 0);
    }
    removeLastNewline(outline);
    return outline;
}

void VLMainWindowController::appendTopicAttributedStringFromDict(const QVariantMap &dictionary,
                                                                 VLAttributedString &string, int indentLevel) const
{
    // Boundaries and link lines get no line in the outline, and neither does an entry with no
    // title and no children.
    const int type = dictionary.value(VLDTopicNode::TopicNodeTypeKey).toInt();
    if (type == VLDTopicNode::BoundaryType || type == VLDTopicNode::LinkLineType)
        return;
    const QVariantList children = dictionary.value(VLDTopicNode::ChildrenKey).toList();
    const QVariantMap topic = dictionary.value(VLDTopicNode::TopicKey).toMap();
    if (!topic.contains(QStringLiteral("title")) && children.isEmpty())
        return;
    const QString identifier = dictionary.value(VLDTopicNode::OldObjectIdKey).toString();
    VLDDocument *model = vellumarDocument();
    // The text comes from the live topic and not from the dictionary, so this must run while the
    // copied topics are still in the document. A topic that is not found drops its whole branch
    // from the outline.
    VLDTopicNode *node = model ? model->findTopicNodeById(identifier) : nullptr;
    if (!node) {
        VLLogWarn(QStringLiteral("Could not find topic node %1").arg(identifier));
        return;
    }
    // The live topic's text, with its fonts and colours.
    VLAttributedString text;
    if (node->topic()) {
        // Gives a call made outside any scope a storage of its own for this one topic. The text is
        // copied out before that storage goes at the end of the block.
        std::optional<OutlineStorageScope> own;
        if (!t_outlineScope)
            own.emplace();
        text = OutlineStorageScope::bindToTitleOf(node).attributedString();
        // One character replaces one, so the length and the index stay right. A title of several
        // lines then fills one outline line, and a later text paste sees one topic and not
        // several.
        for (int i = 0; i < text.length(); ++i) {
            if (isLineBreak(text.string().at(i)))
                text.replaceCharacters({i, 1}, QStringLiteral(" "));
        }
    }
    // One tab per level, the form the text paste reads back: a topic two levels down gets two tabs
    // and is read as level 2.
    const QString tabs(indentLevel, QLatin1Char('\t'));
    if (!text.isEmpty()) {
        string.append(tabs, {});
        string.append(text);
    } else if (children.isEmpty()) {
        // A topic without text or children writes nothing. One with children gets a placeholder
        // below, so that the children keep a line to stand under.
        return;
    } else {
        QString placeholder;
        if (type == VLDTopicNode::FloatingTopicType)
            placeholder = VLLocalizedString("No Text On This Floating Topic");
        else if (type == VLDTopicNode::CalloutType)
            placeholder = VLLocalizedString("No Text On This Callout");
        else if (type == VLDTopicNode::TopicType)
            placeholder = VLLocalizedString("No Text On This Topic");
        string.append(tabs + placeholder, {});
    }
    string.append(QStringLiteral("\n"), {});
    for (const QVariant &child : children)
        appendTopicAttributedStringFromDict(child.toMap(), string, indentLevel + 1);
}

namespace {

// The outline as HTML: each run a span with its font and colour, the tabs
// and line breaks kept.  Written straight from the runs, so that a long
// outline costs no more than its length.
QString outlineHtml(const VLAttributedString &outline)
{
    // The pre-wrap style keeps the outline's tabs, which HTML would otherwise fold into single
    // spaces.
    QString html = QStringLiteral("<html><body><div style=\"white-space:pre-wrap\">");
    outline.enumerateAttributes(outline.fullRange(), [&](const QVariantMap &attributes, const VLRange &range, bool &) {
        // Escaped before the line breaks are put in, as escaping afterwards would turn the break
        // tags into visible text.
        QString text = outline.string().mid(range.location, range.length).toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        QStringList style;
        if (const QVariant value = attributes.value(VLTextAttribute::Font); value.canConvert<QFont>()) {
            const QFont font = value.value<QFont>();
            style << QStringLiteral("font-family:'%1'").arg(font.family().toHtmlEscaped());
            // Qt reports -1 for a font whose size was set in pixels; no size is written then.
            if (font.pointSizeF() > 0)
                style << QStringLiteral("font-size:%1pt").arg(font.pointSizeF());
            if (font.bold())
                style << QStringLiteral("font-weight:bold");
            if (font.italic())
                style << QStringLiteral("font-style:italic");
        }
        if (const QVariant value = attributes.value(VLTextAttribute::ForegroundColor); value.canConvert<QColor>())
            style << QStringLiteral("color:%1").arg(value.value<QColor>().name());
        // Both values go through one arg call. Two calls in a row would also replace a marker such
        // as %2 that happens to stand in the topic's own text.
        html += style.isEmpty()
                    ? text
                    : QStringLiteral("<span style=\"%1\">%2</span>").arg(style.join(QLatin1Char(';')), text);
    });
    return html + QStringLiteral("</div></body></html>");
}

// The outline as plain text and HTML.
void writeOutline(QMimeData &data, const VLAttributedString &outline)
{
    data.setText(outline.string());
    data.setHtml(outlineHtml(outline));
}

// Copied topics on the clipboard.  The tree is kept as the dictionary it was
// copied as, a value that later edits do not reach; its archive and the
// outline's HTML are written only when a reader asks for them (another
// program, or a paste in a program that is not this one).  A paste in this
// program takes the dictionary itself and skips the archive both ways.
class VLTopicTreeMimeData : public QMimeData
{
public:
    // Without an outline the object offers no text formats at all, only the tree and the marker.
    VLTopicTreeMimeData(const QVariantMap &tree, std::optional<VLAttributedString> outline)
        : m_tree(tree), m_outline(std::move(outline))
    {
    }

    const QVariantMap &tree() const { return m_tree; }

    QStringList formats() const override
    {
        QStringList list{VLTopicNodeTreePboardType, VellumarInternalCopy};
        if (m_outline)
            list << QStringLiteral("text/plain") << QStringLiteral("text/html");
        return list;
    }
    // Answers from the list above, because the base class knows only data that was stored with
    // setData, and nothing is.
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        // Built at the first request and kept, as later readers may ask again. A null array means
        // not built yet; the HTML below works in the same way.
        if (mimeType == VLTopicNodeTreePboardType) {
            if (m_archive.isNull())
                m_archive = VLArchiver::archivedDataWithRootObject(m_tree);
            return m_archive;
        }
        if (mimeType == VellumarInternalCopy)
            return QByteArray("");
        if (m_outline && mimeType == QLatin1String("text/plain"))
            return m_outline->string();
        if (m_outline && mimeType == QLatin1String("text/html")) {
            if (m_html.isNull())
                m_html = outlineHtml(*m_outline);
            return m_html;
        }
        return {};
    }

private:
    // Constant, so an archive made long after the copy still describes the topics as they were
    // copied.
    const QVariantMap m_tree;
    const std::optional<VLAttributedString> m_outline;
    mutable QByteArray m_archive;
    mutable QString m_html;
};

// The copied topics on the clipboard, when this program put them there.
const VLTopicTreeMimeData *ownTopicTree(const QMimeData *data)
{
    // Data from elsewhere, or a null pointer, gives null, and the caller then reads the archive.
    return dynamic_cast<const VLTopicTreeMimeData *>(data);
}

} // namespace

bool VLMainWindowController::copyTopicsToClipboard(const QList<VLDTopicNode *> &nodes)
{
    // The first node decides the map, so the nodes should all belong to it. An empty list, a null
    // first node or a node without a map returns false and leaves the clipboard as it was.
    VLDMap *map = nodes.isEmpty() || !nodes.first() ? nullptr : nodes.first()->derivedMap().get();
    const QVariantMap copied = map ? map->dictionaryRepresentationOfTopicsInArray(nodes) : QVariantMap();
    if (copied.isEmpty())
        return false;
    // The clipboard takes ownership of the object.
    clipboard()->setMimeData(new VLTopicTreeMimeData(copied, std::nullopt));
    return true;
}

void VLMainWindowController::copy(QAction *)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    // A missing document or map gives an empty dictionary and so ends in the same beep as an empty
    // selection. The clipboard keeps what it held.
    const QVariantMap copied =
        map ? map->dictionaryRepresentationOfTopicsInArray(map->selectedTopicNodes()) : QVariantMap();
    if (copied.isEmpty()) {
        QApplication::beep();
        return;
    }
    // The outline reads the live topics' titles, so it is made now.
    clipboard()->setMimeData(
        new VLTopicTreeMimeData(copied, outlineOfEntries(copied.value(VLDMap::CopiedTopLevelTopicsKey).toList())));
}

void VLMainWindowController::cut(QAction *)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!map)
        return;
    // Ended before the topics are read, so that no title is still being edited while its branch is
    // copied and removed.
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    const QList<VLDTopicNode *> selection = map->selectedTopicNodes();
    QList<VLDTopicNode *> candidates = selection;
    // The central topic cannot be cut. It is taken out first; its selected subtopics remain
    // candidates.
    candidates.removeAll(map->rootTopicNode().get());
    const QList<VLDTopicNode *> top = VLDTopicNode::getTopLevelTopicNodesFromArray(candidates);
    // Every node of the cut branches is marked selected in the copy.
    QList<VLDTopicNode *> collected;
    for (VLDTopicNode *node : top) {
        for (const NodePtr &member : node->selfAndAllSubtopics())
            collected.append(member.get());
    }
    // The selection is changed only for making the copy, so each way out on failure has to put the
    // old one back.
    replaceSelection(*map, collected);
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray(collected);
    if (copied.isEmpty()) {
        replaceSelection(*map, selection);
        QApplication::beep();
        return;
    }
    // Written at once, unlike in copy: the archive is compared with what the clipboard returns,
    // and the topics it describes are about to go.
    const QByteArray archive = VLArchiver::archivedDataWithRootObject(copied);
    auto *data = new QMimeData;
    data->setData(VLTopicNodeTreePboardType, archive);
    clipboard()->setMimeData(data);
    // The branches go only once the clipboard holds them.
    const QMimeData *held = clipboard()->mimeData();
    // Compared byte for byte. If another program has taken the clipboard meanwhile, or it refused
    // the data, the branches stay.
    if (!held || held->data(VLTopicNodeTreePboardType) != archive) {
        VLLogError(QStringLiteral("The clipboard did not take the cut topics; nothing is removed"));
        replaceSelection(*map, selection);
        QApplication::beep();
        return;
    }
    // The selection is held as plain pointers, so it is emptied before the nodes are deleted.
    map->clearSelectedTopicNodes();
    updateInspectorsForStructuralChange();
    for (VLDTopicNode *node : top) {
        // Holds the node while its parent lets go of it, so that it cannot be destroyed in the
        // middle of the deletion.
        const NodePtr kept = sharedNode(node);
        if (const NodePtr parent = kept->parent())
            parent->deleteChild(kept);
    }
    nameUndoStepForEditing(QStringLiteral("Cut"));
}

// --- Copy Mind Map ---------------------------------------------------------------------------------

void VLMainWindowController::copyMindMap(QAction *)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!map)
        return;
    // Run before the map is read below, and synchronously, so that the map's picture is up to date
    // when it is copied. Skipped when the thumbnail manager is of another class.
    if (auto *thumbnails = m_document ? dynamic_cast<VLThumbnailManager *>(m_document->thumbnailManager()) : nullptr)
        thumbnails->synchronouslyUpdateImageForMap(map);
    const QVariantMap dictionary = map->dictionaryRepresentation();
    auto *data = new VLMindMapMimeData(this);
    // Stored first and at once, since it is what a later paste reads. The live-link form is the
    // one left until it is asked for.
    data->setData(VLMindMapPboardType, VLArchiver::archivedDataWithRootObject(dictionary));
    if (!map->pdfRepresentation().isEmpty())
        data->setData(kPdfType, map->pdfRepresentation());
    VLAttributedString outline;
    {
        const OutlineStorageScope storage;
        // Starts at the central topic with no indent, so its children get one tab. The block ends
        // the scope as soon as the outline is complete.
        appendTopicAttributedStringFromDict(dictionary.value(kRootTopicNode).toMap(), outline, 0);
    }
    removeLastNewline(outline);
    data->setData(kUtf8PlainText, outline.string().toUtf8());
    writeOutline(*data, outline);
    clipboard()->setMimeData(data);
}

QByteArray VLMainWindowController::pasteboardProvideDataForType(const QString &type)
{
    if (type != VLRoundtripPasteboardType) {
        VLLogWarn(QStringLiteral("Asking for data for a type which should already have been written: %1").arg(type));
        return QByteArray();
    }
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!map)
        return QByteArray();
    // Every call describes the map afresh. The picture and attachment lists are added to this
    // local dictionary only, and the bytes travel inside it because a reader may not have the
    // resource cache.
    QVariantMap dictionary = map->dictionaryRepresentation();
    const QString folder = VLResourceManager::validatedGlobalResourcesFolder();
    const VLDResource::MapResources used = VLDResource::resourcesUsedInMap(map);
    // Images bring their fallback files along, attachments do not.
    dictionary.insert(QStringLiteral("images"), resourcesWithData(used.images, folder, true));
    dictionary.insert(QStringLiteral("attachments"), resourcesWithData(used.attachments, folder, false));
    return VLRoundtripPasteboard::propertyListWithApplicationData(VLArchiver::archivedDataWithRootObject(dictionary),
                                                                  VLRoundtripFramework::ServerName);
}

// --- Paste -------------------------------------------------------------------------------------------

VLDMap *VLMainWindowController::mapSelectingRepresentedNode(QAction *sender)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    // The action may carry a topic, which then becomes the whole selection and so the target of
    // the paste. With no sender or no topic in it, the selection stays as it is.
    auto *represented = sender ? qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data())) : nullptr;
    if (map && represented)
        replaceSelection(*map, {represented});
    return map;
}

void VLMainWindowController::paste(QAction *sender)
{
    const QMimeData *data = clipboard()->mimeData();
    VLDMap *map = data ? mapSelectingRepresentedNode(sender) : nullptr;
    if (!map)
        return;

    // The map comes first and needs no selected topic, since it becomes a map of its own. The
    // selection is tested only after this branch.
    if (data->hasFormat(VLMindMapPboardType)) {
        if (m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
            return;
        const std::optional<QVariantMap> dictionary =
            unarchivedDictionary(data->data(VLMindMapPboardType), QStringLiteral("copied map"));
        // Checked before anything is touched, so unreadable data leaves both the map and an open
        // edit alone.
        if (!dictionary || dictionary->value(kRootTopicNode).typeId() != QMetaType::QVariantMap) {
            QApplication::beep();
            return;
        }
        if (VLCanvasViewController *canvas = selectedMapViewController())
            canvas->finishEditingVisual();
        pasteMapFromDictionary(*dictionary);
        return;
    }

    const QList<VLDTopicNode *> selection = map->selectedTopicNodes();
    // Topics and pictures need one clear target: exactly one selected node that is not a link
    // line.
    if (selection.size() != 1 || !selection.first() || selection.first()->isLinkLine())
        return;
    if (data->hasFormat(VLTopicNodeTreePboardType)) {
        const VLTopicTreeMimeData *own = ownTopicTree(data);
        // A dictionary this program put there is taken directly and skips the archive. The shape
        // test below still applies to both kinds.
        const std::optional<QVariantMap> tree =
            own ? std::optional<QVariantMap>(own->tree())
                : unarchivedDictionary(data->data(VLTopicNodeTreePboardType), QStringLiteral("copied topics"));
        if (!tree || !isTopicTree(*tree)) {
            if (tree)
                VLLogWarn(QStringLiteral("The copied topics on the clipboard are not a topic tree"));
            QApplication::beep();
            return;
        }
        // The keypad flag is masked out and the rest compared exactly: Ctrl and Alt together paste
        // above, while Ctrl, Alt and Shift paste in the usual place.
        const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers() & ~Qt::KeypadModifier;
        pasteTopicsFromDictionary(*tree, held == (Qt::ControlModifier | Qt::AltModifier));
        nameUndoStepForEditing(QStringLiteral("Paste"));
        return;
    }
    pasteImageFromClipboard(*data, selection.first());
}

void VLMainWindowController::pasteTopicsFromDictionary(const QVariantMap &dictionary, bool above)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    const QList<VLDTopicNode *> selection = map ? map->selectedTopicNodes() : QList<VLDTopicNode *>();
    if (selection.isEmpty() || !selection.last())
        return;
    for (const auto &controller : m_sortedMapViewControllersArray)
        controller->finishEditingVisual();
    // The last selected node is the target. It is held by a shared pointer because the selection
    // is cleared next.
    NodePtr target = sharedNode(selection.last());
    map->clearSelectedTopicNodes();
    // A shape or boundary hands the paste on to its parent, when it has one.
    if ((target->isShape() || target->isBoundary()) && target->parent())
        target = target->parent();

    // Link lines without both ends are reported and left out.
    QVariantMap tree = dictionary;
    const QVariantList lines = VLCopiedLinkLinesWithBothEnds(dictionary.value(VLDMap::CopiedLinkLinesKey).toList());
    tree.insert(VLDMap::CopiedLinkLinesKey, lines);

    QString reason;
    // Index 0 puts the topics before the target's children; otherwise -1 is passed. The reason is
    // filled in for the log when nothing arrives.
    QList<NodePtr> pasted = target->pasteTopicNodesFromDictionary(tree, above ? 0 : -1, true, &reason);
    if (pasted.isEmpty()) {
        if (!reason.isEmpty())
            VLLogWarn(QStringLiteral("Nothing pasted: %1").arg(reason));
        // Selects the target again, since the selection was cleared above. For a shape or boundary
        // this is now the parent.
        map->addTopicNodeToSelection(target.get());
        QApplication::beep();
        return;
    }
    // Floating topics of copied branches arrived at the central topic; they
    // are laid out afresh with the rest.
    const NodePtr root = map->rootTopicNode();
    for (const QVariant &entry : tree.value(VLDMap::CopiedTopLevelTopicsKey).toList()) {
        for (const QVariant &child : entry.toMap().value(VLDTopicNode::ChildrenKey).toList()) {
            const QVariantMap copiedChild = child.toMap();
            if (copiedChild.value(VLDTopicNode::TopicNodeTypeKey).toInt() != VLDTopicNode::FloatingTopicType)
                continue;
            // A pasted topic remembers the identifier of the one it was copied from, and that
            // links the copied entry to its new node under the central topic. The contains test
            // keeps a node from being laid out twice.
            const QString old = copiedChild.value(VLDTopicNode::OldObjectIdKey).toString();
            for (const NodePtr &floating : root ? root->children() : QList<NodePtr>()) {
                if (floating->isFloatingTopic() && floating->oldObjectId() == old && !pasted.contains(floating))
                    pasted.append(floating);
            }
        }
    }
    for (const NodePtr &node : std::as_const(pasted)) {
        if (node->isShape() || node->isBoundary() || node->isLinkLine())
            continue;
        // The offsets belong to the place the topic was copied from. Clearing them and the moved
        // mark lets the layout place the branch anew.
        if (node->view()) {
            node->view()->setHasBeenMoved(QVariant());
            node->view()->setXOffset(0.0);
            node->view()->setYOffset(0.0);
        }
        // The whole branch fades in, but the layout is invalidated once per pasted node, after its
        // members have their animation set.
        for (const NodePtr &member : node->selfAndAllSubtopics())
            member->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentFadeIn));
        VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, node.get());
    }
    VLNotificationCenter::defaultCenter().postNotificationName(SWReloadRequiredNotification, map);
}

void VLMainWindowController::pasteMapFromDictionary(const QVariantMap &dictionary)
{
    VLDDocument *model = vellumarDocument();
    if (!model || !m_document)
        return;
    const std::shared_ptr<VLDMap> map = model->createMap();
    if (!map)
        return;
    // Tells the new map whether it comes from this very document, by comparing the address in the
    // dictionary with the document's own.
    const bool sameDocument = dictionary.value(VLDataObject::DocAddressKey).toString() == documentAddress(m_document);
    // A partial result is kept and shown; the failure is only logged.
    if (!map->populateFromDictionary(dictionary, sameDocument, m_document))
        VLLogWarn(QStringLiteral("The copied map was pasted only in part"));
    // The animation is set before the map is selected, so it is in place when the canvas first
    // shows the topics. All of them grow from the central topic, named by its identifier.
    if (const NodePtr root = map->rootTopicNode()) {
        const QString rootId = root->vlObjectId();
        for (const NodePtr &node : root->allDescendantTopicNodes())
            node->setAnimationIntent(
                VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, rootId));
    }
    model->setSelectedMap(map.get());
    // Looked up after the map has been selected, and skipped when the map has no tab.
    if (VLTabViewItem *item = tabViewItemForMap(map.get()))
        item->setLabel(map->effectiveMapName());
    nameUndoStepForEditing(QStringLiteral("Paste"));
}

// --- Pictures ------------------------------------------------------------------------------------------

bool VLMainWindowController::pasteImageFromClipboard(const QMimeData &data, VLDTopicNode *target)
{
    // A file, then a web address, named with an image extension (PDF files
    // are no pictures here).
    const auto pictureExtension = [](const QUrl &url) {
        const QString extension = QFileInfo(url.path()).suffix().toLower();
        // Judged by the extension of the path alone; the file itself is read later.
        return extension != QLatin1String("pdf") && VLResourceManager::isImage(extension);
    };
    const QList<QUrl> urls = data.urls();
    for (const bool files : {true, false}) {
        // Only the first address of each kind is considered. With notes.txt and then a.png, both
        // local, the first is notes.txt, so the search goes on to web addresses and then to the
        // picture forms below.
        const auto found =
            std::find_if(urls.begin(), urls.end(), [&](const QUrl &url) { return url.isLocalFile() == files; });
        if (found == urls.end() || !pictureExtension(*found))
            continue;
        if (!found->isLocalFile()) {
            // Pictures are not fetched from the network while pasting.
            VLLogInfo(QStringLiteral("Not loading the pasted picture at %1").arg(found->toString()));
            // The search goes on, as the same clipboard may also hold the picture itself.
            continue;
        }
        const QImage picture = pictureFromFile(found->toLocalFile());
        if (!picture.isNull()) {
            // The file's address goes along with the pixels, so the topic's picture keeps its
            // origin.
            placePastedImage(target, {{VLResourceManager::ImageKey, picture},
                                      {VLResourceManager::FullyQualifiedURLKey, found->toString(QUrl::FullyEncoded)}});
            return true;
        }
    }
    if (data.hasFormat(VLRoundtripPasteboardType) && (data.hasFormat(kPdfType) || data.hasFormat(kTiffType))) {
        // PDF is preferred when both forms are there. The live-link data stays attached to the
        // picture, so the map it shows travels with it.
        const QImage picture = data.hasFormat(kPdfType) ? pictureFromPdf(data.data(kPdfType))
                                                        : QImage::fromData(data.data(kTiffType), "TIFF");
        if (!picture.isNull()) {
            placePastedImage(target, {{VLResourceManager::ImageKey, picture},
                                      {VLDResource::RoundtripDataKey, data.data(VLRoundtripPasteboardType)}});
        }
        return true;
    }
    // The last resort: bare pixels with neither an address nor live-link data.
    if (data.hasImage()) {
        const QImage picture = qvariant_cast<QImage>(data.imageData());
        if (!picture.isNull()) {
            placePastedImage(target, {{VLResourceManager::ImageKey, picture}});
            return true;
        }
    }
    return false;
}

void VLMainWindowController::placePastedImage(VLDTopicNode *target, const QVariantMap &imageDictionary)
{
    VLCanvasViewController *canvas = selectedMapViewController();
    VLSCanvasView *view = canvas ? canvas->mapView() : nullptr;
    VLVMapVisualController *visuals = view ? view->mapVisualController() : nullptr;
    // Each step may be missing, for instance with no canvas selected or a topic that is not drawn.
    // Nothing is placed then.
    VLVTopicNodeVisual *visual = visuals && target ? visuals->getTopicVisualForTopicNode(target) : nullptr;
    if (!visual)
        return;
    // The canvas asks where the picture goes (a boundary takes it as its
    // texture at once), as for a picture dropped on the topic.
    view->prepareExternalDropInVisual(visual, imageDictionary);
}

// --- Text ------------------------------------------------------------------------------------------------

std::vector<VLMainWindowController::PastedLine> VLMainWindowController::structuredLinesFromString(const QString &text,
                                                                                                  int *topicCounter)
{
    QList<VLAttributedString> lines = extractLines(VLAttributedString(text));
    std::vector<PastedLine> structured;
    int counter = 0;
    // The starting level is the first line's, so an indent shared by all lines creates no nesting.
    // Empty text gives an empty list and a count of 0.
    if (!lines.isEmpty())
        addStringsWithLevelSpaces(lines, structured, leadingSpaces(lines.first().string()), -1, counter);
    if (topicCounter)
        *topicCounter = counter;
    return structured;
}

std::vector<VLMainWindowController::PastedLine> VLMainWindowController::structuredLinesFromAttributedString(
    const VLAttributedString &text, int *topicCounter)
{
    QList<VLAttributedString> lines = extractLines(text);
    std::vector<PastedLine> structured;
    int counter = 0;
    if (!lines.isEmpty())
        addStringsWithLevelSpaces(lines, structured, leadingSpaces(lines.first().string()), -1, counter);
    // Leading white space is tried first. Only when it nests nothing are the paragraph indents
    // used, as in lists from word processors.
    if (!anyNested(structured)) {
        VLLogDebug(QStringLiteral("All the lines were at the top level"));
        // The first attempt consumed its lines, so they are extracted again. The result and the
        // counter start over too; three flat lines would otherwise count as six.
        lines = extractLines(text);
        structured.clear();
        counter = 0;
        if (!lines.isEmpty())
            addStringsWithLevelIndent(lines, structured, paragraphIndent(lines.first()), -1.0, counter);
    }
    if (topicCounter)
        *topicCounter = counter;
    return structured;
}

namespace {

// Replaces a topic's title with the text, formatted as the topic's own
// title is, the text's own formatting over it.
void setRichTitle(VLDTopicNode *node, VLAttributedString text)
{
    if (!node || !node->topic())
        return;
    // Both clean-ups come before the text is used, so that its ranges below fit the string put
    // into the storage. The text is passed by value, and the caller's copy is not changed.
    VLTextEditingSupport::removeCharactersXMLCannotHold(text);
    VLTextEditingSupport::removeParagraphIndents(text);
    VLTextStorage storage;
    // The binding brings in the old title, whose text is replaced next; what matters is the
    // topic's own formatting underneath.
    bindToTitle(storage, node);
    storage.replaceCharacters({0, storage.length()}, text.string());
    text.enumerateAttributes(text.fullRange(), [&](const QVariantMap &attributes, const VLRange &range, bool &) {
        // The storage now holds exactly this text from position 0, so the ranges of one fit the
        // other. Attributes are added over the base and not set in its place.
        if (!attributes.isEmpty())
            storage.addAttributes(attributes, range);
    });
    // Written back before observing ends, as the last use of the storage.
    node->topic()->setRichTextElement(storage.convertToXMLElement());
    storage.stopObserving();
}

} // namespace

void VLMainWindowController::addSubtopicsFromArray(const std::vector<PastedLine> &lines, VLDTopicNode *parent,
                                                   bool useCallouts, bool rich)
{
    if (!parent)
        return;
    // The topic created last. A nested list that follows goes under it.
    NodePtr previous;
    const int type = useCallouts ? VLDTopicNode::CalloutType : VLDTopicNode::TopicType;
    for (const PastedLine &line : lines) {
        if (line.nested) {
            // Only the first level can become callouts; deeper lines are made ordinary topics.
            if (previous)
                addSubtopicsFromArray(line.children, previous.get(), false, rich);
            previous.reset();
            continue;
        }
        if (rich) {
            previous = parent->createChildOfType(type);
            // Created without a title, so that the new topic's own style is there for the pasted
            // formatting to lie over.
            setRichTitle(previous.get(), line.text);
        } else {
            previous = parent->createChildOfType(type, line.text.string());
        }
    }
    // A radial parent shares its children between its two sides.
    const auto view = parent->view();
    if (!view || view->layoutMode() != 1)
        return;
    // All children are shared out anew, those from before the paste included.
    const QList<NodePtr> children = parent->children();
    const qsizetype count = children.size();
    if (count < 7)
        return;
    for (qsizetype i = 0; i < count; ++i) {
        // With 10 children, indexes 0 to 6 stay in the first group and 7 to 9 go to the second.
        // With 20, indexes 0 to 10 stay and 11 to 19 go over.
        const bool second = count <= 12 ? i > 6 : i > count / 2;
        if (children.at(i)->view())
            children.at(i)->view()->setIsInSecondLayoutGroup(second);
    }
}

void VLMainWindowController::pasteTextAsContents(bool rich, QAction *sender)
{
    const QMimeData *data = clipboard()->mimeData();
    VLDMap *map = data ? mapSelectingRepresentedNode(sender) : nullptr;
    if (!map)
        return;
    const QList<VLDTopicNode *> selection = map->selectedTopicNodes();
    // The last selected node takes the text, and it must have a topic whose title can be replaced.
    VLDTopicNode *target = selection.isEmpty() ? nullptr : selection.last();
    if (!target || !target->topic())
        return;
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    // Both ways remove characters XML cannot hold; the rich one does so inside setRichTitle.
    if (rich)
        setRichTitle(target, VLTextEditingSupport::attributedStringFromMimeData(*data, {}));
    else
        target->topic()->setPlainTextTitle(VLTextEditingSupport::stringWithoutCharactersXMLCannotHold(data->text()));
}

void VLMainWindowController::pastePlainTextAsContents(QAction *sender)
{
    pasteTextAsContents(false, sender);
}

void VLMainWindowController::pasteRichTextAsContents(QAction *sender)
{
    pasteTextAsContents(true, sender);
}

void VLMainWindowController::pastePlainTextAsSubtopics(QAction *sender)
{
    pasteTextWithFirstLevelAsCallouts(false, false, sender);
}

void VLMainWindowController::pastePlainTextAsCallouts(QAction *sender)
{
    pasteTextWithFirstLevelAsCallouts(false, true, sender);
}

void VLMainWindowController::pasteRichTextAsSubtopics(QAction *sender)
{
    pasteTextWithFirstLevelAsCallouts(true, false, sender);
}

void VLMainWindowController::pasteRichTextAsCallouts(QAction *sender)
{
    pasteTextWithFirstLevelAsCallouts(true, true, sender);
}

void VLMainWindowController::pasteTextWithFirstLevelAsCallouts(bool rich, bool asCallouts, QAction *sender)
{
    const QMimeData *data = clipboard()->mimeData();
    VLDMap *map = data ? mapSelectingRepresentedNode(sender) : nullptr;
    if (!map)
        return;
    const QList<VLDTopicNode *> selection = map->selectedTopicNodes();
    VLDTopicNode *target = selection.isEmpty() ? nullptr : selection.last();
    if (!target)
        return;
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    // The text is structured and counted before any topic is created, so refusing it leaves the
    // topics untouched.
    int counter = 0;
    std::vector<PastedLine> lines = rich ? structuredLinesFromAttributedString(
                                        VLTextEditingSupport::attributedStringFromMimeData(*data, {}), &counter)
                                         : structuredLinesFromString(data->text(), &counter);
    // Two limits apply: above the maximum the paste is refused, above the smaller one the user is
    // asked, and up to that one the topics are created at once.
    if (counter > MaximumPastedTopics) {
        VLAlert alert;
        alert.messageText = VLLocalizedString("Too Many Lines of Text");
        alert.informativeText =
            VLLocalizedString("Pasting this text would create %1 topics. Vellumar is currently only able to create %2 "
                              "topics in a single paste operation.\n\nPlease select fewer lines of text and try again.")
                .arg(counter)
                .arg(MaximumPastedTopics);
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return;
    }
    if (counter <= PastedTopicsWithoutAsking) {
        createPastedTopics(lines, target, asCallouts, rich);
        return;
    }
    // Many topics take long: the document is autosaved first, then the user
    // confirms.  The lines and the target wait for the autosave's end.
    auto context = std::make_shared<TextPasteContext>();
    // The lines are moved out and must not be used again in this method.
    context->structuredLines = std::move(lines);
    context->targetNode = sharedNode(target);
    context->asCallouts = asCallouts;
    context->rich = rich;
    context->topicCounter = counter;
    // A guarded pointer, because the window may close before the autosave reports back. The
    // context is shared by the copies of the callback.
    QPointer<VLMainWindowController> self(this);
    const auto didAutosave = [self, context](bool success) {
        if (!self)
            return;
        // A failed autosave is only logged, and the user is still asked.
        if (!success)
            VLLogWarn(QStringLiteral("Autosave failed!"));
        VLAlert alert;
        alert.messageText = VLLocalizedString("Confirm Multiple Topic Creation");
        alert.informativeText = VLLocalizedString("Pasting this text will create %1 topics, which may take a long "
                                                  "time.\n\nDo you want to create %2 topics?")
                                    .arg(context->topicCounter)
                                    .arg(context->topicCounter);
        alert.buttonTitles = {VLLocalizedString("No"), VLLocalizedString("Yes")};
        // The buttons are No and Yes in that order, so the second one is the consent. Any other
        // answer creates nothing.
        if (VLAlertPresenter::sharedPresenter()->runModal(alert) != VLAlertPresenter::SecondButtonReturn)
            return;
        // The document or the target may have gone meanwhile.
        VLPersistentDocument *document = self->document();
        // The shared pointer keeps the target alive but not in its map. A topic without a map, or
        // one whose map belongs to another document, takes no paste.
        const auto map = context->targetNode->derivedMap();
        if (!document || document->userIsClosingDocument() || !map || map->document() != self->vellumarDocument()) {
            VLLogWarn(QStringLiteral("The topic the text was to be pasted into has gone; nothing is created"));
            return;
        }
        self->createPastedTopics(context->structuredLines, context->targetNode.get(), context->asCallouts,
                                 context->rich);
    };
    const QString path = m_document ? m_document->autosavedContentsFileURL() : QString();
    // With nowhere to autosave, the question is asked straight away and the paste does not depend
    // on a save.
    if (path.isEmpty()) {
        didAutosave(false);
        return;
    }
    // The callback is captured by value, and with it the lines and the target, so they do not
    // depend on this method still running.
    m_document->saveToURL(path, VLDocumentController::NativeTypeName, VLPersistentDocument::AutosaveElsewhereOperation,
                          [didAutosave](bool success, const VLError &) { didAutosave(success); });
}

void VLMainWindowController::createPastedTopics(const std::vector<PastedLine> &lines, VLDTopicNode *target,
                                                bool asCallouts, bool rich)
{
    // Reached both directly for small pastes and from the callback after the user's consent, so
    // all limits have been applied by now.
    addSubtopicsFromArray(lines, target, asCallouts, rich);
}
