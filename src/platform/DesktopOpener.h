// Showing a file or a folder with the program the desktop has for it, and knowing when
// nothing showed it: the toolkit's desktop service starts the opener detached and answers
// yes even when the opener then finds no program, so the opener's own exit status decides.
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

namespace desktopopener {

// Hands url to the desktop's opener (xdg-open, else GLib's gio), started by absolute path
// without a shell, and returns at once. When there is no opener, or it ends with a failure,
// failed runs on the main loop; not once context has gone (a null context never goes).
void openUrl(const QUrl& url, QObject* context, std::function<void()> failed);

}  // namespace desktopopener
