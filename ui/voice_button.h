// The hold-to-talk button: press records, release (or losing the mouse)
// stops; while recording it says "松开发送" and the overlay floats above.
#pragma once

class QAbstractButton;
class QWidget;

// Makes `button` the voice button; the overlay is centred on `window`.
void attachVoiceButton(QAbstractButton* button, QWidget* window);
// The overlay while one is shown (for tests), else null.
QWidget* recordOverlay();
