#include "EditingPanes.h"

#include "Bundle.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* makeLabel(const QString& key, int tag, QWidget* parent, bool isSection = false)
{
    auto* label = new QLabel(VynLocalizedString(key), parent);
    if (tag > 0)
        VynUtilsMethod::setViewTag(label, tag);
    if (isSection)
        label->setFont(ViewsLook::boldFont(1.0));
    return label;
}

}  // namespace

// ---- EditSlider ----------------------------------------------------------------------------------

EditSlider::EditSlider(double minimum, double maximum, double factor, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , mFactor(factor)
{
    setRange(int(std::lround(minimum * factor)), int(std::lround(maximum * factor)));
    setSingleStep(int(std::lround(factor)));
    setPageStep(int(std::lround(factor * 10)));
}

void EditSlider::setFloatValue(double v)
{
    const QSignalBlocker quiet(this);
    setValue(int(std::lround(v * mFactor)));
}

void EditSlider::keyPressEvent(QKeyEvent* event)
{
    if (mAltIncrement > 0 && (event->modifiers() & Qt::AltModifier)
        && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const int step = std::max(1, int(std::lround(mAltIncrement * mFactor)));
        setValue(value() + (event->key() == Qt::Key_Right ? step : -step));
        return;
    }
    QSlider::keyPressEvent(event);
}

// ---- SegmentedControl ------------------------------------------------------------------------------

SegmentedControl::SegmentedControl(const QString& first, const QString& second, QWidget* parent)
    : QWidget(parent)
    , mGroup(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    int id = 0;
    for (const QString& text : {first, second}) {
        auto* segment = new QPushButton(text, this);
        segment->setMinimumWidth(segment->fontMetrics().horizontalAdvance(text) + 18);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        mGroup->addButton(segment, id++);
        layout->addWidget(segment);
    }
    mGroup->setExclusive(true);
    mGroup->button(0)->setChecked(true);
    connect(mGroup, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
}

int SegmentedControl::selectedSegment() const
{
    return mGroup->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    if (QAbstractButton* b = mGroup->button(segment))
        b->setChecked(true);
}

// ---- EditingPanes ----------------------------------------------------------------------------------

EditingPanes::EditingPanes(QObject* parent)
    : QObject(parent)
{
}

QAbstractButton* EditingPanes::makeButton(const QString& key, int tag, Action action, bool checkable, QWidget* parent)
{
    auto* button = new QPushButton(VynLocalizedString(key), parent);
    VynUtilsMethod::setViewTag(button, tag);
    button->setCheckable(checkable);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, button, action] { emit editAction(action, button); });
    return button;
}

