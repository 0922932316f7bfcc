#pragma once

#include "platform/VLObject.h"

#include <QVariant>
#include <functional>
#include <memory>

// The settings of one styled line (stroke, dash letter, cap, join, terminators
// and their scales), read and written by key-value coding.  While it lives it
// follows the selected map of its document, observing that map's "colorSet"
// and "theme".
//
// The document and the themed colour belong to layers above this one: the
// document is any object answering the key path "vellumarDocument.selectedMap",
// the stroke colour travels as a QVariant.  Where new lines get them from is
// supplied by those layers through the two providers below.
class VLFlexiLine : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(VLObject *document READ documentObject WRITE setDocumentObject)
    Q_PROPERTY(bool drawsStroke READ drawsStroke WRITE setDrawsStroke)
    Q_PROPERTY(float strokeWidth READ strokeWidth WRITE setStrokeWidth)
    Q_PROPERTY(bool strokeIsDefaultColor READ strokeIsDefaultColor WRITE setStrokeIsDefaultColor)
    Q_PROPERTY(QVariant strokeColor READ strokeColor WRITE setStrokeColor)
    Q_PROPERTY(char lineDash READ lineDash WRITE setLineDash)
    Q_PROPERTY(int lineCap READ lineCap WRITE setLineCap)
    Q_PROPERTY(int lineJoin READ lineJoin WRITE setLineJoin)
    Q_PROPERTY(int lineStartTerminator READ lineStartTerminator WRITE setLineStartTerminator)
    Q_PROPERTY(int lineEndTerminator READ lineEndTerminator WRITE setLineEndTerminator)
    Q_PROPERTY(float lineStartTerminatorScale READ lineStartTerminatorScale WRITE setLineStartTerminatorScale)
    Q_PROPERTY(float lineEndTerminatorScale READ lineEndTerminatorScale WRITE setLineEndTerminatorScale)

public:
    using DocumentProvider = std::function<std::shared_ptr<VLObject>()>;
    using ColorProvider = std::function<QVariant()>;

    // The application's current document (none when unset).
    static void setCurrentDocumentProvider(DocumentProvider provider);
    // The colour-set colour 0, variation 0 (an invalid QVariant when unset).
    static void setDefaultStrokeColorProvider(ColorProvider provider);

    VLFlexiLine();
    ~VLFlexiLine() override;

    // A line with the default settings for the current document, observing.
    static std::shared_ptr<VLFlexiLine> init();
    // A new line with every setting of this one, observing its document.
    std::shared_ptr<VLFlexiLine> copy() const;

    // Swaps start and end terminators and their scales, announcing the four
    // keys start first.
    void flipTerminators();

    void startObserving();
    // Ends every subscription the line holds.
    void stopObserving();
    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);

    const std::shared_ptr<VLObject> &document() const { return m_document; }
    void setDocument(std::shared_ptr<VLObject> document);
    VLObject *documentObject() const { return m_document.get(); }
    // Takes shared ownership of an object that is held by a shared_ptr.
    void setDocumentObject(VLObject *document);

    bool drawsStroke() const { return m_drawsStroke; }
    void setDrawsStroke(bool draws);
    float strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(float width);
    bool strokeIsDefaultColor() const { return m_strokeIsDefaultColor; }
    void setStrokeIsDefaultColor(bool isDefault);
    QVariant strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QVariant &color);
    char lineDash() const { return m_lineDash; }
    void setLineDash(char letter);
    int lineCap() const { return m_lineCap; }
    void setLineCap(int cap);
    int lineJoin() const { return m_lineJoin; }
    void setLineJoin(int join);
    int lineStartTerminator() const { return m_lineStartTerminator; }
    void setLineStartTerminator(int terminator);
    int lineEndTerminator() const { return m_lineEndTerminator; }
    void setLineEndTerminator(int terminator);
    float lineStartTerminatorScale() const { return m_lineStartTerminatorScale; }
    void setLineStartTerminatorScale(float scale);
    float lineEndTerminatorScale() const { return m_lineEndTerminatorScale; }
    void setLineEndTerminatorScale(float scale);

private:
    VLObject *selectedMap() const;
    void observeMap(VLObject *map);
    void stopObservingMap(VLObject *map);

    std::shared_ptr<VLObject> m_document;
    bool m_drawsStroke = false;
    float m_strokeWidth = 1.0f;
    bool m_strokeIsDefaultColor = false;
    QVariant m_strokeColor;
    char m_lineDash = 'a';
    int m_lineCap = 1;
    int m_lineJoin = 1;
    int m_lineStartTerminator = 0;
    int m_lineEndTerminator = 0;
    float m_lineStartTerminatorScale = 1.0f;
    float m_lineEndTerminatorScale = 1.0f;
};
