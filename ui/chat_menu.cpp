/*
 * Turns a message's kind into a list of menu items, shows them as a popup and carries out the
 * chosen one. The id travels as the action's data, so the label plays no part in what happens.
 * messageMenuItems and applyMessageMenu have to agree: an id offered for a kind needs a branch
 * that handles that kind. The work itself goes to g_ui hooks and the conversation functions.
 */
#include "ui/chat_menu.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "conversations/compose.h"
#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "ui/theme.h"

std::vector<MessageMenuItem> messageMenuItems(const Msg& m) {
    // A call record gets deletion alone, so the quote, select and separator entries below are for
    // the other kinds.
    if (m.kind == MsgKind::Call) return {{kMenuDelete, "删除"}};
    std::vector<MessageMenuItem> items{{kMenuQuote, "引用"}};
    if (m.kind == MsgKind::Text) {
        items.push_back({kMenuCopy, "复制"});
    } else if (m.kind == MsgKind::Photo) {
        items.push_back({kMenuCopy, "复制图片"});
        items.push_back({kMenuOpen, "查看原图"});
        items.push_back({kMenuSave, "保存照片"});
    } else if (m.kind == MsgKind::File) {
        items.push_back({kMenuCopy, "复制文件名"});
        items.push_back({kMenuSave, "保存文件"});
    } else if (m.kind == MsgKind::Voice) {
        items.push_back({kMenuPlay, "播放语音"});
        items.push_back({kMenuSave, "保存语音"});
    }
    items.push_back({kMenuSeparator, ""});
    items.push_back({kMenuSelect, "选择"});
    items.push_back({kMenuDelete, "删除"});
    return items;
}

void copyPhotoToClipboard(Msg& m) {
    prepareThumb(m);
    const Bitmap* preview = decodedPreview(m);
    // A missing preview becomes an empty bitmap, so the one isNull check covers both that case and
    // an empty result of the flattening.
    const Bitmap onWhite = preview ? bitmapOnWhite(*preview) : Bitmap();
    if (onWhite.isNull()) {
        showToast("复制图片失败");
        return;
    }
    g_ui.copyPicture(onWhite);
    showToast("图片已复制");
}

void applyMessageMenu(Msg& m, int id) {
    switch (id) {
        case kMenuQuote:
            startQuote(m);
            break;
        case kMenuCopy:
            // What is copied depends on the kind; a voice message or call record matches no branch
            // and leaves the clipboard alone.
            if (m.kind == MsgKind::Text)
                copyTextW(m.text);
            else if (m.kind == MsgKind::File)
                copyTextW(m.fileName);
            else if (m.kind == MsgKind::Photo)
                copyPhotoToClipboard(m);
            break;
        case kMenuOpen:
            if (!m.filePath.empty()) g_ui.openExternally(m.filePath);
            break;
        case kMenuSave:
            saveFileAs(m);
            break;
        case kMenuSelect:
            enterSelectMode(&m);
            break;
        case kMenuPlay:
            g_ui.playVoice(m);
            break;
        case kMenuDelete:
            deleteMessage(&m);
            break;
        default:
            break;
    }
}

int runMessageMenu(Msg* m, QPoint globalPos, QWidget* owner) {
    QMenu menu(owner);
    menu.setFont(g_font);
    for (const MessageMenuItem& item : messageMenuItems(*m)) {
        // The separator's id 0 is never attached to an action, so it cannot be mistaken for a
        // choice; 0 is also the result for nothing chosen.
        if (item.id == kMenuSeparator)
            menu.addSeparator();
        else
            menu.addAction(qs(item.label))->setData(item.id);
    }
    const QAction* chosen = menu.exec(globalPos);
    if (!chosen) return 0;
    // The search below only compares the pointer, from the newest message back, and m is not
    // dereferenced until it has been found.
    const int id = chosen->data().toInt();
    // The menu runs its own event loop: the message may be gone by now.
    if (std::find(g_msgs.rbegin(), g_msgs.rend(), m) == g_msgs.rend()) return 0;
    applyMessageMenu(*m, id);
    return id;
}
