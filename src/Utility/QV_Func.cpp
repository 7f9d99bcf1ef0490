#include "QV_Func.h"

#include "LocalNames.h"
#include "SafeFileOps.h"
#include "VynUtilsMethod.h"

#include <Perform.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The found folder with links resolved when it exists, else as the lookup gave it.
QString resolvedFolder(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

QStringList systemFolders()
{
    return {QStringLiteral("/usr"),  QStringLiteral("/etc"),   QStringLiteral("/proc"),  QStringLiteral("/sys"),
            QStringLiteral("/dev"),  QStringLiteral("/run"),   QStringLiteral("/boot"),  QStringLiteral("/bin"),
            QStringLiteral("/sbin"), QStringLiteral("/lib"),   QStringLiteral("/lib32"), QStringLiteral("/lib64"),
            QStringLiteral("/libx32"), QStringLiteral("/var"), QStringLiteral("/opt"),   QStringLiteral("/snap"),
            QStringLiteral("/lost+found")};
}

// The user's own settings, data, cache and run-time folders: what the user's Library is on macOS.
QStringList userSystemFolders()
{
    const QString home = QDir::cleanPath(QDir::homePath());
    QStringList out;
    const auto add = [&](const char* var, const QString& fallback) {
        QString v = qEnvironmentVariable(var);
        if (v.isEmpty() || !QDir::isAbsolutePath(v))
            v = fallback;
        if (v.isEmpty())
            return;
        v = QDir::cleanPath(v);
        // A setting that names the home folder (or a folder above it) would refuse every
        // folder of the user; such a value is ignored here.
        if (v == QLatin1String("/") || home == v || home.startsWith(v + QLatin1Char('/')))
            return;
        out << v;
    };
    add("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    add("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    add("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    add("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    add("XDG_RUNTIME_DIR", QString());
    return out;
}

bool walkMatches(QString path, const QStringList& folders)
{
    while (!path.isEmpty() && path != QLatin1String("/")) {
        if (folders.contains(path))
            return true;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return false;
        path = slash == 0 ? QStringLiteral("/") : path.left(slash);
    }
    return false;
}

QAction* actionWithTag(QMenu* menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (VynUtilsMethod::hasViewTag(a) && VynUtilsMethod::viewTag(a) == tag)
            return a;
    }
    return nullptr;
}

void applyItem(QAction* item, const QString& title, const QIcon& image, const QVariant& representedObject)
{
    if (!item)
        return;
    if (!title.isNull())
        item->setText(VynUtilsMethod::menuItemText(title));
    if (!image.isNull())
        item->setIcon(image);
    if (representedObject.isValid())
        item->setData(representedObject);
}

bool inside(QWidget* view, QWidget* container)
{
    return view && container && (view == container || container->isAncestorOf(view));
}

}  // namespace

QString QV_Func::defaultDesktopPath()
{
    return resolvedFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString QV_Func::defaultDocumentFolder()
{
    return resolvedFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString QV_Func::defaultPictureFolder()
{
    const QString inHome = QDir::homePath() + QStringLiteral("/Pictures");
    if (QFileInfo::exists(inHome))
        return inHome;
    const QString found = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!found.isEmpty() && unusableFolderName(found).isEmpty() && (QFileInfo(found).isDir() || QDir().mkpath(found)))
        return found;
    return inHome;
}

QString QV_Func::unusableFolderName(const QString& folder)
{
    const QString unheld = localnames::unheldFolderOf(folder);
    if (!unheld.isEmpty())
        return unheld;
    // A standard folder's name read from the desktop's own list decodes the same way: what
    // is not there under that text was named in other bytes.
    if (folder.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(folder))
        return QDir::cleanPath(folder);
    return QString();
}

bool QV_Func::isDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool QV_Func::isExistsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool QV_Func::isRemoveFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return safefs::removeNonFolder(path);
    // Whole folders only inside the folder this user's copy of the application owns.
    const QString own = VynUtilsMethod::userTmpFolderPath();
    return !own.isEmpty() && safefs::removeTree(path, own);
}

bool QV_Func::isReadableWritableDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return false;
    return (st.st_mode & 0600) == 0600 && ::access(p.constData(), R_OK | W_OK) == 0;
}

std::optional<QStringList> QV_Func::directoryFilesAtPath(const QString& path)
{
    if (!isDirectory(path))
        return std::nullopt;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (dirent* e = ::readdir(dir)) {
        if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(e->d_name);
        if (!QFileInfo(path + QLatin1Char('/') + name).isDir())
            names << name;
    }
    ::closedir(dir);
    return names;
}

