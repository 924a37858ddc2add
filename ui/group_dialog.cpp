/*
 * Builds and runs the modal dialog that creates a group or manages the current one. The two
 * openers fill a GroupDialogModel and hand it to runModal, which blocks until the dialog closes
 * and then deletes it. The constructor builds the widgets for one mode, fills the lists and
 * enables controls from the model. A click goes through press, which copies the widgets into the
 * model, lets runDialogAction decide, and then either closes the dialog or shows the changed
 * model. Captions are painted on the page, not made as child widgets.
 */
#include "ui/group_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>

#include "core/registries.h"
#include "core/ui_hooks.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

namespace {

// Becomes null by itself when the dialog is deleted, so runModal need not reset it.
QPointer<GroupDialog> g_openDialog;

const QColor kDialogBack{247, 247, 247};
const QColor kDisabledFill{0xdc, 0xdc, 0xdc};
const QColor kDisabledText{160, 160, 160};
const QColor kLeaveText{230, 67, 64};

struct Label {
    const char* text;
    int y;
};
// Each y must leave room for a caption of height 24 above the control placed in buildCreate: 20 +
// 24 ends at 44, and the name field starts at 48.
constexpr Label kCreateLabels[] = {{"群聊名称", 20}, {"选择成员（在线用户，可多选）", 116}};
constexpr Label kManageLabels[] = {{"群聊名称", 20},
                                   {"群公告（仅群主可发布）", 160},
                                   {"群成员", 296},
                                   {"拉人入群（在线用户，可多选）", 460}};

// Takes unscaled design units. Position and size are scaled separately, so callers must not pass
// values that went through sc() already.
QRect scaled(int x, int y, int w, int h) {
    return QRect(sc(x), sc(y), sc(w), sc(h));
}

QListWidget* makeList(QWidget* parent, bool multiple) {
    auto* list = new QListWidget(parent);
    list->setFont(g_font);
    list->setFrameShape(QFrame::StyledPanel);
    list->setFrameShadow(QFrame::Sunken);
    list->setSelectionMode(multiple ? QAbstractItemView::MultiSelection
                                    : QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// Rows are added in the order of `texts`, so a row number is also an index into the vector it came
// from. Clearing first drops any selection.
void fillList(QListWidget* list, const std::vector<std::string>& texts) {
    list->clear();
    for (const std::string& t : texts) {
        auto* item = new QListWidgetItem(qs(t), list);
        item->setSizeHint(QSize(0, sc(28)));
    }
}

// Row numbers in ascending order; empty when nothing is selected.
std::vector<int> selectedRows(const QListWidget* list) {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) rows.push_back(i);
    return rows;
}

QCheckBox* makeBox(QWidget* parent, const std::string& text, bool checked) {
    auto* box = new QCheckBox(qs(text), parent);
    box->setFont(g_font);
    box->setChecked(checked);
    return box;
}

// Takes ownership of `dlg`. exec() returns only after accept() or reject(), so the delete comes
// after the dialog's last event. `owner` may be null; then no window is raised, but the input box
// is still asked to take the focus.
void runModal(GroupDialog* dlg, QWidget* owner) {
    g_openDialog = dlg;
    dlg->exec();
    delete dlg;
    if (owner) {
        owner->raise();
        owner->activateWindow();
    }
    g_ui.focusInput();
}

// Both openers ask this first, so at most one group dialog exists, whichever mode it is in. A true
// result means the caller must not open another.
bool raiseOpenDialog() {
    if (!g_openDialog) return false;
    g_openDialog->raise();
    g_openDialog->activateWindow();
    return true;
}

}  // namespace

GroupDialogButton::GroupDialogButton(QWidget* parent, int id, const QString& text)
    : QAbstractButton(parent), id_(id) {
    setText(text);
    setFont(g_font);
    setFocusPolicy(Qt::StrongFocus);
}

// The disabled look wins over the id's colours, so a disabled OK is grey and not green.
void GroupDialogButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    const bool green = id_ == kDlgOk || id_ == kDlgAdd;
    QColor fill = !isEnabled() ? kDisabledFill : green ? colours::brandGreen : colours::white;
    // darker(111) divides the brightness by 1.11, which leaves the pressed button about a tenth
    // darker than its normal fill.
    if (isDown()) fill = fill.darker(111);
    fillRoundRect(p, rect(), sc(6), fill);
    const QColor text = !isEnabled()         ? kDisabledText
                        : green              ? colours::white
                        : id_ == kDlgLeave   ? kLeaveText
                                             : colours::textSecondary;
    drawTextC(p, this->text(), rect(), g_font, text, kSingleLine | kVCenter | kHCenter);
}

