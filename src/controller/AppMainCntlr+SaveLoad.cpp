// The controller's own user-defaults values: the main window's frame and the sizes of
// the two split panes.
#include "AppMainCntlr.h"

#include "PlistValue.h"
#include "UserDefaults.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

// Turns a window frame into text and back, and reads stored pane sizes from the user defaults.
// Parsing gives no rectangle for malformed or empty frames, so callers must handle that. Both pane
// readers share one helper, which swaps a non-finite number for the caller's default.
QString AppMainCntlr::stringFromRect(const QRect& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

std::optional<QRect> AppMainCntlr::rectFromString(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok[4];
    const double v[4] = {m.captured(1).toDouble(&ok[0]), m.captured(2).toDouble(&ok[1]), m.captured(3).toDouble(&ok[2]),
                         m.captured(4).toDouble(&ok[3])};
    // The bound keeps the rounded values within int; a very long run of digits passes the pattern
    // but stops here.
    for (int i = 0; i < 4; ++i)
        if (!ok[i] || !std::isfinite(v[i]) || std::fabs(v[i]) > 1.0e6)
            return std::nullopt;
    const QRect r(int(std::lround(v[0])), int(std::lround(v[1])), int(std::lround(v[2])), int(std::lround(v[3])));
    // Tested after rounding: a width of 0.4 matches the pattern but becomes 0.
    if (r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    return r;
}

namespace {

double storedReal(const QString& key, double def)
{
    const QVariant v = UserDefaults::standard().objectForKey(key);
    const double r = plist::readReal(QVariantMap{{key, v}}, key, def);
    return std::isfinite(r) ? r : def;
}

}  // namespace

std::optional<double> AppMainCntlr::storedStep1PaneHeight()
{
    // NaN marks "no usable number": storedReal returns its default unchecked, so it survives to
    // the test below.
    const double h = storedReal(Step1SplitSubView_H_Key, std::numeric_limits<double>::quiet_NaN());
    return std::isfinite(h) ? std::optional<double>(h) : std::nullopt;
}

double AppMainCntlr::storedThumbnailPaneWidth()
{
    const double w = storedReal(ThumbnailSplitSubView_W_Key, kThumbnailPaneDefaultWidth);
    // An infinite stored width is already the default here, not clamped to the maximum.
    return std::min(std::max(w, kThumbnailPaneMinWidth), kThumbnailPaneMaxWidth);
}
