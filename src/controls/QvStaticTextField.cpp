/*
 * Draws its text with its own bold attributes and places itself beside a related control. An event
 * filter on the parent runs the layout when the parent is resized, and moves along when the label
 * gets another parent. The enabled state is not followed by itself: syncEnableState or
 * syncStaticTextInView has to be called after the related control changes.
 */
#include "QvStaticTextField.h"

#include "QvUI.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

QvStaticTextField::QvStaticTextField(QWidget* parent)
    : QvStaticTextField(QString(), parent)
{
}

QvStaticTextField::QvStaticTextField(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // While the QLabel constructor runs, events cannot reach this class's event(), so the first
    // parent is hooked here.
    watchParent();
}

QvStaticTextField::~QvStaticTextField()
{
    // The guarded pointer is null once the parent is gone, so a dead parent is not touched.
    if (mWatchedParent)
        mWatchedParent->removeEventFilter(this);
}

void QvStaticTextField::watchParent()
{
    if (mWatchedParent == parentWidget())
        return;
    if (mWatchedParent)
        mWatchedParent->removeEventFilter(this);
    mWatchedParent = parentWidget();
    if (mWatchedParent)
        mWatchedParent->installEventFilter(this);
}

bool QvStaticTextField::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        watchParent();
    return QLabel::event(event);
}

bool QvStaticTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWatchedParent && event->type() == QEvent::Resize)
        viewFrameDidChangeForStaticText();
    return QLabel::eventFilter(watched, event);
}

QvStaticTextField::TextAttributes QvStaticTextField::dictForAttributedString() const
{
    QFont bold = QFont();
    // Only the size comes from the label's own font; the family is the application's default.
    bold.setPointSizeF(font().pointSizeF());
    bold.setBold(true);
    QColor color = QvUI::controlTitleColor(0);
    color.setAlphaF(isEnabled() ? 1.0 : 0.3);
    return TextAttributes{alignment(), wordWrap(), bold, color};
}

void QvStaticTextField::paintEvent(QPaintEvent*)
{
    const TextAttributes attributes = dictForAttributedString();
    QPainter painter(this);
    painter.setFont(attributes.font);
    painter.setPen(attributes.color);
    const int flags = int(attributes.alignment) | (attributes.wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // QLabel's own painting is bypassed and the text is drawn literally, so rich text markup would
    // show as typed.
    painter.drawText(contentsRect(), flags, text());
}

// Measured in the bold font the label draws with, not the font it was given.
QSize QvStaticTextField::sizeHint() const
{
    const QFontMetricsF metrics(dictForAttributedString().font);
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + margins.left() + margins.right(),
                 int(std::ceil(metrics.height())) + margins.top() + margins.bottom());
}

QSize QvStaticTextField::minimumSizeHint() const
{
    return wordWrap() ? QLabel::minimumSizeHint() : sizeHint();
}

void QvStaticTextField::viewFrameDidChangeForStaticText()
{
    QWidget* superview = parentWidget();
    if (!superview)
        return;
    const int superWidth = superview->width();
    const qreal textWidth = QFontMetricsF(dictForAttributedString().font).horizontalAdvance(text());
    // In a parent 300 wide the label gets 150 - 45 = 105, or its text's width if that is larger,
    // and the control starts 5 further on, at 110.
    int labelWidth = int(std::ceil(superWidth / 2.0)) - 45;
    if (textWidth > labelWidth)
        labelWidth = int(std::ceil(textWidth));
    setGeometry(0, y(), labelWidth, height());

    auto* related = qobject_cast<QWidget*>(mRelatedObject.data());
    if (!related)
        return;
    QRect relatedFrame = related->geometry();
    relatedFrame.moveLeft(labelWidth + 5);
    if (relatedFrame.x() + relatedFrame.width() > superWidth) {
        // A 200 wide control at 110 would end at 310: over = 310 - 300 + 15 = 25, so it moves to
        // 85 and ends at 285. The label gives up the same 25, which keeps the gap of 5.
        const int over = relatedFrame.x() + relatedFrame.width() - superWidth + kStandardScrollerWidth;
        relatedFrame.moveLeft(relatedFrame.x() - over);
        setGeometry(0, y(), qMax(0, labelWidth - over), height());
    }
    related->setGeometry(relatedFrame);
}

void QvStaticTextField::syncEnableState()
{
    // Also true when the related object has been destroyed, as the guarded pointer then reads
    // null.
    if (!mRelatedObject) {
        setEnabled(true);
        return;
    }
    // Only a widget has an enabled state; anything else leaves the label disabled.
    auto* related = qobject_cast<QWidget*>(mRelatedObject.data());
    setEnabled(related && related->isEnabled());
}

void QvStaticTextField::syncStaticTextInView(QWidget* view)
{
    if (!view)
        return;
    for (QObject* child : view->children()) {
        auto* subview = qobject_cast<QWidget*>(child);
        if (!subview)
            continue;
        // Goes through the widgets below view, children first; view itself is not synced even if
        // it is such a label.
        syncStaticTextInView(subview);
        if (auto* label = qobject_cast<QvStaticTextField*>(subview))
            label->syncEnableState();
    }
}
