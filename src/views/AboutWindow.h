// The About window of Vynalis: the application's icon, name, version and notice and a
// button that opens the licence folder; its items carry the tags 5000 to 5004 and are
// filled by the controller from the bundle's information.
#pragma once

#include <QWidget>

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    enum Tag { IconTag = 5000, NameTag = 5001, VersionTag = 5002, NoticeTag = 5003, LicenceTag = 5004 };
    static constexpr int kIconSize = 96;
    static constexpr int kWidth = 320;

    explicit AboutWindow(QWidget* parent = nullptr);

signals:
    void licenceRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
