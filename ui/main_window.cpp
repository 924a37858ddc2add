#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>

#include "conversations/compose.h"
#include "conversations/selection.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "groups/events/group_search.h"
#include "media/call_control.h"
#include "media/voice.h"
#include "net/manual_peers.h"
#include "ui/about_dialog.h"
#include "ui/accessible_painted.h"
#include "ui/accessible_tab_order.h"
#include "ui/app_icon.h"
#include "ui/buttons.h"
#include "ui/chat_view.h"
#include "ui/dialogs.h"
#include "ui/forward_dialog.h"
#include "ui/framed_edit.h"
#include "ui/group_dialog.h"
#include "ui/main_header.h"
#include "ui/main_paint.h"
#include "ui/message_edit.h"
#include "ui/screen_fit.h"
#include "ui/search_bar.h"
#include "ui/theme.h"
#include "ui/tray.h"
#include "ui/ui_hooks_install.h"
#include "ui/users_panel.h"
#include "ui/users_rows.h"
#include "ui/voice_button.h"
#include "ui/window_activation.h"

MainWindow* g_main = nullptr;
bool g_exiting = false;
bool g_trayHintShown = false;
bool g_minimizeHintShown = false;

namespace {
std::function<void()> g_openSettings = [] {};
}  // namespace

void setSettingsCommand(std::function<void()> open) { g_openSettings = std::move(open); }

namespace {

struct ButtonDef {
    int id;
    const char* label;
};
// Creation order; 115 to 118 form the selection bar and start hidden.
constexpr ButtonDef kHeaderButtons[] = {
    {120, "按IP添加"},  {121, "全网段搜索"}, {122, "刷新"}, {110, "关于"},
    {111, "+ 建群"},    {112, "群管理"},     {113, "≡"},    {114, "≡"},
    {115, "已选 0 条"}, {116, "转发"},       {117, "删除"}, {118, "取消"},
};
constexpr ButtonDef kComposeButtons[] = {
    {102, "附件"},     {103, "照片"}, {123, "按住说话"}, {124, "语音通话"},
    {125, "视频通话"}, {101, "发送"}, {106, "取消全部"},
};

void styleEdit(QWidget* edit) {
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, colours::white);
    pal.setColor(QPalette::Text, colours::textPrimary);
    edit->setPalette(pal);
    edit->setFont(g_font);
}

}  // namespace

MainWindow::MainWindow() {
    setWindowTitle("Parlora");
    setWindowIcon(appIcon());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(sc(880), sc(580));
    resize(sc(1120), sc(740));
    installAccessibleFactory();
    keepInWorkArea(this);
    createChildren();
    setMainTabOrder(*this);
    // Quitting from the window itself, also on desktops without a tray menu.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, this, [] { runTrayCommand(403); });
}

void MainWindow::createChildren() {
    g_chat = new ChatView(this);
    g_userList = new UsersPanel(this);
    search_ = new FramedLineEdit(this);
    search_->setMaxLength(40);
    search_->setPlaceholderText("搜索名称 / IP / 群ID / 群名");
    styleEdit(search_);
    QObject::connect(search_, &QLineEdit::textChanged, this,
                     [this](const QString& t) { onSearchChanged(t); });
    auto add = [this](const ButtonDef& def) {
        ParloraButton* b = makeButton(this, def.id, def.label);
        buttons_[def.id] = b;
        QObject::connect(b, &QAbstractButton::clicked, this, [this, id = def.id] { command(id); });
    };
    for (const ButtonDef& def : kHeaderButtons) add(def);
    for (int id : {115, 116, 117, 118}) buttons_[id]->hide();
    for (const ButtonDef& def : kComposeButtons) add(def);
    attachVoiceButton(buttons_[123], this);
    g_edit = new MessageEdit(this);
    styleEdit(g_edit);
    searchBar_ = new SearchBar(this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { searchBar_->open(); });
}

void MainWindow::updateTitle() {
    int unread = 0;
    for (const auto& [conv, count] : g_unread) unread += std::max(0, count);
    const QString title = unread > 0 ? QStringLiteral("(%1) Parlora").arg(unread)
                                     : QStringLiteral("Parlora");
    if (windowTitle() != title) setWindowTitle(title);
    // Also seen while the window is hidden in the tray.
    showUnreadOnTray(unread);
}

void MainWindow::askAttention() {
    if (!isActiveWindow()) QApplication::alert(this);
}

ParloraButton* MainWindow::button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void MainWindow::setSelectCaption(const QString& caption) {
    if (ParloraButton* b = button(115)) b->setText(caption);
}

