// Small stateless helpers used all over the application: the user's folders, file tests,
// the save-folder test, pop-up menu items, window placement and the key-view loop.
#pragma once

#include <QIcon>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QObject;
class QWidget;

class QV_Func {
public:
    QV_Func() = delete;

    // A position in a menu, to tell the by-position forms from the by-tag ones.
    struct Index {
        int value;
    };

    // Alignment words of windowPositionAdjustment.
    enum : unsigned {
        AlignNone = 0,
        AlignLeft = 1,
        AlignTop = 2,
        AlignRight = 4,
        AlignBottom = 8,
        AlignCenter = 0xFF00,
    };

    // Standard folders; a null string when there is none.
    static QString defaultDesktopPath();
    static QString defaultDocumentFolder();
    static QString defaultPictureFolder();
    // The folder to name to the user where the name of folder, or of a folder above it,
    // cannot be used: its bytes are not text this program holds, and a folder made or
    // written under the text would be a look-alike the user never named. Null otherwise.
    static QString unusableFolderName(const QString& folder);

    // File and folder tests.
    static bool isDirectory(const QString& path);
    static bool isExistsFile(const QString& path);
    // Removes what is at the path: a plain file or a link (the link itself, never its
    // target) anywhere; a folder with its contents only inside this user's temporary folder.
    static bool isRemoveFile(const QString& path);
    static bool isReadableWritableDirectory(const QString& path);
    // Names of the entries that are not folders; none when the path cannot be listed.
    static std::optional<QStringList> directoryFilesAtPath(const QString& path);
    // YES for a system folder (/usr, /etc, /proc, ...) or any folder inside one.
    static bool isLibraryDirectory(const QString& path);
    // Whether a folder is an acceptable destination for saved files.
    static bool isDisplaysDirectory(const QString& path);

    // Menu items. The control is a QMenu, a button with a menu (QPushButton, QToolButton),
    // or any object whose "menu" property holds a QMenu. A null title or icon and an
    // invalid object mean "not given". The tag is the "tag" property (VynUtilsMethod::setViewTag).
    static QMenu* menuOfControl(QObject* control);
    static QAction* addMenuItem(QObject* control, const QString& title, int tag, const QIcon& image = QIcon(),
                                const QVariant& representedObject = QVariant());
    static void changeMenuItem(QObject* control, const QString& title, int tag, const QIcon& image = QIcon(),
                               const QVariant& representedObject = QVariant());
    static void changeMenuItem(QObject* control, const QString& title, Index index, const QIcon& image = QIcon(),
                               const QVariant& representedObject = QVariant());
    static void setEnabledItem(bool enabled, int tag, QMenu* menu);
    static void setEnabledItem(bool enabled, Index index, QMenu* menu);
    // Replaces what the item at the position does when chosen; the binding ends with target.
    static void setAction(std::function<void(QAction*)> action, QObject* target, int index, QMenu* menu);
    // For every tag from..to, checks the item with that tag when it is itemSelect, else unchecks it.
    static void view(QWidget* view, int itemSelect, int from, int to);
    static void menu(QMenu* menu, int itemSelect, int from, int to);

    // Moves (and, when resizable, shrinks) a top-level window inside its screen's
    // available area or aligned in its parent; see alignment words above.
    static void windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment);
    // The same with the frame given: for a window the window manager has not framed yet.
    static void windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment,
                                         const QMargins& frameMargins);
    // Where that would put the window's client area were it at `geometry`, the window left
    // untouched (its least and largest sizes count).
    static QRect adjustedWindowGeometry(const QWidget* window, const QRect& geometry, const QWidget* parentWindow,
                                        unsigned alignment, const QMargins& frameMargins);

    // The placement itself, on rectangles in y-up coordinates (origin at the bottom left,
    // as the alignment rules are written). screen is the visible frame (null: no screen,
    // no last clamp), parent the rectangle to keep inside (the screen's without a parent).
    static QRectF adjustedFrame(const QRectF& frame, const QRectF& screen, const QRectF& parent, bool resizable,
                                const QSizeF& minimumSize, unsigned alignment);
    // Converts a rectangle between Qt's y-down screen coordinates and y-up ones (its own inverse).
    static QRectF flippedRect(const QRectF& rect);
    // The available area of the screen a frame is on (largest overlap), or of the nearest
    // screen when it is on none; a null rectangle when there are no screens.
    static QRect visibleFrameForFrame(const QRect& frame, const QList<QRect>& screenFrames,
                                      const QList<QRect>& availableFrames);

    // Key-view loop, by Qt's tab order.
    static int SortViewFunc(QWidget* a, QWidget* b);
    static QList<QWidget*> deepSubviewsAtView(QWidget* view);
    static void setNextKeyViewsAtWindow(QWidget* window);
    static void setNextKeyViewsAtWindow(QWidget* window, const QList<QWidget*>& targetViews);
    static void setNextKeyViewsAtWindow(QWidget* window, const QList<QWidget*>& targetViews, QWidget* replaceFrom,
                                        QWidget* replaceTo);
    static void setEnabled(bool enabled, QWidget* toAllSubViewsOfView);

    // Deferred blocks on the main thread (delay in seconds; modes from perform::Mode).
    static void performBlock(std::function<void()> block, double delay);
    static void performBlock(std::function<void()> block, double delay, unsigned modes);
    static void dispatchBlock(const std::function<void()>& block);
};
