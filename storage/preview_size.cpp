#include "storage/preview_size.h"

#include "platform/image.h"

void readPreviewSize(Msg& msg) {
    if (msg.kind != "photo" || msg.thumbW > 0 || msg.filePath.empty()) return;
    QSize size = imageFileSize(msg.filePath);
    if (!size.isValid()) return;
    size = fitWithin(size, kPreviewSide);
    msg.thumbW = size.width();
    msg.thumbH = size.height();
}
