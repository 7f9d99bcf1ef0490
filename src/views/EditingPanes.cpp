#include "EditingPanes.h"

#include "Bundle.h"
#include "DrawTypeView.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvPreviewButtonCell.h"
#include "QvSegmentedControl.h"
#include "QvTextField.h"
#include "QvTriangleButtonCell.h"
#include "QvUI.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kBaseWidth = 280;
constexpr int kAreaHeaderHeight = 44;
constexpr int kPaneHeaderHeight = 36;
// Left of the base view's 2-point line.
constexpr int kBaseLine = 2;


// A pane header: its back view lies under the open button and covers the whole header.
class PaneHeaderView : public QWidget {
public:
    PaneHeaderView(const QString& name, QWidget* back, QWidget* parent)
        : QWidget(parent)
        , mBack(back)
    {
        setObjectName(name);
        back->setParent(this);
        back->lower();
    }

protected:
    void resizeEvent(QResizeEvent*) override { mBack->setGeometry(rect()); }

private:
    QWidget* mBack;
};

QLabel* makeLabel(const QString& key, int tag, QWidget* parent, int titleKind = 0)
{
    auto* label = new QLabel(VynLocalizedString(key), parent);
    if (tag > 0)
        VynUtilsMethod::setViewTag(label, tag);
    if (titleKind > 0) {
        label->setFont(ViewsLook::boldFont(1.0));
        ViewsLook::setTitleColorKind(label, titleKind);
    }
    return label;
}

// A segment as wide as its title in the segment painter's font, with room either side.
qreal segmentWidth(const QString& title)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return std::max<qreal>(80, std::ceil(QFontMetricsF(font).horizontalAdvance(title)) + 24);
}

}  // namespace

// ---- EditSlider ----------------------------------------------------------------------------------

EditSlider::EditSlider(double minimum, double maximum, QWidget* parent)
    : QvSlider(parent)
{
    setMinValue(minimum);
    setMaxValue(maximum);
}

void EditSlider::setFloatValue(double v)
{
    const QSignalBlocker quiet(this);
    setDoubleValue(v);
}

// ---- EditingPanes ----------------------------------------------------------------------------------

EditingPanes::EditingPanes(QObject* parent)
    : QObject(parent)
{
}

QvButton* EditingPanes::makePushButton(const QString& key, int tag, quint32 style, Action action, QWidget* parent)
{
    auto* button = new QvButton(parent);
    button->setText(VynLocalizedString(key));
    VynUtilsMethod::setViewTag(button, tag);
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(style);
    button->setCell(std::move(cell));
    ViewsLook::fitButton(button);
    connect(button, &QAbstractButton::clicked, this, [this, button, action] { emit editAction(action, button); });
    return button;
}

QvTextField* EditingPanes::makeField(const QString& valid, int maxLength, int tag, Action action, QWidget* parent)
{
    auto* field = new QvTextField(parent);
    field->setText(QStringLiteral("0"));
    VynUtilsMethod::setViewTag(field, tag);
    field->setValidCharsInString(valid);
    field->setValidLength(maxLength);
    field->setFrameColor(QvUI::colorWithDeviceRGB(0xACACAC));
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(14 + 9 * maxLength);
    // The value is taken a while after the last keystroke, or at once when typing ends.
    auto* typing = new QTimer(field);
    typing->setSingleShot(true);
    typing->setInterval(kTypingDelayMs);
    connect(field, &QLineEdit::textEdited, typing, qOverload<>(&QTimer::start));
    connect(typing, &QTimer::timeout, this, [this, field, action] { emit editAction(action, field); });
    connect(field, &QLineEdit::editingFinished, this, [this, field, typing, action] {
        if (!typing->isActive())
            return;
        typing->stop();
        emit editAction(action, field);
    });
    return field;
}

EditSlider* EditingPanes::makeSlider(double minimum, double maximum, double altIncrement, int tag, Action action,
                                     QWidget* parent)
{
    auto* slider = new EditSlider(minimum, maximum, parent);
    VynUtilsMethod::setViewTag(slider, tag);
    slider->setAltIncrementValue(altIncrement);
    connect(slider, &QvSlider::valueChanged, this, [this, slider, action] { emit editAction(action, slider); });
    return slider;
}