// The order matters: the build step creates the lists and fills controls_, which fillLists and
// applyEnabled then use.
GroupDialog::GroupDialog(QWidget* owner, GroupDialogModel model)
    : QDialog(owner), model_(std::move(model)) {
    setFont(g_font);
    if (model_.manage)
        buildManage();
    else
        buildCreate();
    fillLists();
    applyEnabled();
    scrollWhenTooLarge(this, owner, [this](QPainter& p, QSize page) { paintPage(p, page); });
    // Publishes a raw pointer to this dialog's own model together with a way to close it. The
    // destructor has to withdraw it, or the pointer would outlive the model.
    g_groupDlg = {&model_, [this] { reject(); }};
}

// Clears the shared entry only while it still points at this model, so an entry set by another
// dialog stays.
GroupDialog::~GroupDialog() {
    if (g_groupDlg.model == &model_) g_groupDlg = {};
}

// The id is captured by value because the click arrives long after this call has returned. The
// dialog is the button's parent and deletes it.
GroupDialogButton* GroupDialog::addButton(int id, const QString& text, int x, int y, int w,
                                          int h) {
    auto* b = new GroupDialogButton(this, id, text);
    b->setGeometry(scaled(x, y, w, h));
    connect(b, &QAbstractButton::clicked, this, [this, id] { press(id); });
    controls_[id] = b;
    return b;
}

void GroupDialog::buildCreate() {
    setWindowTitle(QStringLiteral("建立群聊"));
    setFixedSize(sc(440), sc(580));
    const int w = 440 - 48;
    name_ = new QLineEdit(this);
    name_->setMaxLength(kGroupNameLimit);
    name_->setPlaceholderText(QStringLiteral("给群聊起个名字"));
    name_->setGeometry(scaled(24, 48, w, 40));
    members_ = makeList(this, true);
    members_->setGeometry(scaled(24, 144, w, 240));
    allow_ = makeBox(this, "允许其他成员拉人入群", false);
    allow_->setGeometry(scaled(24, 400, w, 28));
    public_ = makeBox(this, publicBoxText(model_), false);
    public_->setGeometry(scaled(24, 432, w, 28));
    // This assignment replaces the whole map, so it has to come before the addButton calls; after
    // them it would drop the buttons, and control() and applyEnabled would miss them.
    controls_ = {{kDlgName, name_}, {kDlgMembers, members_}, {kDlgAllow, allow_},
                 {kDlgPublic, public_}};
    addButton(kDlgOk, QStringLiteral("创建群聊"), 440 - 212, 580 - 64, 104, 42);
    addButton(kDlgCancel, QStringLiteral("取消"), 440 - 96, 580 - 64, 80, 42);
    name_->setFocus();
}

void GroupDialog::buildManage() {
    setWindowTitle(QStringLiteral("群管理"));
    setFixedSize(sc(520), sc(760));
    const int w = 520 - 48;
    name_ = new QLineEdit(this);
    name_->setMaxLength(kGroupNameLimit);
    name_->setText(qs(model_.name));
    name_->setGeometry(scaled(24, 48, w, 40));
    allow_ = makeBox(this, "允许其他成员拉人入群", model_.allow);
    allow_->setGeometry(scaled(24, 100, w, 28));
    public_ = makeBox(this, publicBoxText(model_), model_.isPublic);
    public_->setGeometry(scaled(24, 128, w, 28));
    announce_ = new QPlainTextEdit(this);
    announce_->setFont(g_font);
    announce_->setPlainText(qs(model_.announce));
    // Below the public box's label, which reaches down to 156.
    announce_->setGeometry(scaled(24, 188, w, 56));
    announce_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(announce_, &QPlainTextEdit::textChanged, this, [this] {
        // The announcement's limit, enforced as the text changes.
        const QString text = announce_->toPlainText();
        // setPlainText below fires textChanged again. The nested call finds the text exactly at
        // the limit and returns here, which ends the recursion. The size counts UTF-16 units, not
        // visible characters.
        if (text.size() <= kAnnounceLimit) return;
        announce_->setPlainText(text.left(kAnnounceLimit));
        announce_->moveCursor(QTextCursor::End);
    });
    members_ = makeList(this, false);
    members_->setGeometry(scaled(24, 324, w, 120));
    invite_ = makeList(this, true);
    invite_->setGeometry(scaled(24, 488, w, 100));
    // As in buildCreate, set before addButton adds the buttons to the same map.
    controls_ = {{kDlgName, name_},       {kDlgAllow, allow_},     {kDlgPublic, public_},
                 {kDlgAnnounce, announce_}, {kDlgMembers, members_}, {kDlgInvite, invite_}};
    addButton(kDlgPublish, QStringLiteral("发布公告"), 390, 252, 106, 34);
    addButton(kDlgAdd, QStringLiteral("拉入选中"), 24, 604, 110, 38);
    addButton(kDlgKick, QStringLiteral("踢出选中"), 146, 604, 110, 38);
    addButton(kDlgOk, QStringLiteral("保存修改"), 268, 604, 110, 38);
    addButton(kDlgLeave, qs(leaveButtonText(model_)), 24, 654, 110, 38);
    addButton(kDlgTransfer, QStringLiteral("转让群主"), 146, 654, 110, 38);
    addButton(kDlgCancel, QStringLiteral("关闭"), 520 - 104, 654, 80, 38);
}

