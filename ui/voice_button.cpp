/*
 * Turns a button into a push-to-talk control. An event filter maps the left mouse button and the
 * space key to starting and stopping the recording, and keeps no recording flag itself but reads
 * the shared voice state. An observer stored in that state then updates the button text and the
 * overlay, so the display follows the recorder's reports rather than the input events.
 */
#include "ui/voice_button.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "media/voice.h"
#include "ui/record_overlay.h"

namespace {

QPointer<RecordOverlay> g_recordOverlay;

class VoiceButtonFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* button = static_cast<QAbstractButton*>(obj);
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            // Qt delivers the second press of a quick pair as a double click, so without this case
            // a second hold would not record.
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) break;
                // With the mouse grabbed, the release reaches the button even when the pointer has
                // left it.
                button->grabMouse();
                if (!voiceState().recording) startVoiceRecord();
                return true;  // the button's own press handling stays out
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) break;
                button->releaseMouse();
                stopVoiceRecord();
                return true;
            case QEvent::UngrabMouse:
                if (voiceState().recording) stopVoiceRecord();
                break;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Space) break;
                holdByKey(e->type() == QEvent::KeyPress,
                          static_cast<QKeyEvent*>(e)->isAutoRepeat());
                // Consuming the space key keeps the button from also handling it as a click.
                return true;
            case QEvent::FocusOut:
                // The release would go elsewhere.
                if (keyHeld_) holdByKey(false, false);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    // Space held on the button records as a held mouse button does; its repeats change nothing.
    void holdByKey(bool down, bool repeat) {
        // A held key can produce repeated releases as well as presses, and acting on those would
        // cut the recording up.
        if (repeat) return;
        keyHeld_ = down;
        if (!down)
            stopVoiceRecord();
        else if (!voiceState().recording)
            startVoiceRecord();
    }
    bool keyHeld_ = false;
};

}  // namespace

void attachVoiceButton(QAbstractButton* button, QWidget* window) {
    button->installEventFilter(new VoiceButtonFilter(button));
    // The observer lives in shared state and may outlast both widgets, so it holds guarded
    // pointers that turn null on destruction.
    const QPointer<QAbstractButton> b(button);
    const QPointer<QWidget> w(window);
    voiceState().observers.recording = [b, w](bool recording, const std::string&, bool automatic) {
        // At the time limit the recording ends, but the overlay stays until release.
        if (automatic) return;
        if (b) b->setText(recording ? "松开发送" : "按住说话");
        if (recording && !g_recordOverlay) {
            g_recordOverlay = new RecordOverlay(w);
            g_recordOverlay->show();
        } else if (!recording && g_recordOverlay) {
            g_recordOverlay->close();
        }
    };
}

QWidget* recordOverlay() { return g_recordOverlay; }