EditingPanes::Pane EditingPanes::makePane(const QString& name, const QString& openKey, int openTag, QWidget* parent)
{
    Pane pane;
    pane.shrink = new DrawTypeView(QStringLiteral("Image_%1_ShrinkView").arg(name), 10, parent);
    auto* layout = new QVBoxLayout(pane.shrink);
    // Above the painted line at the bottom.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);
    pane.headerBack = new DrawTypeView(QStringLiteral("Image_%1_Header_BackView").arg(name), 11, nullptr);
    auto* header = new PaneHeaderView(QStringLiteral("Image_%1_HeaderView").arg(name), pane.headerBack, pane.shrink);
    header->setFixedHeight(kPaneHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* open = new QvButton(header);
    open->setText(VynLocalizedString(openKey));
    VynUtilsMethod::setViewTag(open, openTag);
    open->setCheckable(true);
    open->setCell(std::make_unique<QvTriangleButtonCell>());
    open->setFixedSize(kBaseWidth - kBaseLine, kPaneHeaderHeight);
    connect(open, &QAbstractButton::clicked, this, [this, open] { emit editAction(Action::StartEnd, open); });
    headerLayout->addWidget(open);
    layout->addWidget(header);
    pane.button = open;
    pane.content = new DrawTypeView(QStringLiteral("Image_%1_ContentView").arg(name), 12, pane.shrink);
    return pane;
}

QWidget* EditingPanes::build(QWidget* parent)
{
    if (mBase)
        return mBase;
    mBase = new DrawTypeView(QStringLiteral("Scan_ImageProc_BaseView"), 8, parent);
    mBase->setFixedWidth(kBaseWidth);
    auto* layout = new QVBoxLayout(mBase);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new DrawTypeView(QStringLiteral("Scan_ImageProc_HeaderView"), 7, mBase);
    header->setFixedHeight(kAreaHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(kBaseLine + 12, 0, 8, 0);
    headerLayout->addWidget(makeLabel(QStringLiteral("Scan_ImageProc_Title_Label"), 4013, header, 3));
    layout->addWidget(header);
    auto* sub = new QWidget(mBase);
    sub->setObjectName(QStringLiteral("Scan_ImageProc_SubView"));
    auto* subLayout = new QVBoxLayout(sub);
    subLayout->setContentsMargins(kBaseLine, 0, 0, 0);
    subLayout->setSpacing(0);
    subLayout->addWidget(buildProcPane(sub));
    subLayout->addWidget(buildTransformPane(sub));
    subLayout->addWidget(buildRotatePane(sub));
    subLayout->addStretch(1);
    layout->addWidget(sub, 1);
    mBase->hide();
    updateEditImageViews(nullptr);
    return mBase;
}

QWidget* EditingPanes::buildProcPane(QWidget* parent)
{
    Pane pane = makePane(QStringLiteral("Proc"), QStringLiteral("Image_ImageProc_Open_Btn"), 4100, parent);
    auto* layout = static_cast<QVBoxLayout*>(pane.shrink->layout());
    // The mode switch and the pane's buttons, white under the header as the content is.
    pane.extra = new DrawTypeView(QString(), 11, pane.shrink);
    auto* extraLayout = new QVBoxLayout(pane.extra);
    extraLayout->setContentsMargins(9, 6, 9, 6);
    extraLayout->setSpacing(6);
    auto* mode = new QvSegmentedControl(pane.extra);
    VynUtilsMethod::setViewTag(mode, 4101);
    const QString typicalTitle = VynLocalizedString(QStringLiteral("Image_ImageProc_Typical"));
    const QString customTitle = VynLocalizedString(QStringLiteral("Image_ImageProc_Custom"));
    mode->setSegments({typicalTitle, customTitle}, {segmentWidth(typicalTitle), segmentWidth(customTitle)});
    mode->setSelectedSegment(0);
    mode->setFixedSize(mode->sizeHint());
    connect(mode, &QvSegmentedControl::segmentSelected, this, [this, mode] { emit editAction(Action::ProcMode, mode); });
    extraLayout->addWidget(mode, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makePushButton(QStringLiteral("Image_ImageProc_Revert"), 4102, 0, Action::RevertOrDoneProc, pane.extra));
    buttons->addWidget(makePushButton(QStringLiteral("Image_ImageProc_Done"), 4103, 1, Action::RevertOrDoneProc, pane.extra));
    extraLayout->addLayout(buttons);
    layout->addWidget(pane.extra);

    auto* contentLayout = new QVBoxLayout(pane.content);
    contentLayout->setContentsMargins(9, 8, 9, 8);
    auto* sub = new QWidget(pane.content);
    sub->setObjectName(QStringLiteral("Image_Proc_SubView"));
    auto* subLayout = new QVBoxLayout(sub);
    subLayout->setContentsMargins(0, 0, 0, 0);

    auto* typical = new QWidget(sub);
    typical->setObjectName(QStringLiteral("Image_Proc_TypicalView"));
    auto* grid = new QGridLayout(typical);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    for (int i = 0; i < 9; ++i) {
        auto* sample = new QvButton(typical);
        VynUtilsMethod::setViewTag(sample, 4110 + i);
        sample->setCheckable(true);
        sample->setCell(std::make_unique<QvPreviewButtonCell>());
        sample->setFixedSize(84, 84);
        connect(sample, &QAbstractButton::clicked, this, [this, sample] { emit editAction(Action::Sample, sample); });
        grid->addWidget(sample, i / 3, i % 3);
    }
    subLayout->addWidget(typical);

    auto* custom = new QWidget(sub);
    custom->setObjectName(QStringLiteral("Image_Proc_CustomView"));
    auto* customGrid = new QGridLayout(custom);
    customGrid->setContentsMargins(0, 0, 0, 0);
    customGrid->addWidget(makeLabel(QStringLiteral("Image_ImageProc_Brightness"), 4121, custom, 4), 0, 0, 1, 2);
    customGrid->addWidget(makeSlider(-100, 100, 1.0, 4123, Action::BriCont, custom), 1, 0);
    customGrid->addWidget(makeField(QStringLiteral("-1234567890"), 4, 4122, Action::BriCont, custom), 1, 1);
    customGrid->addWidget(makeLabel(QStringLiteral("Image_ImageProc_Contrast"), 4131, custom, 4), 2, 0, 1, 2);
    customGrid->addWidget(makeSlider(-100, 100, 1.0, 4133, Action::BriCont, custom), 3, 0);
    customGrid->addWidget(makeField(QStringLiteral("-1234567890"), 4, 4132, Action::BriCont, custom), 3, 1);
    auto* conversions = new QHBoxLayout;
    conversions->addStretch(1);
    conversions->addWidget(makePushButton(QStringLiteral("Image_ImageProc_Gray"), 4140, 0, Action::GrayBW, custom));
    conversions->addWidget(makePushButton(QStringLiteral("Image_ImageProc_BW"), 4141, 0, Action::GrayBW, custom));
    conversions->addStretch(1);
    customGrid->addLayout(conversions, 4, 0, 1, 2);
    // Only one of the two is inside the sub view at a time (the controller swaps them).
    custom->setParent(pane.content);
    custom->hide();
    contentLayout->addWidget(sub);
    layout->addWidget(pane.content);
    mPanes[0] = pane;
    return pane.shrink;
}

QWidget* EditingPanes::buildTransformPane(QWidget* parent)
{
    Pane pane = makePane(QStringLiteral("Transform"), QStringLiteral("Image_Transform_Open_Btn"), 4200, parent);
    auto* grid = new QGridLayout(pane.content);
    grid->setContentsMargins(9, 8, 9, 8);
    grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Straighten"), 4211, pane.content, 4), 0, 0, 1, 5);
    grid->addWidget(makeSlider(-10, 10, 0.1, 4215, Action::Straighten, pane.content), 1, 0);
    grid->addWidget(makeField(QStringLiteral("-1234567890"), 3, 4212, Action::Straighten, pane.content), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("."), pane.content), 1, 2);
    grid->addWidget(makeField(QStringLiteral("1234567890"), 1, 4214, Action::Straighten, pane.content), 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("°"), pane.content), 1, 4);
    grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Trimming"), 4221, pane.content, 4), 2, 0, 1, 5);
    const struct {
        const char* key;
        int labelTag, fieldTag, unitTag, sliderTag;
    } trims[] = {{"Image_Transform_Trimming_W", 4222, 4223, 4224, 4225}, {"Image_Transform_Trimming_H", 4226, 4227, 4228, 4229}};
    int row = 3;
    for (const auto& t : trims) {
        grid->addWidget(makeLabel(QString::fromLatin1(t.key), t.labelTag, pane.content), row, 0, 1, 5);
        EditSlider* slider = makeSlider(0, 100, 1.0, t.sliderTag, Action::Trimming, pane.content);
        slider->setFloatValue(100);
        grid->addWidget(slider, row + 1, 0);
        QvTextField* field = makeField(QStringLiteral("1234567890"), 3, t.fieldTag, Action::Trimming, pane.content);
        field->setText(QStringLiteral("100"));
        grid->addWidget(field, row + 1, 1, 1, 3);
        grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Trimming_Unit"), t.unitTag, pane.content), row + 1, 4);
        row += 2;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makePushButton(QStringLiteral("Image_Transform_Revert"), 4230, 0, Action::RevertOrDoneTransform, pane.content));
    buttons->addWidget(makePushButton(QStringLiteral("Image_Transform_Done"), 4231, 1, Action::RevertOrDoneTransform, pane.content));
    grid->addLayout(buttons, row, 0, 1, 5);
    pane.shrink->layout()->addWidget(pane.content);
    mPanes[1] = pane;
    return pane.shrink;
}

