/*
 * Turns the plain alert into a skinned panel by moving its labels and buttons into one content
 * view. The constructor does the move once. Each runModal then measures the texts and buttons,
 * lets QvAlertLayout compute the frames, applies them, centres the window and runs the base
 * class's modal loop between two notifications. The mouse handlers share a drag flag and offset,
 * so that the frameless window can still be moved.
 */
#include "QvAlert.h"

#include "NotificationCenter.h"
#include "QV_Message.h"
#include "QvAlertLayout.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvFlatWindow.h"
#include "QvFlatWindowContentView.h"
#include "QvUI.h"
#include "QvWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

namespace {

constexpr int kAlertButtonStyle = 3;

// Blank text measures 0 by 0, so it takes no height of its own in the column. Otherwise the text
// wraps at widthLimit, and the 100000 leaves its height practically unbounded.
QSize measuredText(const QLabel* label, const QFont& font, int widthLimit)
{
    if (label->text().trimmed().isEmpty())
        return QSize(0, 0);
    const QFontMetrics metrics(font);
    return metrics.boundingRect(QRect(0, 0, widthLimit, 100000), Qt::TextWordWrap | Qt::AlignHCenter, label->text()).size();
}

}  // namespace

QvAlert::QvAlert(QWidget* parent)
    : VynAlert(parent)
    , mContentView(new QvFlatWindowContentView(this))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The plain alert's row and column give way to the skin's own layout.
    delete layout();
    mContentView->setStyle(QvFlatWindowContentView::AlertStyle);
    mContentView->lower();
    const QColor title = QvUI::controlTitleColor(0);
    for (QLabel* label : {iconLabel(), messageLabel(), informativeLabel()}) {
        // setParent hides a widget, which is why the loop ends with show().
        label->setParent(mContentView);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, title);
        label->setPalette(palette);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Lifts any width cap, so that layoutAlertParts can give the label its full computed
        // width.
        label->setMaximumWidth(QWIDGETSIZE_MAX);
        label->show();
    }
    messageLabel()->setFont(messageFont());
    informativeLabel()->setFont(informativeFont());
    // See-through corners need a compositor; without one the window is cut to its face.
    const bool opacity = QvWindow::isWindowOpacitySupported();
    // Decided once here; resizeEvent reads it to know whether the mask must follow the size.
    mIsShapedByMask = !opacity;
    setAttribute(Qt::WA_TranslucentBackground, opacity);
    resize(QvAlertLayout::kPanelWidth, 120);
}

QString QvAlert::iconNameForStyle(int alertStyle)
{
    switch (alertStyle) {
    case WarningAlertStyle:
    case InformationalAlertStyle: return QStringLiteral("bmp_caution.png");
    case CriticalAlertStyle: return QStringLiteral("bmp_error.png");
    default: return QString();
    }
}

QFont QvAlert::messageFont()
{
    QFont font;
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

QFont QvAlert::informativeFont()
{
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

QAbstractButton* QvAlert::makeButton(const QString& title)
{
    auto* button = new QvButton(mContentView);
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(kAlertButtonStyle);
    cell->setMinSize(QvAlertLayout::kMinButtonWidth);
    button->setCell(std::move(cell));
    button->setText(title);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void QvAlert::placeButton(QAbstractButton* button)
{
    button->setParent(mContentView);
    // A button that has just changed parent is hidden until it is shown again.
    button->show();
}

// The order matters: button widths fix the panel width, that fixes where the texts wrap, and the
// wrapped heights fix the panel height. With the standard 420 panel the texts wrap at 408.
void QvAlert::layoutAlertParts()
{
    QvAlertLayout::Input in;
    const QString iconName = iconNameForStyle(alertStyle());
    const QImage icon = iconName.isEmpty() ? QImage() : QvUI::namedImage(iconName);
    in.icon = icon.isNull() ? QSize(0, 0) : icon.size();
    const QList<QAbstractButton*> list = buttons();
    for (QAbstractButton* b : list) {
        auto* cellButton = qobject_cast<QvCellButton*>(b);
        auto* cell = cellButton ? cellButton->cellAs<QvColoredPushButtonCell>() : nullptr;
        const auto best = cell ? cell->bestSize(b->text()) : std::nullopt;
        // Rounded up so that the title is not cut: 130.2 becomes 131. A button whose cell is of
        // another kind or names no size falls back to its size hint.
        in.buttonWidths << (best ? int(std::ceil(best->width())) : b->sizeHint().width());
    }
    const int W = QvAlertLayout::panelWidth(in.buttonWidths);
    const int limit = QvAlertLayout::textWidthLimit(W);
    // Measured with the same fonts the constructor gave the labels; a different font here would
    // make the frames too small or too large.
    in.message = measuredText(messageLabel(), messageFont(), limit);
    in.informative = measuredText(informativeLabel(), informativeFont(), limit);
    const QvAlertLayout::Result r = QvAlertLayout::layout(in);

    resize(r.width, r.height);
    // While the window is hidden Qt holds back its resize event, so the content view is fitted
    // here as well.
    mContentView->setGeometry(rect());
    iconLabel()->setPixmap(icon.isNull() ? QPixmap() : QPixmap::fromImage(icon));
    iconLabel()->setGeometry(r.icon);
    iconLabel()->setVisible(!icon.isNull());
    messageLabel()->setGeometry(r.message);
    informativeLabel()->setGeometry(r.informative);
    // The layout answers one rectangle per width given, in the same order, so one index serves
    // both lists.
    for (int i = 0; i < list.size(); ++i)
        list.at(i)->setGeometry(r.buttons.at(i));
}

int QvAlert::runModal()
{
    layoutAlertParts();
    // Centred over the window it speaks for, else over the screen.
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = over && over->isVisible() ? over->frameGeometry()
        : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));

    NotificationCenter& center = NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(kQvAlertRunModalNotification);
    // Both posts carry the same name and object; observers tell start from end by the flag alone,
    // so the two must stay paired around the modal run.
    center.post(name, this, {{QString::fromLatin1(kIsStartRunmodalKey), true}});
    const int result = VynAlert::runModal();
    center.post(name, this, {{QString::fromLatin1(kIsStartRunmodalKey), false}});
    return result;
}

void QvAlert::resizeEvent(QResizeEvent* event)
{
    VynAlert::resizeEvent(event);
    mContentView->setGeometry(rect());
    // The mask is cut for one size, so it has to be made anew on each resize.
    if (mIsShapedByMask)
        setMask(QvFlatWindow::faceRegion(size()));
}

void QvAlert::mousePressEvent(QMouseEvent* event)
{
    // No title bar: the background moves the alert.
    if (event->button() == Qt::LeftButton) {
        mIsDragging = true;
        // The pointer's distance from the frame's corner stays fixed during the drag. Pressed at
        // (500, 300) with the frame at (400, 250) it is (100, 50); a pointer at (520, 310) then
        // puts the frame at (420, 260).
        mDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    VynAlert::mousePressEvent(event);
}

void QvAlert::mouseMoveEvent(QMouseEvent* event)
{
    if (mIsDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - mDragOffset);
        event->accept();
        return;
    }
    VynAlert::mouseMoveEvent(event);
}

void QvAlert::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mIsDragging = false;
    VynAlert::mouseReleaseEvent(event);
}
