// The application's plain alert dialog: a title, a message and up to three buttons, each
// button answering its own return code, with Return and Escape bound per button.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QAbstractButton;
class QHBoxLayout;

class VynAlert : public QDialog {
    Q_OBJECT
public:
    enum AlertStyle { WarningAlertStyle = 0, InformationalAlertStyle = 1, CriticalAlertStyle = 2 };
    // runModal's answer when the alert ended without a button (the program quit under it).
    static constexpr int kNoAnswer = -2;

    explicit VynAlert(QWidget* parent = nullptr);
    ~VynAlert() override;

    // The bold first line (the alert's title) and the plain text under it; both are shown
    // as they stand, never read as markup.
    void setMessageText(const QString& text);
    QString messageText() const;
    void setInformativeText(const QString& text);
    QString informativeText() const;

    void setAlertStyle(int alertStyle);
    int alertStyle() const { return mAlertStyle; }

    // Buttons are listed in the order added; the first stands rightmost.
    QAbstractButton* addButton(const QString& title, int returnCode);
    QList<QAbstractButton*> buttons() const;
    int returnCodeOfButton(const QAbstractButton* button) const;

    // "\r" makes the button answer Return and Enter, "\x1b" Escape; empty clears it.
    void setKeyEquivalent(QAbstractButton* button, const QString& key);
    QString keyEquivalent(const QAbstractButton* button) const;

    // Makes the alert window-modal over window, as a sheet is: only that window is
    // blocked and the main loop stays in its default mode, so the work behind it goes on.
    // Without a window (or a null one) the alert is application-modal.
    void setModalForWindow(QWidget* window);
    bool isWindowModal() const { return windowModality() == Qt::WindowModal && parentWidget(); }
    // Stands the application-modal alert over window, the window it speaks for: it opens
    // centred on it, and the window manager keeps the two together, so that when a click
    // on another window it blocks brings the alert back to the front, window comes with
    // it. A window that is not on screen when the alert runs is not used.
    void setOverWindow(QWidget* window);
    QWidget* overWindow() const { return mOverWindow; }

    // Runs the alert in a modal loop and answers the return code of the clicked button, or
    // kNoAnswer. Default-mode steps wait meanwhile, unless the alert is window-modal.
    virtual int runModal();
    // Ends the run as the Escape key would, for a program that cannot wait for the user:
    // the button that takes Escape (Cancel) answers, else kNoAnswer.
    void dismiss();

protected:
    // The skinned alert makes its own kind of button and places it in its own face; the
    // plain alert lays them out in a row.
    virtual QAbstractButton* makeButton(const QString& title);
    virtual void placeButton(QAbstractButton* button);
    QLabel* iconLabel() const { return mIconLabel; }
    QLabel* messageLabel() const { return mMessageLabel; }
    QLabel* informativeLabel() const { return mInformativeLabel; }

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Button {
        QAbstractButton* button;
        int returnCode;
        QString keyEquivalent;
    };
    const Button* find(const QAbstractButton* button) const;
    void buttonClicked(QAbstractButton* button);

    std::vector<Button> mButtons;
    QLabel* mIconLabel;
    QLabel* mMessageLabel;
    QLabel* mInformativeLabel;
    QHBoxLayout* mButtonRow;
    QPointer<QWidget> mOverWindow;
    int mAlertStyle = WarningAlertStyle;
    int mResult = kNoAnswer;
};
