#pragma once
// The PNG pictures compiled into the program (the built-in skin, the icon).
// Read as what they are: left to guess a picture's format, Qt loads every
// image format plugin, and the JPEG library with them, before it decodes
// the first one, which start-up would pay for.
#include <QIcon>
#include <QImage>

namespace qv {

// A null image when the resource is missing or no PNG.
QImage Read_Png_Resource(const QString& path);
// The program's icon, for the window and the tray.
QIcon Program_Icon();

} // namespace qv
