/*
 * Runs a text search over the current conversation and drives the chat view's highlights from it.
 * Typing, the arrow buttons and Enter all end in rerun(), which refills hits_ from g_msgs;
 * showCurrent() then updates the counter, g_chatFind and the chat's position. hits_ and
 * g_chatFind.current borrow pointers to stored messages, so step() searches afresh before it
 * moves.
 */
#include "ui/search_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "core/registries.h"
#include "ui/buttons.h"
#include "ui/chat_view.h"
#include "ui/framed_edit.h"
#include "ui/message_edit.h"
#include "ui/theme.h"

ChatFindState g_chatFind;

namespace {
constexpr int kEditMaxLength = 100;
}  // namespace

SearchBar::SearchBar(QWidget* parent) : QWidget(parent), edit_(new FramedLineEdit(this)) {
    edit_->setPlaceholderText(QStringLiteral("查找聊天记录"));
    edit_->setMaxLength(kEditMaxLength);
    edit_->setFont(g_font);
    edit_->setGeometry(sc(8), sc(6), sc(190), sc(30));
    edit_->installEventFilter(this);
    count_ = new QLabel(this);
    count_->setFont(g_fontSmall);
    count_->setAlignment(Qt::AlignCenter);
    count_->setGeometry(sc(202), sc(6), sc(54), sc(30));
    QPalette pal = count_->palette();
    pal.setColor(QPalette::WindowText, colours::textTertiary);
    count_->setPalette(pal);
    struct Tool {
        const char* label;
        int x;
        std::function<void()> act;
    };
    const Tool tools[] = {
        {"↑", 258, [this] { step(-1); }},
        {"↓", 290, [this] { step(+1); }},
        {"✕", 322, [this] { close(); }},
    };
    for (const Tool& t : tools) {
        ParloraButton* b = makeButton(this, ButtonStyle::Plain, QString::fromUtf8(t.label));
        b->setGeometry(sc(t.x), sc(6), sc(30), sc(30));
        // connect() copies the functor, so the local table may go away when the constructor ends.
        connect(b, &QAbstractButton::clicked, this, t.act);
    }
    connect(edit_, &QLineEdit::textChanged, this, [this] { rerun(); });
    resize(sc(360), sc(42));
    hide();
}

void SearchBar::open() {
    show();
    raise();
    // bottom() is the last row inside the bar, hence the + 1: a bar at y 60, 42 high, over a chat
    // starting at 60 covers 101 + 1 - 60 = 42 rows. This is set before rerun(), which may call
    // reveal().
    if (g_chat) g_chat->setCoveredTop(geometry().bottom() + 1 - g_chat->geometry().top());
    edit_->setFocus();
    edit_->selectAll();
    rerun();
}

void SearchBar::close() {
    hide();
    if (g_chat) g_chat->setCoveredTop(0);
    // The text stays in the box, but with the needle cleared the next open() counts it as a new
    // search and starts at the latest match.
    g_chatFind = {};
    hits_.clear();
    current_ = -1;
    if (g_chat) g_chat->update();
    if (g_edit) g_edit->setFocus();
}

void SearchBar::rerun() {
    const std::string needle = edit_->text().toStdString();
    const bool sameSearch = conv_ == g_currentConv && g_chatFind.needle == needle;
    // Taken before hits_ is replaced. The message may be gone by now, so the pointer is only
    // compared, never read.
    const Msg* was = current_ >= 0 && current_ < hitCount() ? hits_[size_t(current_)] : nullptr;
    conv_ = g_currentConv;
    hits_ = finder_.find(g_msgs, conv_, needle);
    g_chatFind.needle = needle;
    // A new search starts at the latest match; the same one keeps its place.
    current_ = hits_.empty() ? -1 : hitCount() - 1;
    if (sameSearch)
        for (int i = 0; i < hitCount(); ++i)
            if (hits_[size_t(i)] == was) current_ = i;
    showCurrent();
}

void SearchBar::step(int direction) {
    // The store may have changed since the last keystroke (arrivals, deletions).
    rerun();
    if (hits_.empty()) return;
    // Adding the count keeps the remainder from going negative: with 3 hits, stepping -1 from 0
    // gives (0 - 1 + 3) % 3 = 2.
    current_ = (current_ + direction + hitCount()) % hitCount();
    showCurrent();
}

QString SearchBar::countText() const {
    if (g_chatFind.needle.empty()) return QString();
    // Without hits current_ is -1, which gives 0/0.
    return QStringLiteral("%1/%2").arg(current_ + 1).arg(hitCount());
}

void SearchBar::showCurrent() {
    count_->setText(countText());
    g_chatFind.current = current_ >= 0 ? hits_[size_t(current_)] : nullptr;
    if (!g_chat) return;
    if (current_ >= 0)
        g_chat->reveal(*hits_[size_t(current_)]);
    else
        g_chat->update();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edit_ && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            step(key->modifiers() & Qt::ShiftModifier ? +1 : -1);
            // Returning true keeps the key from the edit box as well.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void SearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    // The bottom sc(2) rows are left for the shadow, which is painted first so that the white body
    // covers the rest of it.
    const QRect r = rect().adjusted(0, 0, 0, -sc(2));
    fillRoundRect(p, r.translated(0, sc(2)), sc(8), QColor(0, 0, 0, 0x22));
    fillRoundRect(p, r, sc(8), colours::white);
}
