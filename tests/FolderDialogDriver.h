// Plays the user in the folder dialog that the code under test opens and runs: a single
// click on a folder, a path typed (pasted) into its field, or nothing, then the accept button; a message the
// dialog raises is noted and closed, and the dialog then cancelled.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace folderdialog {

enum class Act { ClickFolder, TypePath, Nothing };

struct Driver {
    Act act = Act::Nothing;
    QString text;  // the folder's name to click, or the path to type
    bool wasShown = false;
    QString startFolder;
    QString message;  // the text of a message the dialog raised on accept

    // Arms the driver for the next folder dialog; call before the code that runs it.
    void arm()
    {
        QTimer::singleShot(0, qApp, [this] { play(); });
    }

private:
    static QFileDialog* activeDialog()
    {
        return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    }

    static QPushButton* acceptButton(QFileDialog* dialog)
    {
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!box)
            return nullptr;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                return qobject_cast<QPushButton*>(b);
        return nullptr;
    }

    void play()
    {
        QFileDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = activeDialog()) != nullptr; }, 10000))
            return;
        wasShown = true;
        startFolder = dialog->directory().absolutePath();
        if (act == Act::ClickFolder) {
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QModelIndex item;
            // The dialog lists the folder's contents as they load.
            (void)QTest::qWaitFor([&] {
                const QAbstractItemModel* model = list ? list->model() : nullptr;
                if (!model)
                    return false;
                for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                    const QModelIndex i = model->index(row, 0, list->rootIndex());
                    if (i.data().toString() == text)
                        item = i;
                }
                return item.isValid();
            }, 10000);
            if (item.isValid()) {
                list->scrollTo(item);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
            }
        } else if (act == Act::TypePath) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Pasted into the focused field: the list follows the text as it does for typing.
            dialog->activateWindow();
            (void)QTest::qWaitForWindowActive(dialog);
            if (edit) {
                edit->setFocus();
                edit->insert(text);
            }
        }
        QPushButton* ok = acceptButton(dialog);
        (void)QTest::qWaitFor([&] { return ok && ok->isEnabled(); }, 5000);
        if (!ok) {
            dialog->reject();
            return;
        }
        // A refusal's message runs its own loop: read and close it from a later turn.
        QTimer::singleShot(0, qApp, [this, dialog = QPointer<QFileDialog>(dialog)] {
            QMessageBox* box = nullptr;
            (void)QTest::qWaitFor([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box || !dialog || !dialog->isVisible();
            }, 5000);
            if (box) {
                message = box->text();
                box->accept();
                if (dialog)
                    QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
            }
        });
        QTest::mouseClick(ok, Qt::LeftButton);
    }
};

}  // namespace folderdialog
