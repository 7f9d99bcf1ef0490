#include "VynAlert.h"

#include "Perform.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

VynAlert::VynAlert(QWidget* parent)
    : QDialog(parent)
    , mIconLabel(new QLabel(this))
    , mMessageLabel(new QLabel(this))
    , mInformativeLabel(new QLabel(this))
    , mButtonRow(new QHBoxLayout)
{
    // No close button in the frame: an alert ends by one of its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    for (QLabel* label : {mMessageLabel, mInformativeLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMaximumWidth(420);
    }
    QFont bold = mMessageLabel->font();
    bold.setBold(true);
    mMessageLabel->setFont(bold);
    mIconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->addWidget(mMessageLabel);
    texts->addWidget(mInformativeLabel);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(mIconLabel);
    top->addLayout(texts, 1);
    mButtonRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(mButtonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setAlertStyle(WarningAlertStyle);
}

VynAlert::~VynAlert() = default;

void VynAlert::setMessageText(const QString& text)
{
    mMessageLabel->setText(text);
    setWindowTitle(text);
}

QString VynAlert::messageText() const
{
    return mMessageLabel->text();
}

void VynAlert::setInformativeText(const QString& text)
{
    mInformativeLabel->setText(text);
}

QString VynAlert::informativeText() const
{
    return mInformativeLabel->text();
}

void VynAlert::setAlertStyle(int alertStyle)
{
    mAlertStyle = alertStyle;
    QStyle::StandardPixmap icon;
    switch (alertStyle) {
    case WarningAlertStyle: icon = QStyle::SP_MessageBoxWarning; break;
    case InformationalAlertStyle: icon = QStyle::SP_MessageBoxInformation; break;
    case CriticalAlertStyle: icon = QStyle::SP_MessageBoxCritical; break;
    default: mIconLabel->clear(); mIconLabel->hide(); return;
    }
    const int size = this->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    mIconLabel->setPixmap(this->style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    mIconLabel->show();
}

QAbstractButton* VynAlert::makeButton(const QString& title)
{
    auto* button = new QPushButton(title, this);
    // Return and Escape go by the key equivalents alone, never by focus.
    button->setAutoDefault(false);
    return button;
}

void VynAlert::placeButton(QAbstractButton* button)
{
    // Each new button goes left of the ones before it.
    mButtonRow->insertWidget(1, button);
}

QAbstractButton* VynAlert::addButton(const QString& title, int returnCode)
{
    QAbstractButton* button = makeButton(title);
    placeButton(button);
    mButtons.push_back({button, returnCode, QString()});
    connect(button, &QAbstractButton::clicked, this, [this, button] { buttonClicked(button); });
    return button;
}

QList<QAbstractButton*> VynAlert::buttons() const
{
    QList<QAbstractButton*> list;
    for (const Button& b : mButtons)
        list << b.button;
    return list;
}

int VynAlert::returnCodeOfButton(const QAbstractButton* button) const
{
    const Button* b = find(button);
    return b ? b->returnCode : kNoAnswer;
}

void VynAlert::setKeyEquivalent(QAbstractButton* button, const QString& key)
{
    for (Button& b : mButtons) {
        if (b.button == button) {
            b.keyEquivalent = key;
            if (auto* push = qobject_cast<QPushButton*>(button))
                push->setDefault(key == QLatin1String("\r"));
        }
    }
}

QString VynAlert::keyEquivalent(const QAbstractButton* button) const
{
    const Button* b = find(button);
    return b ? b->keyEquivalent : QString();
}

void VynAlert::setModalForWindow(QWidget* window)
{
    QWidget* top = window ? window->window() : nullptr;
    // A new parent resets the flags: keep the alert's own.
    if (top != parentWidget())
        setParent(top, windowFlags());
    setWindowModality(top ? Qt::WindowModal : Qt::ApplicationModal);
}

void VynAlert::setOverWindow(QWidget* window)
{
    mOverWindow = window ? window->window() : nullptr;
}

int VynAlert::runModal()
{
    QPointer<VynAlert> self(this);
    mResult = kNoAnswer;
    if (QWidget* over = mOverWindow; over && over->isVisible() && !isWindowModal()) {
        // Tied to no window, the alert comes back alone after a click on a window it
        // blocks, leaving that window over the one the alert speaks for, and whatever
        // covers the alert takes the click meant for it. Placed before its window is made:
        // moved once made but not yet shown, it may stand where the toolkit does not think
        // it is. The skinned alert has sized itself, without a layout.
        if (layout())
            adjustSize();
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
        winId();
        over->winId();
        if (QWindow* handle = windowHandle())
            handle->setTransientParent(over->windowHandle());
    }
    {
        perform::ModalScope modal(isWindowModal() ? perform::Modality::Window : perform::Modality::Application, this);
        exec();
    }
    return self ? mResult : kNoAnswer;
}

void VynAlert::dismiss()
{
    mResult = kNoAnswer;
    for (const Button& b : mButtons)
        if (b.keyEquivalent == QLatin1String("\x1b"))
            mResult = b.returnCode;
    done(QDialog::Rejected);
}

void VynAlert::keyPressEvent(QKeyEvent* event)
{
    QString key;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = QStringLiteral("\r"); break;
    case Qt::Key_Escape: key = QStringLiteral("\x1b"); break;
    default: QDialog::keyPressEvent(event); return;
    }
    event->accept();
    for (const Button& b : mButtons) {
        if (b.keyEquivalent == key && b.button->isEnabled() && b.button->isVisible()) {
            b.button->click();
            return;
        }
    }
}

void VynAlert::closeEvent(QCloseEvent* event)
{
    // The window manager's close asks for no answer the user gave; keep the alert up.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

const VynAlert::Button* VynAlert::find(const QAbstractButton* button) const
{
    for (const Button& b : mButtons)
        if (b.button == button)
            return &b;
    return nullptr;
}

void VynAlert::buttonClicked(QAbstractButton* button)
{
    if (const Button* b = find(button)) {
        mResult = b->returnCode;
        done(QDialog::Accepted);
    }
}