bool QV_Func::isLibraryDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(expandTilde(path));
    QStringList folders = systemFolders() + userSystemFolders();
    if (walkMatches(clean, folders))
        return true;
    // A link in the user's folders that leads into a system folder is that system folder.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return !canonical.isEmpty() && canonical != clean && walkMatches(canonical, folders);
}

bool QV_Func::isDisplaysDirectory(const QString& path)
{
    if (path.isEmpty() || !isDirectory(path))
        return false;
    if (isLibraryDirectory(path))
        return false;
    const QString clean = QDir::cleanPath(expandTilde(path));
    if (clean == QDir::cleanPath(QDir::tempPath()) || clean == QLatin1String("/tmp"))
        return false;
    // A link to the temporary folder (or the folder a linked temporary folder leads to) is
    // that folder.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty()
        && (canonical == QFileInfo(QDir::tempPath()).canonicalFilePath()
            || canonical == QFileInfo(QStringLiteral("/tmp")).canonicalFilePath()))
        return false;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('.')))
            return false;
    }
    return true;
}

QMenu* QV_Func::menuOfControl(QObject* control)
{
    if (!control)
        return nullptr;
    if (auto* m = qobject_cast<QMenu*>(control))
        return m;
    if (auto* b = qobject_cast<QPushButton*>(control))
        return b->menu();
    if (auto* b = qobject_cast<QToolButton*>(control))
        return b->menu();
    return qobject_cast<QMenu*>(control->property("menu").value<QObject*>());
}

QAction* QV_Func::addMenuItem(QObject* control, const QString& title, int tag, const QIcon& image,
                              const QVariant& representedObject)
{
    QMenu* m = menuOfControl(control);
    if (!m)
        return nullptr;
    QAction* item = m->addAction(VynUtilsMethod::menuItemText(title));
    VynUtilsMethod::setViewTag(item, tag);
    applyItem(item, QString(), image, representedObject);
    return item;
}

void QV_Func::changeMenuItem(QObject* control, const QString& title, int tag, const QIcon& image,
                             const QVariant& representedObject)
{
    applyItem(actionWithTag(menuOfControl(control), tag), title, image, representedObject);
}

void QV_Func::changeMenuItem(QObject* control, const QString& title, Index index, const QIcon& image,
                             const QVariant& representedObject)
{
    QMenu* m = menuOfControl(control);
    if (m)
        applyItem(m->actions().value(index.value), title, image, representedObject);
}

void QV_Func::setEnabledItem(bool enabled, int tag, QMenu* menu)
{
    if (QAction* a = actionWithTag(menu, tag))
        a->setEnabled(enabled);
}

void QV_Func::setEnabledItem(bool enabled, Index index, QMenu* menu)
{
    if (QAction* a = menu ? menu->actions().value(index.value) : nullptr)
        a->setEnabled(enabled);
}

void QV_Func::setAction(std::function<void(QAction*)> action, QObject* target, int index, QMenu* menu)
{
    QAction* item = menu ? menu->actions().value(index) : nullptr;
    if (!item)
        return;
    // The binding object carries the connection, so that setting a new action drops the old.
    static const QString kBinding = QStringLiteral("vyn_menu_action_binding");
    delete item->findChild<QObject*>(kBinding, Qt::FindDirectChildrenOnly);
    if (!action)
        return;
    auto* binding = new QObject(item);
    binding->setObjectName(kBinding);
    QObject::connect(item, &QAction::triggered, binding, [action, item] { action(item); });
    if (target)
        QObject::connect(target, &QObject::destroyed, binding, [binding] { binding->deleteLater(); });
}

void QV_Func::view(QWidget* view, int itemSelect, int from, int to)
{
    if (!view)
        return;
    for (int tag = from; tag <= to; ++tag) {
        if (auto* b = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(view, tag))) {
            b->setCheckable(true);
            b->setChecked(tag == itemSelect);
        }
    }
}

void QV_Func::menu(QMenu* menu, int itemSelect, int from, int to)
{
    if (!menu)
        return;
    for (int tag = from; tag <= to; ++tag) {
        if (QAction* a = actionWithTag(menu, tag)) {
            a->setCheckable(true);
            a->setChecked(tag == itemSelect);
        }
    }
}

// ---- Window placement ----

