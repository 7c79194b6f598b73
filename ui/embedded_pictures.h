#pragma once
// The pictures compiled into the program as ready pixels: the built-in skin
// and the program's icon. A build step (tools/embed_pictures.cpp) decodes
// ui/resources/skin.png and packaging/quorvane.png into them, so a start maps
// them from the program's file, shared and read only as far as it is shown,
// instead of decoding a PNG into fresh memory.
#include <QIcon>
#include <QImage>

namespace qv {

struct Embedded_Picture {
    int width;
    int height;
    QImage::Format format; // 32 bits a pixel
    const unsigned char* bits;

    // The pixels themselves, not a copy; drawing on the image copies it first.
    QImage Image() const { return QImage(bits, width, height, width * 4, format); }
};

extern const Embedded_Picture Embedded_Skin; // RGB32
extern const Embedded_Picture Embedded_Icon; // premultiplied ARGB32

// The program's icon, for the window and the tray.
QIcon Program_Icon();

} // namespace qv
