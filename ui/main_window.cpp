/*
 * Creates the main window, places its children and routes its input. createMainWindow builds the
 * window, installs the hooks, starts the session and then a one-second tick. Button clicks end in
 * command, while clicks on painted parts are matched against stored rectangles in mousePressEvent.
 * When the window's state changes, layoutMain gathers it, computes the rectangles, moves and shows
 * the children and asks for a repaint, which draws from the same layout_. Closing only hides or
 * minimizes the window unless g_exiting is set.
 */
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
// Must be true before the window is closed for good; otherwise closeEvent ignores the request.
bool g_exiting = false;
// This flag and the next keep their hints to one showing per run of the program.
bool g_trayHintShown = false;
bool g_minimizeHintShown = false;

namespace {
// Starts as an empty function, so the settings button can be pressed before a command is set;
// calling an unset std::function would throw.
std::function<void()> g_openSettings = [] {};
}  // namespace

void setSettingsCommand(std::function<void()> open) { g_openSettings = std::move(open); }

namespace {

struct ButtonDef {
    MainControl id;
    const char* label;
};
// Creation order; the selection bar starts hidden.
constexpr ButtonDef kHeaderButtons[] = {
    {MainControl::AddIp, "按IP添加"},
    {MainControl::Scan, "全网段搜索"},
    {MainControl::Refresh, "刷新"},
    {MainControl::About, "关于"},
    {MainControl::CreateGroup, "+ 建群"},
    {MainControl::ManageGroup, "群管理"},
    {MainControl::Settings, "≡"},
    {MainControl::ChatMenu, "≡"},
    {MainControl::SelectCount, "已选 0 条"},
    {MainControl::SelectForward, "转发"},
    {MainControl::SelectDelete, "删除"},
    {MainControl::SelectCancel, "取消"},
};
// Hidden at creation and then switched by layoutMain, opposite to kComposeRow.
constexpr MainControl kSelectionBar[] = {MainControl::SelectCount, MainControl::SelectForward,
                                         MainControl::SelectDelete, MainControl::SelectCancel};
// What the selection bar stands in for.
constexpr MainControl kComposeRow[] = {MainControl::File, MainControl::Photo, MainControl::Voice,
                                       MainControl::Send};
constexpr ButtonDef kComposeButtons[] = {
    {MainControl::File, "附件"},          {MainControl::Photo, "照片"},
    {MainControl::Voice, "按住说话"},     {MainControl::Call, "语音通话"},
    {MainControl::VideoCall, "视频通话"}, {MainControl::Send, "发送"},
    {MainControl::CancelAll, "取消全部"},
};

// Sets the colours through the palette of this one widget, so other edits keep theirs.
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
    // Tells Qt not to clear the background first. That holds because paintMain begins by filling
    // the whole client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(sc(880), sc(580));
    // The children do not exist yet, though resizeEvent lays them out. Qt holds back the resize
    // event of a hidden widget until it is shown, so it arrives after createChildren.
    resize(sc(1120), sc(740));
    installAccessibleFactory();
    keepInWorkArea(this);
    createChildren();
    setMainTabOrder(*this);
    // Quitting from the window itself, also on desktops without a tray menu.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // Lets the shortcut work while another window of the program has the focus, such as a dialog.
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, this, [] { runTrayCommand(TrayCommand::Exit); });
}

// Fills buttons_, which layoutMain later dereferences without checks, so each id placed there
// needs an entry in one of the two button tables.
void MainWindow::createChildren() {
    g_chat = new ChatView(this);
    g_userList = new UsersPanel(this);
    search_ = new FramedLineEdit(this);
    search_->setMaxLength(40);
    search_->setPlaceholderText("搜索名称 / IP / 群ID / 群名");
    styleEdit(search_);
    QObject::connect(search_, &QLineEdit::textChanged, this,
                     [this](const QString& t) { onSearchChanged(t); });
    // The lambda copies the id because `def` is a reference that ends with this call, while clicks
    // come much later.
    auto add = [this](const ButtonDef& def) {
        ParloraButton* b = makeButton(this, buttonStyle(def.id), def.label);
        buttons_[def.id] = b;
        QObject::connect(b, &QAbstractButton::clicked, this, [this, id = def.id] { command(id); });
    };
    for (const ButtonDef& def : kHeaderButtons) add(def);
    for (MainControl id : kSelectionBar) buttons_[id]->hide();
    for (const ButtonDef& def : kComposeButtons) add(def);
    // Needs the voice button to exist, so it follows the compose button loop.
    attachVoiceButton(buttons_[MainControl::Voice], this);
    g_edit = new MessageEdit(this);
    styleEdit(g_edit);
    searchBar_ = new SearchBar(this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { searchBar_->open(); });
}

