/*
 * Reads and writes the line values of a topic style record without keeping any state: each
 * function is static and takes the record it works on as its first argument. Getters take the
 * record as const and setters take it as mutable, so reading cannot go through a path that needs
 * write access. VLDTopicNodeStyleThemeCapture reads its values through the record's accessors of
 * the same names and writes them into a theme's line sub-record.
 */
#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The line values of a style record, read and written through the cascade.
// The section of VLDTopicNodeStyle behind its line accessors, which document
// them.
class VLDTopicNodeStyleLine
{
public:
    static bool drawsStroke(const VLDTopicNodeStyle &self);
    static void setDrawsStroke(VLDTopicNodeStyle &self, bool drawsStroke);
    // An integer code, not the stored word; theme capture passes it through stringFromLineCap
    // before storing it. The quint64 variant below has its own pair of word functions, so the two
    // codes must not be mixed.
    static int lineCap(const VLDTopicNodeStyle &self);
    static void setLineCap(VLDTopicNodeStyle &self, int cap);
    static quint64 nsLineCap(const VLDTopicNodeStyle &self);
    static void setNSLineCap(VLDTopicNodeStyle &self, quint64 cap);
    static int lineJoin(const VLDTopicNodeStyle &self);
    static void setLineJoin(VLDTopicNodeStyle &self, int join);
    static quint64 nsLineJoin(const VLDTopicNodeStyle &self);
    static void setNSLineJoin(VLDTopicNodeStyle &self, quint64 join);
    // Theme capture treats 0 as no dash and then writes no dash entry.
    static qint8 lineDash(const VLDTopicNodeStyle &self);
    static void setLineDash(VLDTopicNodeStyle &self, qint8 dash);
    static int lineStartTerminator(const VLDTopicNodeStyle &self);
    static void setLineStartTerminator(VLDTopicNodeStyle &self, int terminator);
    static double lineStartTerminatorScale(const VLDTopicNodeStyle &self);
    static void setLineStartTerminatorScale(VLDTopicNodeStyle &self, double scale);
    static int lineEndTerminator(const VLDTopicNodeStyle &self);
    static void setLineEndTerminator(VLDTopicNodeStyle &self, int terminator);
    static double lineEndTerminatorScale(const VLDTopicNodeStyle &self);
    static void setLineEndTerminatorScale(VLDTopicNodeStyle &self, double scale);
    static std::optional<VLThemedColor> strokeColor(const VLDTopicNodeStyle &self);
    static void setStrokeColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color);
    static double strokeWidth(const VLDTopicNodeStyle &self);
    static void setStrokeWidth(VLDTopicNodeStyle &self, double width);
    static bool childrenInheritStrokeValues(const VLDTopicNodeStyle &self);
    static void setChildrenInheritStrokeValues(VLDTopicNodeStyle &self, bool inherit);
    static bool hasCustomLineStyle(const VLDTopicNodeStyle &self);
    static bool canUseTerminators(const VLDTopicNodeStyle &self);
};
