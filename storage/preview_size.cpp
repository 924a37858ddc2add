/*
 * Gives a photo message its preview size, leaving it unchanged when a check fails.
 */
#include "storage/preview_size.h"

#include "core/files.h"
#include "platform/image.h"

void readPreviewSize(Msg& msg) {
    if (msg.kind != MsgKind::Photo || msg.thumbW > 0 || msg.filePath.empty()) return;
    if (fileSizeOf(msg.filePath) > kMaxPhotoFileBytes) return;
    QSize size = imageFileSize(msg.filePath);
    // Multiplied in 64 bits: 65536 x 65536 would overflow an int.
    if (!size.isValid() || int64_t{size.width()} * size.height() > kMaxPhotoPixels) return;
    size = fitWithin(size, kPreviewSide);
    msg.thumbW = size.width();
    msg.thumbH = size.height();
}
