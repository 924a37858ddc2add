#include "ui/paste_send.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <thread>

#include "conversations/compose.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/toast.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/theme.h"

namespace {

// Encoded forms taken as they are, most common first.
constexpr std::pair<const char*, const char*> kPictureTypes[] = {
    {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"},
    {"image/webp", "webp"}, {"image/bmp", "bmp"},
};

constexpr int kPreviewSide = 240;
constexpr int kListedNames = 8;

// A picture ready to offer: its file in the cache and a small preview.
struct PastedPicture {
    std::string path;
    QImage preview;
};

std::string pastedPicturePath(const QString& suffix) {
    // The name is what the receiver sees; the tick keeps two pastes apart.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return tempDir() + "/图片_" + stamp.toStdString() + "_" + std::to_string(tickMs() % 1000) +
           "." + suffix.toStdString();
}

// Worker thread: writes the picture and reads a preview back from the bytes,
// which decodes only as much as the preview needs.
PastedPicture writePicture(QByteArray bytes, QString suffix, QImage image) {
    PastedPicture out;
    if (bytes.isEmpty()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return out;
        suffix = QStringLiteral("png");
    }
    makeDirs(tempDir(), 0700);
    const std::string path = pastedPicturePath(suffix);
    if (!writeFileAtomic(path, std::string_view(bytes.constData(), size_t(bytes.size()))))
        return out;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(full.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
    out.preview = reader.read();
    out.path = path;
    return out;
}

QString listing(const std::vector<std::pair<std::string, bool>>& files) {
    QString text;
    int shown = 0;
    for (const auto& [path, photo] : files) {
        if (shown++ == kListedNames) {
            text += QStringLiteral("\n…");
            break;
        }
        text += QStringLiteral("\n") + (photo ? QStringLiteral("[照片] ") : QStringLiteral("[文件] ")) +
                QFileInfo(qs(path)).fileName();
    }
    return text;
}

bool confirm(const QString& text, const QImage& preview) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Parlora"), text,
                    QMessageBox::Yes | QMessageBox::No, g_main);
    box.setTextFormat(Qt::PlainText);  // file names are shown as they are
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("发送"));
    box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
    if (!preview.isNull()) box.setIconPixmap(QPixmap::fromImage(preview));
    const bool yes = box.exec() == QMessageBox::Yes;
    if (g_edit) g_edit->setFocus();
    return yes;
}

// Sends in the given order; runs of one kind go together.
void sendInOrder(const std::vector<std::pair<std::string, bool>>& files) {
    for (size_t i = 0; i < files.size();) {
        std::vector<std::string> run;
        const bool photo = files[i].second;
        for (; i < files.size() && files[i].second == photo; ++i) run.push_back(files[i].first);
        sendFilePaths(run, photo);
    }
}

void offerFiles(const std::vector<std::pair<std::string, bool>>& files) {
    const QString text = files.size() == 1
                             ? QStringLiteral("发送以下文件？") + listing(files)
                             : QStringLiteral("发送以下 %1 个文件？").arg(files.size()) + listing(files);
    if (confirm(text, QImage())) sendInOrder(files);
}

void offerPicture(const PastedPicture& picture) {
    if (picture.path.empty()) {
        showToast("图片读取失败");
        return;
    }
    if (confirm(QStringLiteral("发送这张图片？"), picture.preview))
        sendPastedPicture(picture.path);
    else
        QFile::remove(qs(picture.path));
}

// Runs on the window thread once the event loop is back (a drop must end
// before a dialog opens; a paste comes from a key press).
void later(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

bool isPictureName(const std::string& path) {
    const QString suffix = QFileInfo(qs(path)).suffix().toLower();
    for (const char* s : {"jpg", "jpeg", "png", "gif", "webp", "bmp"})
        if (suffix == QLatin1String(s)) return true;
    return false;
}

OutgoingItems outgoingFromMime(const QMimeData* mime) {
    OutgoingItems out;
    if (!mime) return out;
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile()) continue;
            const std::string path = url.toLocalFile().toStdString();
            if (!QFileInfo(qs(path)).isFile()) continue;  // folders are not sent
            out.files.emplace_back(path, isPictureName(path));
        }
        if (!out.files.empty()) return out;
    }
    if (mime->hasText() && !mime->text().trimmed().isEmpty()) return out;
    for (const auto& [type, suffix] : kPictureTypes) {
        if (!mime->hasFormat(QLatin1String(type))) continue;
        out.pictureBytes = mime->data(QLatin1String(type));
        out.pictureSuffix = QLatin1String(suffix);
        if (!out.pictureBytes.isEmpty()) return out;
    }
    if (mime->hasImage()) out.picture = qvariant_cast<QImage>(mime->imageData());
    return out;
}

bool mimeHasOutgoing(const QMimeData* mime) {
    if (!mime) return false;
    if (mime->hasUrls())
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) return true;
    if (mime->hasText() && !mime->text().trimmed().isEmpty()) return false;
    return mime->hasImage();
}

bool offerToSend(const QMimeData* mime) {
    OutgoingItems items = outgoingFromMime(mime);
    if (items.empty()) return false;
    if (!items.files.empty()) {
        later([files = std::move(items.files)] { offerFiles(files); });
        return true;
    }
    // A big picture takes a while to write and to preview: never on the window
    // thread. One per paste of the user's; abandoned at exit, when the picture
    // would be offered to a window that is gone.
    std::thread([bytes = std::move(items.pictureBytes), suffix = std::move(items.pictureSuffix),
                 image = std::move(items.picture)]() mutable {
        PastedPicture picture = writePicture(std::move(bytes), std::move(suffix), std::move(image));
        later([picture = std::move(picture)] { offerPicture(picture); });
    }).detach();
    return true;
}
