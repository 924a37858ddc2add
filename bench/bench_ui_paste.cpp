// Pasting a 20 MB picture into the input box: the longest the window thread
// goes without running its event loop (a 1 ms timer's largest gap), from the
// paste until the confirmation shows, from "发送" until the photo is stored
// (its copy made off the window thread), and from the first paint of its row
// (a placeholder) until its preview is decoded; the time of that first paint
// and of the one with the preview. Beside an idle loop's largest gap, and the
// time a decode and a copy of the same picture take on the window thread
// (what a paste or send doing them in place would stall). Offscreen, no
// network; a small driver.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "conversations/file_copy.h"
#include "core/events.h"
#include "core/files.h"
#include "core/registries.h"
#include "ui/chat_view.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/theme.h"

namespace {

// Noise does not compress: about 20 MB of PNG.
QByteArray twentyMegabytePng() {
    QImage img(2600, 2600, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] = rng->generate() | 0xFF000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG", 100);
    return png;
}

// The largest gap between ticks of a 1 ms timer while it runs.
struct GapMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    GapMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
    }
    double stopMs() {
        timer.stop();
        worst = std::max(worst, clock.nsecsElapsed() - last);
        return worst / 1e6;
    }
};

void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    openEventSink();
    initTheme(96);
    g_myCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
    g_myName.set("测试员");
    QDir().mkpath(home.path() + "/data/parlora");
    createMainWindow({});
    g_main->resize(1120, 740);
    g_main->show();

    const QByteArray png = twentyMegabytePng();
    std::printf("picture: %.1f MB of PNG\n", png.size() / 1e6);
    std::fflush(stdout);
    GapMeter meter;

    meter.start();
    QElapsedTimer idle;
    idle.start();
    spin([&] { return idle.elapsed() >= 1000; });
    const double idleGap = meter.stopMs();

    QElapsedTimer decode;
    decode.start();
    const QImage decoded = QImage::fromData(png);
    const double decodeMs = decode.nsecsElapsed() / 1e6;
    const std::string original = home.path().toStdString() + "/original.png";
    writeFileAtomic(original, std::string_view(png.constData(), size_t(png.size())));
    QElapsedTimer copy;
    copy.start();
    copyFileReplacing(original, original + ".copy");
    const double copyMs = copy.nsecsElapsed() / 1e6;

    QMimeData clip;
    clip.setData("image/png", png);
    // The confirmation runs its own loop: a timer inside it notes when it
    // came up, then answers "发送".
    double untilAsked = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        untilAsked = meter.stopMs();
        meter.start();
        QTimer::singleShot(0, box->button(QMessageBox::Yes), &QAbstractButton::click);
    });
    answer.start(2);
    meter.start();
    g_edit->insertFromMimeData(&clip);
    // Until the photo is stored (its copy among the sent ones made), then
    // the first paint of its row, which asks for the preview, and the wait
    // until the decode off the window thread has brought it.
    spin([] { return !g_msgs.empty() && g_msgs.back()->kind == MsgKind::Photo; });
    const double untilStored = meter.stopMs();
    QElapsedTimer paint;
    paint.start();
    g_chat->repaint();
    const double firstPaint = paint.nsecsElapsed() / 1e6;
    meter.start();
    spin([] { return g_msgs.back()->thumb != nullptr; });
    const double untilPreview = meter.stopMs();
    paint.start();
    g_chat->repaint();
    const double previewPaint = paint.nsecsElapsed() / 1e6;

    std::printf("%-48s %8.1f ms\n", "largest gap, idle loop (baseline)", idleGap);
    std::printf("%-48s %8.1f ms\n", "decoding it on the window thread (baseline)", decodeMs);
    std::printf("%-48s %8.1f ms\n", "copying it on the window thread (baseline)", copyMs);
    std::printf("%-48s %8.1f ms\n", "largest gap, paste until the confirmation", untilAsked);
    std::printf("%-48s %8.1f ms\n", "largest gap, send until the photo is stored", untilStored);
    std::printf("%-48s %8.1f ms\n", "first paint of its row (placeholder)", firstPaint);
    std::printf("%-48s %8.1f ms\n", "largest gap, first paint until the preview", untilPreview);
    std::printf("%-48s %8.1f ms\n", "paint of its row with the preview", previewPaint);
    std::printf("(decoded %dx%d)\n", decoded.width(), decoded.height());
    delete g_main;
    return 0;
}