QWidget* EditingPanes::buildRotatePane(QWidget* parent)
{
    Pane pane = makePane(QStringLiteral("Rotate"), QStringLiteral("Image_Rotate_Open_Btn"), 4300, parent);
    auto* row = new QHBoxLayout(pane.content);
    row->setContentsMargins(9, 8, 9, 8);
    row->addStretch(1);
    row->addWidget(makePushButton(QStringLiteral("Image_Rotate_Left"), 4310, 0, Action::Rotate, pane.content));
    row->addWidget(makePushButton(QStringLiteral("Image_Rotate_Right"), 4311, 0, Action::Rotate, pane.content));
    row->addStretch(1);
    pane.shrink->layout()->addWidget(pane.content);
    mPanes[2] = pane;
    return pane.shrink;
}

void EditingPanes::updateEditImageViews(QObject* button)
{
    const auto* chosen = qobject_cast<QAbstractButton*>(button);
    const bool isOpen = chosen && chosen->isChecked();
    for (Pane& pane : mPanes) {
        if (!pane.button)
            continue;
        const bool open = isOpen && pane.button == chosen;
        if (!open && pane.button->isChecked()) {
            const QSignalBlocker quiet(pane.button);
            pane.button->setChecked(false);
        }
        pane.content->setVisible(open);
        pane.headerBack->setVisible(open);
        if (pane.extra)
            pane.extra->setVisible(open);
    }
}