QRectF QV_Func::flippedRect(const QRectF& rect)
{
    // Mirror about y = 0: y-down top edge y becomes y-up bottom edge -(y + h), and back.
    return QRectF(rect.x(), -(rect.y() + rect.height()), rect.width(), rect.height());
}

QRectF QV_Func::adjustedFrame(const QRectF& frame, const QRectF& screen, const QRectF& parent, bool resizable,
                              const QSizeF& minimumSize, unsigned alignment)
{
    // y-up throughout: a rectangle's y is its bottom edge, y + height its top edge.
    qreal x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const QRectF& r = parent;
    const qreal rRight = r.x() + r.width(), rTop = r.y() + r.height();

    if (resizable) {
        if (w > r.width())
            w = std::max(r.width(), minimumSize.width());
        if (h > r.height())
            h = std::max(r.height(), minimumSize.height());
    }
    if (x + w > rRight)
        x = rRight - w;
    if (x < r.x())
        x = r.x();
    // Bottom first, then top: the top edge (the title bar) wins.
    if (y < r.y())
        y = r.y();
    if (y + h > rTop)
        y = rTop - h;

    constexpr qreal kInset = 3.0;
    if (alignment == AlignCenter) {
        x = r.x() + r.width() * 0.5 - w * 0.5;
        y = r.y() + r.height() * 0.5 - h * 0.5;
    } else {
        if (alignment & AlignTop)
            y = rTop - h - kInset;
        if (alignment & AlignBottom)
            y = r.y() + kInset;
        if (alignment & AlignLeft)
            x = r.x() + kInset;
        if (alignment & AlignRight)
            x = rRight - w - kInset;
    }

    if (!screen.isNull()) {
        const qreal sRight = screen.x() + screen.width(), sTop = screen.y() + screen.height();
        if (x < screen.x())
            x = screen.x();
        if (y < screen.y())
            y = screen.y();
        if (x + w > sRight)
            x = sRight - w;
        if (y + h > sTop)
            y = sTop - h;
    }
    return QRectF(x, y, w, h);
}

QRect QV_Func::visibleFrameForFrame(const QRect& frame, const QList<QRect>& screenFrames,
                                    const QList<QRect>& availableFrames)
{
    const int n = std::min(screenFrames.size(), availableFrames.size());
    if (n == 0)
        return QRect();
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < n; ++i) {
        const QRect common = frame.intersected(screenFrames[i]);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best >= 0)
        return availableFrames[best];
    // On no screen at all: the nearest one, so the window never ends up off every screen.
    qint64 bestDist = -1;
    for (int i = 0; i < n; ++i) {
        const QRect& s = screenFrames[i];
        const qint64 dx = std::max<qint64>({0, qint64(s.left()) - frame.right(), qint64(frame.left()) - s.right()});
        const qint64 dy = std::max<qint64>({0, qint64(s.top()) - frame.bottom(), qint64(frame.top()) - s.bottom()});
        const qint64 d = dx * dx + dy * dy;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return availableFrames[best];
}

void QV_Func::windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment)
{
    if (!window)
        return;
    const QWidget* win = window->window();
    const QRect frame = win->frameGeometry();
    const QRect geo = win->geometry();
    windowPositionAdjustment(window, parentWindow, alignment,
                             QMargins(geo.left() - frame.left(), geo.top() - frame.top(),
                                      frame.right() - geo.right(), frame.bottom() - geo.bottom()));
}

void QV_Func::windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment,
                                       const QMargins& frameMargins)
{
    if (!window)
        return;
    QWidget* win = window->window();
    const QRect out = adjustedWindowGeometry(win, win->geometry(), parentWindow, alignment, frameMargins);
    if (out.isNull())
        return;  // no screen and no parent: nothing to place the window in
    win->setGeometry(out);
    if (win->isVisible())
        win->update();
}

