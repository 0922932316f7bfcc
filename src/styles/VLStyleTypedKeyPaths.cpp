/*
 * Maps a typed style key to the sub-record path where its value lives, using a table built on the
 * first call and only read afterwards. Keys that share their name with the field are entered in
 * groups by link, the others as whole pairs. A key outside the table yields a null text, which
 * tells the caller that there is no single path to watch.
 */
#include "styles/VLStyleTypedKeyPaths.h"

#include <QHash>

namespace VLStyleTypedKeyPaths {

QString observedKeyPathForTypedKey(const QString &key)
{
    // C++ runs this initialiser once even when several threads call together, and the const table
    // can then be read without a lock.
    static const QHash<QString, QString> paths = [] {
        QHash<QString, QString> t;
        // Joins link and key, so "strokeWidth" under "lineStyle" becomes "lineStyle.strokeWidth".
        // A key may stand in one group only, since a second insert would replace the first path.
        const auto under = [&t](const QString &link, std::initializer_list<const char *> keys) {
            for (const char *k : keys)
                t.insert(QString::fromLatin1(k), link + QLatin1Char('.') + QString::fromLatin1(k));
        };
        under(QStringLiteral("fillStyle"),
              {"fillMode", "drawsFill", "solidFillColor", "startGradientFillColor", "endGradientFillColor",
               "basicGradientAngle", "advancedGradientColors", "advancedGradientMode", "advancedGradientAngle",
               "advancedGradientRadialXOffset", "advancedGradientRadialYOffset", "drawsGlassyEffect",
               "textureImageScale", "textureImageOpacity"});
        under(QStringLiteral("lineStyle"),
              {"drawsStroke", "lineCap", "lineJoin", "lineDash", "lineStartTerminator", "lineStartTerminatorScale",
               "lineEndTerminator", "lineEndTerminatorScale", "strokeColor", "strokeWidth"});
        under(QStringLiteral("effectStyle"),
              {"drawsShadow", "shadowRadius", "shadowColor", "shadowXOffset", "shadowYOffset", "drawsReflection",
               "reflectionHeight", "reflectionOffset", "reflectionOpacity"});
        under(QStringLiteral("shapeStyle"),
              {"shapeType", "shapeCornerAmount", "cornerStyles", "boundaryShapeType", "boundaryMargin",
               "boundaryCornerAmount", "cloudSeedIndex", "boundaryCloudSeedIndex"});
        // Whole pairs allow the field to be named differently from the typed key:
        // "childrenConnectionType" leads to a field called "connectionType".
        t.insert(QStringLiteral("childrenConnectionType"), QStringLiteral("childrenConnectionStyle.connectionType"));
        t.insert(QStringLiteral("textureImage"), QStringLiteral("fillStyle.textureImage"));
        // These three paths end in the same field name and differ only in the link, so the typed
        // key has to say which sub-record is meant.
        t.insert(QStringLiteral("childrenInheritFillValues"), QStringLiteral("fillStyle.childrenInheritValues"));
        t.insert(QStringLiteral("childrenInheritStrokeValues"), QStringLiteral("lineStyle.childrenInheritValues"));
        t.insert(QStringLiteral("childrenInheritShapeValues"), QStringLiteral("shapeStyle.childrenInheritValues"));
        t.insert(QStringLiteral("outlineNumberDepth"), QStringLiteral("childrenOutlineNumberingStyle.depth"));
        t.insert(QStringLiteral("restartChildrenNumbering"),
                 QStringLiteral("childrenOutlineNumberingStyle.restartNumbering"));
        t.insert(QStringLiteral("outlineFormatArray"), QStringLiteral("childrenOutlineNumberingStyle.formatArray"));
        under(QStringLiteral("childrenLayoutStyle"), {"layoutMode", "childrenOffset", "repelDistance", "layoutAngle"});
        return t;
    }();
    // value() gives a default-constructed QString for an unknown key and adds nothing to the
    // table.
    return paths.value(key);
}

} // namespace VLStyleTypedKeyPaths