void MainWindow::layoutMain() {
    MainLayoutState s;
    s.width = width();
    s.height = height();
    s.conv = convKind(g_currentConv);
    s.announcement = !currentAnnouncementText().empty();
    s.quote = composerQuote().active;
    s.transfers = int(statusTexts().transfers.size());
    s.selectMode = selectionState().active;
    const bool wasAtBottom = g_chat->atBottom();
    layout_ = computeMainLayout(s);
    const MainLayout& m = layout_;

    g_chat->setGeometry(m.chat);
    g_userList->setGeometry(m.users);
    search_->setGeometry(m.search);
    const std::pair<int, QRect> placed[] = {
        {110, m.about},     {111, m.createGroup}, {114, m.chatMenu},  {124, m.call},
        {125, m.videoCall}, {112, m.groupManage}, {120, m.addIp},     {121, m.scan},
        {113, m.settings},  {122, m.refresh},     {115, m.selCount},  {116, m.selForward},
        {117, m.selDelete}, {118, m.selCancel},   {102, m.file},      {103, m.photo},
        {123, m.voice},     {101, m.send},        {106, m.cancelAll},
    };
    for (const auto& [id, r] : placed) buttons_[id]->setGeometry(r);
    g_edit->setGeometry(m.edit);

    buttons_[124]->setVisible(m.callsVisible);
    buttons_[125]->setVisible(m.callsVisible);
    buttons_[112]->setVisible(m.groupManageVisible);
    buttons_[106]->setVisible(m.cancelAllVisible);
    for (int id : {115, 116, 117, 118}) buttons_[id]->setVisible(s.selectMode);
    for (int id : {102, 103, 123, 101}) buttons_[id]->setVisible(!s.selectMode);
    // The input box hides in selection mode; when it returns, so does the caret.
    const bool editReturns = g_edit->isHidden() && !s.selectMode;
    const bool editLeaves = !g_edit->isHidden() && s.selectMode;
    g_edit->setVisible(!s.selectMode);
    if (editReturns) g_edit->setFocus();
    if (editLeaves) g_chat->setFocus();

    searchBar_->move(m.chat.right() + 1 - searchBar_->width() - sc(16), m.chat.top() + sc(8));
    if (searchBar_->isVisible()) {
        searchBar_->raise();
        if (searchBar_->conversation() != g_currentConv) searchBar_->rerun();
    }

    g_chat->layoutChat();
    if (wasAtBottom) g_chat->scrollToBottom();
    updateTitle();
    update();
    notifyPartsChanged(this);  // the header, announcement, quote and transfers
}

void MainWindow::resizeEvent(QResizeEvent*) {
    layoutMain();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    paintMain(p, size(), layout_);
}

void MainWindow::onSearchChanged(const QString& text) {
    usersPanelState().search = utf16Prefix(text.toStdString(), 63);
    rebuildShownUsers();
    searchGroups(usersPanelState().search);
    usersPanelState().scroll = 0;
    g_userList->update();
}

void MainWindow::command(int id) {
    switch (id) {
        case 101:
            sendText();
            break;
        case 102:
            sendFiles(false);
            break;
        case 103:
            sendFiles(true);
            break;
        case 106:
            g_cancelSend = true;
            break;
        case 110:
            showAboutDialog(this);
            break;
        case 111:
            openCreateGroupDialog(this);
            break;
        case 112:
            openManageGroupDialog(this);
            break;
        case 113:
            g_openSettings();
            break;
        case 114:
            runConversationMenu(button(114));
            break;
        case 116:
            showForwardDialog(this);
            break;
        case 117:
            deleteSelected();
            break;
        case 118:
            exitSelectMode();
            break;
        case 120:
            addManualIp(search_->text().toStdString());
            break;
        case 121:
            scanAllSubnets();
            break;
        case 122:
            refreshPresence();
            g_userList->refresh();
            break;
        case 124:
            startCall(false);
            break;
        case 125:
            startCall(true);
            break;
        default:
            // The voice button is connected when that feature arrives.
            break;
    }
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    const std::string announce = currentAnnouncementText();
    if (!announce.empty() && g_announceRect.contains(at)) {
        plainMessageBox(this, QMessageBox::Information, "群公告", qs(announce));
    } else if (g_profileAvatarRect.contains(at)) {
        command(113);
    } else if (composerQuote().active && layout_.quoteCancel.contains(at)) {
        clearQuote();
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (g_exiting) {
        e->accept();
        return;
    }
    e->ignore();
    if (trayIconShown()) {
        hideKeepingPlace(this);
        if (!g_trayHintShown) {
            g_trayHintShown = true;
            showSystemNotification("Parlora", "已常驻系统托盘，右键托盘图标可打开或退出");
        }
        return;
    }
    // With no tray to bring a hidden window back, it stays in the taskbar.
    minimizeKeepingState(this);
    if (!g_minimizeHintShown) {
        g_minimizeHintShown = true;
        showSystemNotification("Parlora", kMinimizedHint);
    }
}

MainWindow* createMainWindow(const SessionCalls& calls) {
    g_main = new MainWindow();
    installUiHooks(g_main);
    calls.start();
    g_userList->refresh();
    g_main->layoutMain();
    g_main->show();
    addTrayIcon();
    QObject::connect(&g_main->tick_, &QTimer::timeout, g_main, calls.tick);
    g_main->tick_.start(1000);
    g_edit->setFocus();
    prepareVoiceCapture();
    return g_main;
}
