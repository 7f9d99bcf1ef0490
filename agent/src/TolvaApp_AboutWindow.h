// The agent's About window: the icon, name, version and notice of Vynalis and a button
// that opens its licence folder; the items carry the tags 5000 to 5004.
#pragma once

#include <QWidget>

class QKeyEvent;

class TolvaApp_AboutWindow : public QWidget {
    Q_OBJECT
public:
    enum Tag { IconTag = 5000, NameTag = 5001, VersionTag = 5002, NoticeTag = 5003, LicenceTag = 5004 };

    explicit TolvaApp_AboutWindow(QWidget* parent = nullptr);
    ~TolvaApp_AboutWindow() override;

    // Ctrl+W (the Command key's stand-in) closes the window after the key's turn of the loop.
    bool performKeyEquivalent(QKeyEvent* event);

signals:
    void licenceRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
