// The first-run navigation: the main window dimmed under four balloons that explain the
// top screen, until a click on the dimmed window, a resize, a scan or a settings restore.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "Perform.h"
#include "QvColoedView.h"
#include "QvPopoverWindowContentView.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QResizeEvent>
#include <QToolTip>

#include <cmath>

namespace {

constexpr int kTitlePixelSize = 18;
constexpr int kMessagePixelSize = 14;
const QColor kTitleColor(255, 120, 0);
const QColor kMessageColor(16, 16, 16);

qreal textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QLabel* balloonLabel(QWidget* balloon, const QString& text, bool isTitle)
{
    auto* label = new QLabel(text, balloon);
    QFont font = label->font();
    font.setPixelSize(isTitle ? kTitlePixelSize : kMessagePixelSize);
    font.setBold(isTitle);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, isTitle ? kTitleColor : kMessageColor);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The preset browsers' tool tips would pop up over the balloons: held back while those show.
class ToolTipBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        QToolTip::hideText();
        return true;
    }
};

// The dimming view reports its frame changes (the window was resized) to the controller.
class ShieldFrameWatcher : public QObject {
public:
    ShieldFrameWatcher(QWidget* shield, std::function<void()> onChange) : QObject(shield), mOnChange(std::move(onChange))
    {
        shield->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The first resize of a shield not yet on screen is its placing, not a change.
        if (event->type() == QEvent::Resize && mOnChange && static_cast<QResizeEvent*>(event)->oldSize().isValid()
            && static_cast<QResizeEvent*>(event)->oldSize() != static_cast<QResizeEvent*>(event)->size())
            mOnChange();
        return false;
    }

private:
    std::function<void()> mOnChange;
};

QList<QWidget*> toolTipTargets(const QList<QWidget*>& browsers)
{
    QList<QWidget*> targets;
    for (QWidget* browser : browsers) {
        if (!browser)
            continue;
        targets << browser;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(browser))
            targets << area->viewport();
    }
    return targets;
}

}  // namespace

const AppMainCntlr::BallonInfo AppMainCntlr::sBallonInfos[AppMainCntlr::sBallonInfoCount] = {
    {"Nav_Title_Step1", "Nav_Step1_Message", 230, 94, 0, 36, 1011},
    {"Nav_Title_Step2", "Nav_Step2_Message", 230, 94, 0, 36, 1021},
    {"Nav_Title_Step3", "Nav_Step3_Message", 230, 94, 0, 52, 1032},
    {nullptr, "Nav_ModeChange_Message", 244, 94, 2, 25, 1002},
};

QPoint AppMainCntlr::navigationBalloonOrigin(const BallonInfo& row, int balloonWidth, const QRect& target,
                                             qreal freeWidth, int parentHeight)
{
    const QRectF r = yUpRect(QRectF(target), parentHeight);
    qreal x = 0, y = 0;
    if (row.rectEdge == 0) {
        x = r.x() + r.width() - 6 - freeWidth;
        y = r.y() + r.height() * 0.5 - (row.height - row.valueFromCorner) + 10;
    } else {
        x = r.x() + 20 - (balloonWidth - row.valueFromCorner);
        y = r.y() - row.height + 6;
    }
    // Truncated toward zero in the y-up space, as the rule says, then turned y-down.
    const QRectF balloonUp(std::trunc(x), std::trunc(y), balloonWidth, row.height);
    return yUpRect(balloonUp, parentHeight).topLeft().toPoint();
}

AppMainCntlr::BalloonPlace AppMainCntlr::navigationBalloonPlace(const BallonInfo& row, const QSize& balloonSize,
                                                                qreal insetHeight, const QRect& target,
                                                                qreal freeWidth, const QSize& parentSize)
{
    BalloonPlace place{navigationBalloonOrigin(row, balloonSize.width(), target, freeWidth, parentSize.height()),
                       row.rectEdge, row.valueFromCorner};
    const int overrun = place.origin.x() + balloonSize.width() - parentSize.width();
    if (overrun <= 0) {
        // Below a target near the left edge: moved in the same way, the arrow still on the
        // target.
        if (row.rectEdge != 0 && place.origin.x() < 0) {
            const int underrun = -place.origin.x();
            place.origin.setX(0);
            place.valueFromCorner += underrun;
        }
        return place;
    }
    if (row.rectEdge == 0) {
        // Beside its target: to its other side.
        // A target with no room on either side (the centred scan button of a narrow column):
        // the balloon stays in the window, over the target's edge.
        place.origin.setX(std::max(0, target.x() + 6 - balloonSize.width()));
        place.rectEdge = 4;
        // The left arrow is measured from the top, the right one from the bottom.
        place.valueFromCorner = insetHeight - row.valueFromCorner;
    } else {
        // Below its target: moved in, the arrow (measured from the right) still on the target.
        place.origin.rx() -= overrun;
        place.valueFromCorner -= overrun;
    }
    return place;
}