// Sums the unread counts of all conversations into the title: counts of 2 and 3 give "(5)
// Parlora", and none gives the plain name.
void MainWindow::updateTitle() {
    int unread = 0;
    // A negative count adds nothing, so it cannot cancel out another conversation's unread
    // messages.
    for (const auto& [conv, count] : g_unread) unread += std::max(0, count);
    const QString title = unread > 0 ? QStringLiteral("(%1) Parlora").arg(unread)
                                     : QStringLiteral("Parlora");
    if (windowTitle() != title) setWindowTitle(title);
    // Also seen while the window is hidden in the tray.
    showUnreadOnTray(unread);
}

// Flashes the taskbar entry only while another window is active.
void MainWindow::askAttention() {
    if (!isActiveWindow()) QApplication::alert(this);
}

// Uses find and not operator[], which would insert a null entry for an unknown id.
ParloraButton* MainWindow::button(MainControl id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void MainWindow::setSelectCaption(const QString& caption) {
    if (ParloraButton* b = button(MainControl::SelectCount)) b->setText(caption);
}

// Safe to repeat after any change of size, conversation, quote, transfers or selection mode, since
// it derives everything afresh from the current state.
void MainWindow::layoutMain() {
    MainLayoutState s;
    s.width = width();
    s.height = height();
    s.conv = convKind(g_currentConv);
    s.announcement = !currentAnnouncementText().empty();
    s.quote = composerQuote().active;
    s.transfers = int(statusTexts().transfers.size());
    s.selectMode = selectionState().active;
    // Read before the chat is resized, because the new height changes what counts as the bottom.
    // It decides below whether to scroll down again.
    const bool wasAtBottom = g_chat->atBottom();
    layout_ = computeMainLayout(s);
    const MainLayout& m = layout_;

    g_chat->setGeometry(m.chat);
    g_userList->setGeometry(m.users);
    search_->setGeometry(m.search);
    const std::pair<MainControl, QRect> placed[] = {
        {MainControl::About, m.about},
        {MainControl::CreateGroup, m.createGroup},
        {MainControl::ChatMenu, m.chatMenu},
        {MainControl::Call, m.call},
        {MainControl::VideoCall, m.videoCall},
        {MainControl::ManageGroup, m.groupManage},
        {MainControl::AddIp, m.addIp},
        {MainControl::Scan, m.scan},
        {MainControl::Settings, m.settings},
        {MainControl::Refresh, m.refresh},
        {MainControl::SelectCount, m.selCount},
        {MainControl::SelectForward, m.selForward},
        {MainControl::SelectDelete, m.selDelete},
        {MainControl::SelectCancel, m.selCancel},
        {MainControl::File, m.file},
        {MainControl::Photo, m.photo},
        {MainControl::Voice, m.voice},
        {MainControl::Send, m.send},
        {MainControl::CancelAll, m.cancelAll},
    };
    for (const auto& [id, r] : placed) buttons_[id]->setGeometry(r);
    g_edit->setGeometry(m.edit);

    buttons_[MainControl::Call]->setVisible(m.callsVisible);
    buttons_[MainControl::VideoCall]->setVisible(m.callsVisible);
    buttons_[MainControl::ManageGroup]->setVisible(m.groupManageVisible);
    buttons_[MainControl::CancelAll]->setVisible(m.cancelAllVisible);
    for (MainControl id : kSelectionBar) buttons_[id]->setVisible(s.selectMode);
    for (MainControl id : kComposeRow) buttons_[id]->setVisible(!s.selectMode);
    // The input box hides in selection mode; when it returns, so does the caret.
    const bool editReturns = g_edit->isHidden() && !s.selectMode;
    // Both transitions are worked out before setVisible changes the state they read. isHidden
    // tells whether the box itself was hidden, so it does not depend on the window being shown.
    const bool editLeaves = !g_edit->isHidden() && s.selectMode;
    g_edit->setVisible(!s.selectMode);
    if (editReturns) g_edit->setFocus();
    // Hands the focus to the chat instead of leaving it with a hidden box.
    if (editLeaves) g_chat->setFocus();

    // QRect's right() is x + width - 1, so the + 1 gives the true edge. The bar then sits sc(16)
    // in from the right and sc(8) below the top of the chat.
    searchBar_->move(m.chat.right() + 1 - searchBar_->width() - sc(16), m.chat.top() + sc(8));
    if (searchBar_->isVisible()) {
        searchBar_->raise();
        // The open bar's results belong to the conversation it last searched, so a switch runs the
        // search again.
        if (searchBar_->conversation() != g_currentConv) searchBar_->rerun();
    }

    g_chat->layoutChat();
    // Comes after layoutChat, so the bottom is that of the new layout. A reader who had scrolled
    // up is not moved.
    if (wasAtBottom) g_chat->scrollToBottom();
    updateTitle();
    // The painted header, quote bar and transfers are not widgets, so they change only with a
    // repaint.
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
    // The search field itself stops at 40 characters, so this limit of 63 matters only if that one
    // is raised.
    usersPanelState().search = utf16Prefix(text.toStdString(), 63);
    rebuildShownUsers();
    searchGroups(usersPanelState().search);
    // The filtered list may be much shorter, so the old scroll position no longer fits.
    usersPanelState().scroll = 0;
    g_userList->update();
}

// The common end of the button clicks; a click on the profile avatar comes here too, as Settings.
void MainWindow::command(MainControl id) {
    switch (id) {
        case MainControl::Send:
            sendText();
            break;
        case MainControl::File:
            sendFiles(false);
            break;
        case MainControl::Photo:
            sendFiles(true);
            break;
        case MainControl::CancelAll:
            // Only raises a flag; nothing is stopped or redrawn here.
            g_cancelSend = true;
            break;
        case MainControl::About:
            showAboutDialog(this);
            break;
        case MainControl::CreateGroup:
            openCreateGroupDialog(this);
            break;
        case MainControl::ManageGroup:
            openManageGroupDialog(this);
            break;
        case MainControl::Settings:
            g_openSettings();
            break;
        case MainControl::ChatMenu:
            runConversationMenu(button(MainControl::ChatMenu));
            break;
        case MainControl::SelectForward:
            showForwardDialog(this);
            break;
        case MainControl::SelectDelete:
            deleteSelected();
            break;
        case MainControl::SelectCancel:
            exitSelectMode();
            break;
        case MainControl::AddIp:
            // The search field doubles as the address field for this button.
            addManualIp(search_->text().toStdString());
            break;
        case MainControl::Scan:
            scanAllSubnets();
            break;
        case MainControl::Refresh:
            refreshPresence();
            g_userList->refresh();
            break;
        case MainControl::Call:
            startCall(false);
            break;
        case MainControl::VideoCall:
            startCall(true);
            break;
        default:
            // The voice button is connected when that feature arrives.
            break;
    }
}

// Handles the painted areas, which have no widget of their own. The first match wins, and other
// mouse buttons are ignored.
void MainWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    const std::string announce = currentAnnouncementText();
    // The text is fetched anew, because the stored rectangle dates from the last paint and the
    // announcement may have gone since.
    if (!announce.empty() && g_announceRect.contains(at)) {
        plainMessageBox(this, QMessageBox::Information, "群公告", qs(announce));
    } else if (g_profileAvatarRect.contains(at)) {
        command(MainControl::Settings);
    } else if (composerQuote().active && layout_.quoteCancel.contains(at)) {
        clearQuote();
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (g_exiting) {
        e->accept();
        return;
    }
    // Refused before either branch, so the window object lives on whether it is hidden or
    // minimized.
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

// Meant to run once, as it overwrites g_main. g_main is set before the hooks are installed and the
// session starts, so both can already reach the window.
MainWindow* createMainWindow(const SessionCalls& calls) {
    g_main = new MainWindow();
    installUiHooks(g_main);
    calls.start();
    g_userList->refresh();
    // Fills layout_ before the window is shown, so the first paint has real rectangles.
    g_main->layoutMain();
    g_main->show();
    addTrayIcon();
    // With g_main as the context object, Qt drops the connection when the window is destroyed. The
    // interval below is in milliseconds, so the tick runs about once a second.
    QObject::connect(&g_main->tick_, &QTimer::timeout, g_main, calls.tick);
    g_main->tick_.start(1000);
    g_edit->setFocus();
    prepareVoiceCapture();
    return g_main;
}