QWidget* GroupDialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// When creating, members_ lists the online peers to choose from and invite_ is null. When
// managing, members_ holds the group's members and invite_ the people who can be added.
void GroupDialog::fillLists() {
    if (!model_.manage) {
        std::vector<std::string> texts;
        for (const User& u : model_.peers) texts.push_back(peerText(u));
        fillList(members_, texts);
        return;
    }
    fillList(members_, model_.memberTexts);
    fillList(invite_, model_.inviteTexts);
}

void GroupDialog::applyEnabled() {
    for (auto& [id, w] : controls_) w->setEnabled(dialogControlEnabled(model_, id));
}

// Must run before an action, since runDialogAction sees only the model. announce_ exists only in
// manage mode, hence the null check.
void GroupDialog::takeControlValues() {
    model_.name = name_->text().toStdString();
    model_.allow = allow_->isChecked();
    model_.isPublic = public_->isChecked();
    if (announce_) model_.announce = announce_->toPlainText().toStdString();
    if (model_.manage) {
        model_.selectedPeers = selectedRows(invite_);
        const std::vector<int> member = selectedRows(members_);
        // The member list allows a single selection, so the first row is the only one; -1 stands
        // for none.
        model_.selectedMember = member.empty() ? -1 : member.front();
    } else {
        model_.selectedPeers = selectedRows(members_);
    }
}

// Cancel leaves before the controls are read, so it neither changes the model nor runs an action.
void GroupDialog::press(int id) {
    if (id == kDlgCancel) {
        reject();
        return;
    }
    takeControlValues();
    // Copies taken before the action, because it works on model_ in place and the comparison below
    // needs the old contents.
    const std::vector<std::string> before = model_.memberCids;
    const std::vector<std::string> inviteBefore = model_.inviteTexts;
    const DialogOutcome out = runDialogAction(model_, id);
    if (out.close) {
        accept();
        return;
    }
    // Lists keep their selection unless the action rebuilt them.
    if (model_.memberCids != before || model_.inviteTexts != inviteBefore) fillLists();
    // Runs even when the lists are unchanged, as the action may have altered what the model
    // allows.
    applyEnabled();
}

void GroupDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    paintPage(p, size());
}

// Shared by paintEvent and the callback given to scrollWhenTooLarge, so it draws for the page size
// passed in and not for the widget's own size.
void GroupDialog::paintPage(QPainter& p, QSize page) {
    fillRectC(p, QRect(QPoint(0, 0), page), kDialogBack);
    const std::vector<QRect> places = labelRects(page.width());
    const Label* labels = model_.manage ? kManageLabels : kCreateLabels;
    // labelRects picks its table by the same manage flag, so places[i] belongs to labels[i].
    for (size_t i = 0; i < places.size(); ++i)
        drawTextC(p, qs(labels[i].text), places[i], g_font, colours::textPrimary,
                  kSingleLine | kVCenter);
}

// Each label keeps a margin of 24 on both sides, which is why 48 comes off the width.
std::vector<QRect> GroupDialog::labelRects(int pageWidth) const {
    std::vector<QRect> places;
    auto add = [&](const auto& labels) {
        for (const Label& l : labels)
            places.push_back(QRect(sc(24), sc(l.y), pageWidth - sc(48), sc(24)));
    };
    if (model_.manage)
        add(kManageLabels);
    else
        add(kCreateLabels);
    return places;
}

void openCreateGroupDialog(QWidget* owner) {
    if (raiseOpenDialog()) return;
    runModal(new GroupDialog(owner, createDialogModel()), owner);
}

void openManageGroupDialog(QWidget* owner) {
    if (raiseOpenDialog()) return;
    GroupDialogModel m;
    // A false result means there is no group to manage here, and no dialog opens.
    if (!manageDialogModel(g_currentConv, m)) return;
    runModal(new GroupDialog(owner, std::move(m)), owner);
}
