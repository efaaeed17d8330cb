// Pictures of the main window, drawn at run time so the program carries no
// image files of its own.
#pragma once

#include <QIcon>

namespace quillon {
QIcon AppIcon();
QIcon UserPicture();
QIcon UpdatePicture();
} // namespace quillon
