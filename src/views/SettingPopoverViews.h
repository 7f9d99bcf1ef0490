// The setting popover's sections, made in place of the main nib's views: the input,
// output, title-and-icon and options sections with their rows, the tab strip of a job and
// the footer. Every control carries its tag; the controller finds them by tag and
// connects each to its one action.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QvSegmentedControl;
class QvTitleTextFieldCell;
class QTableWidget;

class SettingPopoverViews : public QObject {
    Q_OBJECT
public:
    static constexpr int kRowWidth = 384;
    static constexpr int kRowHeight = 30;
    static constexpr int kHeaderHeight = 24;
    static constexpr int kTitleFieldMaxLength = 40;
    static constexpr int kFileNameFieldMaxLength = 64;

    explicit SettingPopoverViews(QObject* parent = nullptr);
    // Makes the sections as hidden children of parent.
    void build(QWidget* parent);

    QWidget* contentView() const { return mContent; }
    QWidget* footerView() const { return mFooter; }
    QWidget* inputView() const { return mInput; }
    QWidget* outputView() const { return mOutput; }
    QWidget* wholeView() const { return mWhole; }
    QWidget* optionView() const { return mOption; }
    QWidget* tabView() const { return mTab; }
    QvSegmentedControl* tabControl() const { return mTabControl; }
    QTableWidget* orderTable() const { return mOrderTable; }

    // The rows of a section, header first, in stacking order.
    QList<QWidget*> inputRows() const { return mInputRows; }
    QList<QWidget*> outputRows() const { return mOutputRows; }
    QWidget* wholeHeader() const { return mWholeRows.value(0); }
    QWidget* titleRow() const { return mWholeRows.value(1); }
    QWidget* iconRow() const { return mWholeRows.value(2); }
    QList<QWidget*> optionRows() const { return mOptionRows; }
    // The title strip at the top of a section's header.
    static QvTitleTextFieldCell* headerTitle(QWidget* header);

    // Every tagged control of the popover (actions go through settingAction).
    QList<QWidget*> controls() const { return mControls; }

signals:
    // A control was chosen or clicked; a text field typed into, or left.
    void settingAction(QObject* sender);
    void textTyped(QObject* sender);
    void textEnded(QObject* sender);

private:
    QWidget* makeSection(QWidget* parent);
    QWidget* makeHeader(const char* key, int tag, QWidget* section);
    QWidget* makeRow(const char* key, int labelTag, QWidget* section);
    template <class T> T* place(T* control, int tag, QWidget* row, int x, int width);
    QWidget* makeCheckBox(int tag, QWidget* row, int x, int width, const char* key = "Panel_CheckBox");
    QWidget* makeButton(const char* key, int tag, QWidget* row, int x, int width);

    QPointer<QWidget> mContent;
    QWidget* mFooter = nullptr;
    QWidget* mInput = nullptr;
    QWidget* mOutput = nullptr;
    QWidget* mWhole = nullptr;
    QWidget* mOption = nullptr;
    QWidget* mTab = nullptr;
    QvSegmentedControl* mTabControl = nullptr;
    QTableWidget* mOrderTable = nullptr;
    QList<QWidget*> mInputRows;
    QList<QWidget*> mOutputRows;
    QList<QWidget*> mWholeRows;
    QList<QWidget*> mOptionRows;
    QList<QWidget*> mControls;
};
