// The skinned alert in each style, with one, two and three buttons and a long text.
#include "GalleryPage.h"

#include "QvAlert.h"

#include <QPainter>
#include <QPixmap>

namespace {

struct Sample {
    int style;
    QString caption;
    QString message;
    QString informative;
    QStringList buttons;
};

// The alert is built, laid out and grabbed without being shown, and is destroyed on return; the
// picture is what remains.
QPixmap alertPixmap(const Sample& s)
{
    QvAlert alert;
    alert.setMessageText(s.message);
    alert.setInformativeText(s.informative);
    alert.setAlertStyle(s.style);
    // Return codes count down from 1 in the order the buttons are added: Save gets 1, Cancel 0 and
    // Don't Save -1.
    int code = 1;
    for (const QString& title : s.buttons)
        alert.addButton(title, code--);
    // Comes after the texts, style and buttons, so that the layout takes in the finished content.
    alert.layoutAlertParts();
    return alert.grab();
}

}  // namespace

QWidget* makeAlertsPage()
{
    const QList<Sample> samples = {
        {VynAlert::WarningAlertStyle, QStringLiteral("warning, two buttons"),
         QStringLiteral("Do you want to cancel the scan?"), QStringLiteral("The pages scanned so far are discarded."),
         {QStringLiteral("OK"), QStringLiteral("Cancel")}},
        {VynAlert::InformationalAlertStyle, QStringLiteral("informational, one button"),
         QStringLiteral("Vynalis cannot quit while it is scanning."), QString(), {QStringLiteral("OK")}},
        {VynAlert::CriticalAlertStyle, QStringLiteral("error, long text"),
         QStringLiteral("The file could not be saved."),
         QStringLiteral("Folder: /home/user/Documents/Scans/2026/December/Invoices\nCause: No space left on device. "
                        "Free some space or choose another folder, then try again."),
         {QStringLiteral("OK")}},
        {VynAlert::WarningAlertStyle, QStringLiteral("three buttons"), QStringLiteral("Save the changes?"),
         QStringLiteral("Your changes are lost if you do not save them."),
         {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}},
    };
    QList<QPixmap> shots;
    // Top margin of 20, then 40 below each picture for its caption and the gap. The painter below
    // advances by the same amounts, so change both together: a picture 150 high is drawn at 20,
    // its caption at 174, and the next picture starts at 210.
    int height = 20;
    for (const Sample& s : samples) {
        shots << alertPixmap(s);
        height += shots.last().height() + 40;
    }
    // Both lists are captured by value, because the painting may run after this function has
    // returned and its locals are gone.
    return paintedPage(QSize(520, height), [samples, shots](QPainter& p) {
        int y = 20;
        for (int i = 0; i < shots.size(); ++i) {
            p.drawPixmap(50, y, shots.at(i));
            galleryCaption(p, QRectF(0, y + shots.at(i).height() + 4, 520, 20), samples.at(i).caption);
            y += shots.at(i).height() + 40;
        }
    });
}
