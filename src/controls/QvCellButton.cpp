/*
 * Joins Qt's button behaviour to a replaceable cell, which receives painting, fitting and state
 * changes together with the button itself. QAbstractButton settles a check change first and the
 * cell hears of it afterwards, so the cell reads the new state. Each path tests for a cell, since
 * a button may have none.
 */
#include "QvCellButton.h"

#include <QPainter>

#include <cmath>

QvCellButton::QvCellButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

QvCellButton::~QvCellButton() = default;

void QvCellButton::checkStateSet()
{
    QAbstractButton::checkStateSet();
    if (mCell)
        mCell->stateChanged(*this);
}

void QvCellButton::nextCheckState()
{
    QAbstractButton::nextCheckState();
    if (mCell)
        mCell->stateChanged(*this);
}

void QvCellButton::setCell(std::unique_ptr<QvButtonCell> cell)
{
    mCell = std::move(cell);
    if (mCell)
        mCell->awake(*this);
    update();
}

void QvCellButton::setBestWidth()
{
    if (!mCell)
        return;
    const std::optional<QSizeF> best = mCell->bestSize(text());
    if (!best)
        return;
    // The fit keeps the y-up origin (the bottom left) and the right edge.
    const qreal space = parentWidget() ? parentWidget()->height() : height();
    // Working y-up keeps the bottom edge by leaving y alone. At x 100 and width 80, a best width
    // of 59.2 becomes 60 and x becomes 120, so the right edge stays at 180.
    QRectF up = yUpRect(QRectF(geometry()), space);
    const qreal w = std::ceil(best->width());
    const qreal h = std::ceil(best->height());
    up = QRectF(up.x() + up.width() - w, up.y(), w, h);
    setGeometry(yUpRect(up, space).toRect());
}

QSize QvCellButton::sizeHint() const
{
    if (mCell)
        if (const std::optional<QSizeF> best = mCell->bestSize(text()))
            return QSize(int(std::ceil(best->width())), int(std::ceil(best->height())));
    return QAbstractButton::sizeHint().expandedTo(QSize(24, 24));
}

void QvCellButton::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    if (!mCell)
        return;
    QPainter painter(this);
    mCell->drawWithFrame(painter, QRectF(rect()), *this);
}
