/*
 * Builds the About window as a fixed-width column of tagged, still empty widgets and turns a press
 * of its button into licenceRequested(). The texts and the icon are filled in from outside, by
 * finding each widget through its tag. Key presses go first to performKeyEquivalent(), and only
 * what it declines reaches QWidget.
 */
#include "TolvaApp_AboutWindow.h"

#include "Perform.h"
#include "TolvaApp_Utility.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TolvaApp_AboutWindow::TolvaApp_AboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    // Closing this window, perhaps the only one open, must not make Qt quit the agent.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* icon = new QLabel(this);
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    TolvaApp_Utility::setViewTag(icon, IconTag);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    for (const int tag : {NameTag, VersionTag, NoticeTag}) {
        auto* text = new QLabel(this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(tag == NoticeTag);
        TolvaApp_Utility::setViewTag(text, tag);
        layout->addWidget(text);
    }

    auto* licence = new QPushButton(this);
    TolvaApp_Utility::setViewTag(licence, LicenceTag);
    connect(licence, &QPushButton::clicked, this, &TolvaApp_AboutWindow::licenceRequested);
    layout->addWidget(licence, 0, Qt::AlignHCenter);
    setFixedWidth(300);
}

TolvaApp_AboutWindow::~TolvaApp_AboutWindow()
{
    // A hide() still queued by performKeyEquivalent() must not run on a destroyed window.
    perform::cancelPrevious(this);
}

bool TolvaApp_AboutWindow::performKeyEquivalent(QKeyEvent* event)
{
    // Further modifiers do not matter: Ctrl+Shift+W is taken too.
    if (!event || event->type() != QEvent::KeyPress || event->key() != Qt::Key_W
        || !(event->modifiers() & Qt::ControlModifier))
        return false;
    perform::after(this, 0, [this] { hide(); }, perform::AllModes);
    return true;
}

void TolvaApp_AboutWindow::keyPressEvent(QKeyEvent* event)
{
    if (performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