double EditingPanes::floatValueOf(const QObject* control)
{
    if (const auto* slider = qobject_cast<const EditSlider*>(control))
        return slider->floatValue();
    if (const auto* field = qobject_cast<const QLineEdit*>(control)) {
        bool ok = false;
        const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
        return ok && std::isfinite(v) ? v : 0.0;
    }
    return 0.0;
}

int EditingPanes::intValueOf(const QObject* control)
{
    const double v = floatValueOf(control);
    return v >= 2147483647.0 ? 2147483647 : (v <= -2147483648.0 ? -2147483647 - 1 : int(v));
}

bool EditingPanes::isNegativeZero(const QObject* control)
{
    const auto* field = qobject_cast<const QLineEdit*>(control);
    if (!field)
        return false;
    const QString text = field->text().trimmed();
    return text.startsWith(QLatin1Char('-')) && floatValueOf(field) == 0.0;
}

void EditingPanes::setFloatValue(QObject* control, double value)
{
    if (auto* slider = qobject_cast<EditSlider*>(control))
        slider->setFloatValue(value);
    else if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(QString::number(value));
}

void EditingPanes::setStringValue(QObject* control, const QString& text)
{
    if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(text);
}

QImage EditingPanes::sampleImageOf(const QObject* control)
{
    const auto* button = qobject_cast<const QvCellButton*>(control);
    const auto* cell = button ? button->cellAs<QvPreviewButtonCell>() : nullptr;
    return cell ? cell->image() : QImage();
}

void EditingPanes::setSampleImage(QObject* control, const QImage& image)
{
    auto* button = qobject_cast<QvCellButton*>(control);
    if (auto* cell = button ? button->cellAs<QvPreviewButtonCell>() : nullptr) {
        cell->setImage(image);
        button->update();
    }
}