QList<QWidget*> AppMainCntlr::navigationBalloons() const
{
    QList<QWidget*> balloons;
    for (const QPointer<QWidget>& balloon : mBalloons)
        if (balloon)
            balloons << balloon.data();
    return balloons;
}

bool AppMainCntlr::showVynNavigation()
{
    if (mDarkShieldView && mDarkShieldView->parentWidget())
        return false;
    showDarkShield();
    auto* shield = qobject_cast<QvColoedView*>(mDarkShieldView.data());
    if (!shield)
        return false;
    QWidget* parent = shield->parentWidget();

    for (QWidget* target : toolTipTargets({_InputPanel_IBView, _OutputPanel_IBView})) {
        auto* blocker = new ToolTipBlocker(shield);
        target->installEventFilter(blocker);
    }
    QToolTip::hideText();
    hideVynNavigationBalloons();

    for (const BallonInfo& row : sBallonInfos) {
        auto* balloon = new QvPopoverWindowContentView(parent);
        balloon->setObjectName(QStringLiteral("NavigationBalloon"));
        balloon->setGeometry(0, 0, row.width, row.height);
        balloon->setRectEdge(row.rectEdge);
        balloon->setValueFromCorner(row.valueFromCorner);

        const QString message = VynLocalizedString(QString::fromLatin1(row.messageKey));
        QLabel* messageLabel = balloonLabel(balloon, message, false);
        int widest = 0;
        if (row.titleKey) {
            const QString title = VynLocalizedString(QString::fromLatin1(row.titleKey));
            QLabel* titleLabel = balloonLabel(balloon, title, true);
            const int titleWidth = int(std::ceil(std::max(140.0, textWidth(titleLabel->font(), title) + 5)));
            const int messageWidth = int(std::ceil(std::max(140.0, textWidth(messageLabel->font(), message) + 5)));
            titleLabel->setGeometry(yUpRect(QRectF(35, 47, titleWidth, 22), row.height).toRect());
            messageLabel->setGeometry(yUpRect(QRectF(35, 26, messageWidth, 18), row.height).toRect());
            widest = std::max(titleWidth, messageWidth);
        } else {
            const int messageWidth =
                int(std::ceil(std::max(154.0, 0.7 * (textWidth(messageLabel->font(), message) + 5))));
            messageLabel->setWordWrap(true);
            messageLabel->setGeometry(0, 0, messageWidth, 36);
            widest = messageWidth;
        }
        if (widest + 90 > balloon->width())
            balloon->resize(int(std::ceil(widest + 90.0)), row.height);
        if (!row.titleKey) {
            const int x = int((balloon->width() - messageLabel->width()) * 0.5);
            const int y = int((balloon->height() - messageLabel->height()) * 0.5);
            messageLabel->move(x, y);
        }

        QWidget* target = VynUtilsMethod::itemInViewFromTag(parent, row.targetTag);
        if (target && target != balloon) {
            const QRect r(target->mapTo(parent, QPoint(0, 0)), target->size());
            qreal freeWidth = 0;
            if (auto* field = qobject_cast<QLabel*>(target); field && !field->text().isEmpty())
                freeWidth = r.width() - textWidth(field->font(), field->text());
            const BalloonPlace place = navigationBalloonPlace(row, balloon->size(), balloon->insetFrame().height(), r,
                                                              freeWidth, parent->size());
            balloon->move(place.origin);
            balloon->setRectEdge(place.rectEdge);
            balloon->setValueFromCorner(place.valueFromCorner);
        }
        balloon->show();
        balloon->raise();
        mBalloons << balloon;
    }

    shield->setClickActionBlock([this] { hideVynNavigation(); });
    // Off the main screen a resize keeps the navigation, as the frame-change layout does.
    new ShieldFrameWatcher(shield, [this, shield] { viewFrameDidChange(shield); });
    return true;
}

void AppMainCntlr::hideVynNavigationBalloons()
{
    for (const QPointer<QWidget>& balloon : mBalloons)
        delete balloon.data();
    mBalloons.clear();
}

void AppMainCntlr::hideVynNavigation()
{
    hideVynNavigationBalloons();
    // The tool-tip blockers go with the shield, which gives the browsers their tips back.
    hideDarkShield();
}