QRect QV_Func::adjustedWindowGeometry(const QWidget* window, const QRect& geometry, const QWidget* parentWindow,
                                      unsigned alignment, const QMargins& frameMargins)
{
    if (!window)
        return QRect();
    const QWidget* win = window->window();
    const QRect frame = geometry.marginsAdded(frameMargins);
    const int left = frameMargins.left(), top = frameMargins.top();
    const int right = frameMargins.right(), bottom = frameMargins.bottom();

    QList<QRect> screens, available;
    for (QScreen* s : QGuiApplication::screens()) {
        screens << s->geometry();
        available << s->availableGeometry();
    }
    const QRect visible = visibleFrameForFrame(frame, screens, available);
    QRect bounds = visible;
    if (parentWindow)
        bounds = parentWindow->window()->frameGeometry();
    if (bounds.isNull())
        return QRect();

    const bool resizable = win->minimumSize() != win->maximumSize();
    const QSizeF minimum(win->minimumWidth() + left + right, win->minimumHeight() + top + bottom);
    const QRectF placed = flippedRect(adjustedFrame(flippedRect(QRectF(frame)),
                                                    visible.isNull() ? QRectF() : flippedRect(QRectF(visible)),
                                                    flippedRect(QRectF(bounds)), resizable, minimum, alignment));
    const QRect out(qRound(placed.x()), qRound(placed.y()), qRound(placed.width()), qRound(placed.height()));
    return out.adjusted(left, top, -right, -bottom);
}

// ---- Key-view loop ----

int QV_Func::SortViewFunc(QWidget* a, QWidget* b)
{
    const auto frameInWindow = [](QWidget* v) {
        if (!v || !v->parentWidget() || v->isWindow())
            return QRect();
        return QRect(v->mapTo(v->window(), QPoint(0, 0)), v->size());
    };
    const QRect fa = frameInWindow(a), fb = frameInWindow(b);
    // Qt is y-down: the view nearer the top comes first, then the one further left.
    if (fa.y() != fb.y())
        return fa.y() < fb.y() ? -1 : 1;
    if (fa.x() != fb.x())
        return fa.x() < fb.x() ? -1 : 1;
    return 0;
}

QList<QWidget*> QV_Func::deepSubviewsAtView(QWidget* view)
{
    QList<QWidget*> out;
    if (!view)
        return out;
    out << view;
    QList<QWidget*> children;
    for (QObject* o : view->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow())
            children << w;
    }
    std::stable_sort(children.begin(), children.end(), [](QWidget* x, QWidget* y) { return SortViewFunc(x, y) < 0; });
    for (QWidget* c : children)
        out << deepSubviewsAtView(c);
    return out;
}

void QV_Func::setNextKeyViewsAtWindow(QWidget* window)
{
    setNextKeyViewsAtWindow(window, {}, nullptr, nullptr);
}

void QV_Func::setNextKeyViewsAtWindow(QWidget* window, const QList<QWidget*>& targetViews)
{
    setNextKeyViewsAtWindow(window, targetViews, nullptr, nullptr);
}

void QV_Func::setNextKeyViewsAtWindow(QWidget* window, const QList<QWidget*>& targetViews, QWidget* replaceFrom,
                                      QWidget* replaceTo)
{
    if (!window)
        return;
    QList<QWidget*> list = deepSubviewsAtView(window->window());
    if (list.isEmpty())
        return;
    if (!targetViews.isEmpty()
        && std::all_of(targetViews.begin(), targetViews.end(), [&](QWidget* t) { return list.contains(t); }))
        list = targetViews;
    if (replaceFrom && replaceTo) {
        const auto firstInside = [&](QWidget* container) {
            for (int i = 0; i < list.size(); ++i) {
                if (inside(list[i], container))
                    return i;
            }
            return -1;
        };
        const int from = std::max(0, firstInside(replaceFrom));
        const int to = firstInside(replaceTo);
        if (to > from)
            list.move(from, to);
    }
    // Qt's focus chain skips widgets that take no focus; link only those that do.
    QList<QWidget*> focusable;
    for (QWidget* w : list) {
        if (w && (w->focusPolicy() & Qt::TabFocus))
            focusable << w;
    }
    for (int i = 0; i + 1 < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i], focusable[i + 1]);
}

void QV_Func::setEnabled(bool enabled, QWidget* toAllSubViewsOfView)
{
    for (QWidget* w : deepSubviewsAtView(toAllSubViewsOfView))
        w->setEnabled(enabled);
}

// ---- Deferred blocks ----

void QV_Func::performBlock(std::function<void()> block, double delay)
{
    performBlock(std::move(block), delay, perform::DefaultMode);
}

void QV_Func::performBlock(std::function<void()> block, double delay, unsigned modes)
{
    if (!block)
        return;
    const int ms = delay > 0 ? int(std::lround(delay * 1000.0)) : 0;
    perform::after(nullptr, ms, [block = std::move(block)] { dispatchBlock(block); }, modes);
}

void QV_Func::dispatchBlock(const std::function<void()>& block)
{
    if (block)
        block();
}
