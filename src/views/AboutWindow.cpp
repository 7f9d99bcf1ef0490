#include "AboutWindow.h"

#include "VynUtilsMethod.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("AboutWindow"));
    // Closing it is no reason to quit; the main window decides that.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* icon = new QLabel(this);
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setScaledContents(true);
    VynUtilsMethod::setViewTag(icon, IconTag);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    for (const int tag : {NameTag, VersionTag, NoticeTag}) {
        auto* text = new QLabel(this);
        text->setWordWrap(tag == NoticeTag);
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        VynUtilsMethod::setViewTag(text, tag);
        layout->addWidget(text);
    }
    layout->addSpacing(6);

    auto* licence = new QPushButton(this);
    licence->setAutoDefault(false);
    VynUtilsMethod::setViewTag(licence, LicenceTag);
    connect(licence, &QPushButton::clicked, this, &AboutWindow::licenceRequested);
    layout->addWidget(licence, 0, Qt::AlignHCenter);
    setFixedWidth(kWidth);
}

void AboutWindow::keyPressEvent(QKeyEvent* event)
{
    // A window without a menu bar of its own: Escape and Ctrl+W close it as a panel's would.
    if (event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier))) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
