// Files and pictures that arrive by paste (Ctrl+V in the input box) or by a
// drop onto the chat: sent as the pickers would send them (pictures as
// photos, everything else as files) after one confirmation that shows what
// will go.
#pragma once

#include <QByteArray>
#include <QImage>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

struct OutgoingItems {
    // Local files in the order given, each with whether it goes as a photo.
    std::vector<std::pair<std::string, bool>> files;
    // A picture that exists only on the clipboard: its encoded bytes when
    // the source offered them (no decoding needed), else the image itself.
    QByteArray pictureBytes;
    QString pictureSuffix;  // "png", "jpg", ...
    QImage picture;
    bool empty() const { return files.empty() && pictureBytes.isEmpty() && picture.isNull(); }
};

// A picture by its name: the kinds the photo picker offers.
bool isPictureName(const std::string& path);
// What a paste or drop would send; empty for text (and for anything else),
// so that text pastes stay text. Local files come first, then text wins
// over a picture (a copied table often carries both).
OutgoingItems outgoingFromMime(const QMimeData* mime);
// Whether the payload carries files or a picture to send.
bool mimeHasOutgoing(const QMimeData* mime);

// Offers what the payload carries. Returns false (and does nothing) when it
// carries nothing to send. Otherwise it returns at once: a clipboard picture
// is written to a file off the window thread first; then the confirmation
// comes up from the event loop, and on Yes the items go to the current
// conversation.
bool offerToSend(const QMimeData* mime);