QLineEdit* EditingPanes::makeField(const QString& valid, int maxLength, int tag, Action action, QWidget* parent)
{
    auto* field = new QLineEdit(QStringLiteral("0"), parent);
    VynUtilsMethod::setViewTag(field, tag);
    field->setMaxLength(maxLength);
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[%1]*").arg(QRegularExpression::escape(valid))), field));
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

EditSlider* EditingPanes::makeSlider(double minimum, double maximum, double factor, double altIncrement, int tag,
                                     Action action, QWidget* parent)
{
    auto* slider = new EditSlider(minimum, maximum, factor, parent);
    VynUtilsMethod::setViewTag(slider, tag);
    slider->setAltIncrement(altIncrement);
    connect(slider, &QSlider::valueChanged, this, [this, slider, action] { emit editAction(action, slider); });
    return slider;
}

QWidget* EditingPanes::build(QWidget* parent)
{
    if (mBase)
        return mBase;
    mBase = new QWidget(parent);
    mBase->setObjectName(QStringLiteral("Scan_ImageProc_BaseView"));
    mBase->setFixedWidth(280);
    auto* layout = new QVBoxLayout(mBase);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = makeLabel(QStringLiteral("Scan_ImageProc_Title_Label"), 4013, mBase, true);
    layout->addWidget(title);
    layout->addWidget(buildProcPane(mBase));
    layout->addWidget(buildTransformPane(mBase));
    layout->addWidget(buildRotatePane(mBase));
    layout->addStretch(1);
    mBase->hide();
    updateEditImageViews(nullptr);
    return mBase;
}

QWidget* EditingPanes::buildProcPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shrink = new QWidget(pane);
    shrink->setObjectName(QStringLiteral("Image_Proc_ShrinkView"));
    auto* shrinkLayout = new QVBoxLayout(shrink);
    shrinkLayout->setContentsMargins(0, 0, 0, 0);
    QAbstractButton* open = makeButton(QStringLiteral("Image_ImageProc_Open_Btn"), 4100, Action::StartEnd, true, shrink);
    shrinkLayout->addWidget(open);
    auto* extra = new QWidget(shrink);
    auto* extraLayout = new QVBoxLayout(extra);
    extraLayout->setContentsMargins(0, 0, 0, 0);
    auto* mode = new SegmentedControl(VynLocalizedString(QStringLiteral("Image_ImageProc_Typical")),
                                      VynLocalizedString(QStringLiteral("Image_ImageProc_Custom")), extra);
    VynUtilsMethod::setViewTag(mode, 4101);
    connect(mode, &SegmentedControl::segmentClicked, this, [this, mode] { emit editAction(Action::ProcMode, mode); });
    extraLayout->addWidget(mode, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makeButton(QStringLiteral("Image_ImageProc_Revert"), 4102, Action::RevertOrDoneProc, false, extra));
    buttons->addWidget(makeButton(QStringLiteral("Image_ImageProc_Done"), 4103, Action::RevertOrDoneProc, false, extra));
    extraLayout->addLayout(buttons);
    shrinkLayout->addWidget(extra);
    layout->addWidget(shrink);

    auto* content = new QWidget(pane);
    content->setObjectName(QStringLiteral("Image_Proc_ContentView"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* sub = new QWidget(content);
    sub->setObjectName(QStringLiteral("Image_Proc_SubView"));
    auto* subLayout = new QVBoxLayout(sub);
    subLayout->setContentsMargins(0, 0, 0, 0);

    auto* typical = new QWidget(sub);
    typical->setObjectName(QStringLiteral("Image_Proc_TypicalView"));
    auto* grid = new QGridLayout(typical);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    for (int i = 0; i < 9; ++i) {
        auto* sample = new QToolButton(typical);
        VynUtilsMethod::setViewTag(sample, 4110 + i);
        sample->setCheckable(true);
        sample->setFixedSize(84, 84);
        sample->setIconSize(QSize(78, 78));
        connect(sample, &QToolButton::clicked, this, [this, sample] { emit editAction(Action::Sample, sample); });
        grid->addWidget(sample, i / 3, i % 3);
    }
    subLayout->addWidget(typical);

    auto* custom = new QWidget(sub);
    custom->setObjectName(QStringLiteral("Image_Proc_CustomView"));
    auto* customGrid = new QGridLayout(custom);
    customGrid->setContentsMargins(0, 0, 0, 0);
    customGrid->addWidget(makeLabel(QStringLiteral("Image_ImageProc_Brightness"), 4121, custom, true), 0, 0, 1, 2);
    customGrid->addWidget(makeSlider(-100, 100, 1, 1.0, 4123, Action::BriCont, custom), 1, 0);
    customGrid->addWidget(makeField(QStringLiteral("-1234567890"), 4, 4122, Action::BriCont, custom), 1, 1);
    customGrid->addWidget(makeLabel(QStringLiteral("Image_ImageProc_Contrast"), 4131, custom, true), 2, 0, 1, 2);
    customGrid->addWidget(makeSlider(-100, 100, 1, 1.0, 4133, Action::BriCont, custom), 3, 0);
    customGrid->addWidget(makeField(QStringLiteral("-1234567890"), 4, 4132, Action::BriCont, custom), 3, 1);
    auto* conversions = new QHBoxLayout;
    conversions->addWidget(makeButton(QStringLiteral("Image_ImageProc_Gray"), 4140, Action::GrayBW, false, custom));
    conversions->addWidget(makeButton(QStringLiteral("Image_ImageProc_BW"), 4141, Action::GrayBW, false, custom));
    customGrid->addLayout(conversions, 4, 0, 1, 2);
    // Only one of the two is inside the sub view at a time (the controller swaps them).
    custom->setParent(content);
    custom->hide();
    contentLayout->addWidget(sub);
    layout->addWidget(content);
    mPanes[0] = {open, content, extra};
    return pane;
}

QWidget* EditingPanes::buildTransformPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shrink = new QWidget(pane);
    shrink->setObjectName(QStringLiteral("Image_Transform_ShrinkView"));
    auto* shrinkLayout = new QVBoxLayout(shrink);
    shrinkLayout->setContentsMargins(0, 0, 0, 0);
    QAbstractButton* open =
        makeButton(QStringLiteral("Image_Transform_Open_Btn"), 4200, Action::StartEnd, true, shrink);
    shrinkLayout->addWidget(open);
    layout->addWidget(shrink);

    auto* content = new QWidget(pane);
    content->setObjectName(QStringLiteral("Image_Transform_ContentView"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Straighten"), 4211, content, true), 0, 0, 1, 5);
    grid->addWidget(makeSlider(-10, 10, 100, 0.1, 4215, Action::Straighten, content), 1, 0);
    grid->addWidget(makeField(QStringLiteral("-1234567890"), 3, 4212, Action::Straighten, content), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("."), content), 1, 2);
    grid->addWidget(makeField(QStringLiteral("1234567890"), 1, 4214, Action::Straighten, content), 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("°"), content), 1, 4);
    grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Trimming"), 4221, content, true), 2, 0, 1, 5);
    const struct {
        const char* key;
        int labelTag, fieldTag, unitTag, sliderTag;
    } trims[] = {{"Image_Transform_Trimming_W", 4222, 4223, 4224, 4225}, {"Image_Transform_Trimming_H", 4226, 4227, 4228, 4229}};
    int row = 3;
    for (const auto& t : trims) {
        grid->addWidget(makeLabel(QString::fromLatin1(t.key), t.labelTag, content), row, 0, 1, 5);
        EditSlider* slider = makeSlider(0, 100, 1, 1.0, t.sliderTag, Action::Trimming, content);
        slider->setFloatValue(100);
        grid->addWidget(slider, row + 1, 0);
        QLineEdit* field = makeField(QStringLiteral("1234567890"), 3, t.fieldTag, Action::Trimming, content);
        field->setText(QStringLiteral("100"));
        grid->addWidget(field, row + 1, 1, 1, 3);
        grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Trimming_Unit"), t.unitTag, content), row + 1, 4);
        row += 2;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makeButton(QStringLiteral("Image_Transform_Revert"), 4230, Action::RevertOrDoneTransform, false, content));
    buttons->addWidget(makeButton(QStringLiteral("Image_Transform_Done"), 4231, Action::RevertOrDoneTransform, false, content));
    grid->addLayout(buttons, row, 0, 1, 5);
    layout->addWidget(content);
    mPanes[1] = {open, content, nullptr};
    return pane;
}

QWidget* EditingPanes::buildRotatePane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shrink = new QWidget(pane);
    shrink->setObjectName(QStringLiteral("Image_Rotate_ShrinkView"));
    auto* shrinkLayout = new QVBoxLayout(shrink);
    shrinkLayout->setContentsMargins(0, 0, 0, 0);
    QAbstractButton* open = makeButton(QStringLiteral("Image_Rotate_Open_Btn"), 4300, Action::StartEnd, true, shrink);
    shrinkLayout->addWidget(open);
    layout->addWidget(shrink);
    auto* content = new QWidget(pane);
    content->setObjectName(QStringLiteral("Image_Rotate_ContentView"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeButton(QStringLiteral("Image_Rotate_Left"), 4310, Action::Rotate, false, content));
    row->addWidget(makeButton(QStringLiteral("Image_Rotate_Right"), 4311, Action::Rotate, false, content));
    layout->addWidget(content);
    mPanes[2] = {open, content, nullptr};
    return pane;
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
