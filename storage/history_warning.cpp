/*
 * Turns the outcome of a load into a Chinese text for the user and an English line with the same
 * facts. An unreadable main file is handled first, because what becomes of new messages then
 * depends on whether the file kept beside it can be read. A successful merge is reported
 * separately, by historyMergeNote.
 */
#include "storage/history_warning.h"

#include <cstring>

namespace {

std::string systemReason(const UnreadableFile& file) {
    return file.path + " (" + std::strerror(file.error) + ")";
}

std::string userReason(const UnreadableFile& file) {
    return file.path + "：" + readErrorText(file.error);
}

}  // namespace

std::optional<DataWarning> historyWarning(const HistoryLoad& load) {
    DataWarning w;
    if (load.unreadable) {
        const std::string read = std::to_string(load.messagesRead);
        w.file = load.unreadable->path;
        w.text = "无法读取聊天记录 " + userReason(*load.unreadable) + "。\n\n";
        // With nothing read the text leaves the count out, while the line below always states it,
        // even as 0.
        if (load.messagesRead > 0) w.text += "已读出其中的 " + read + " 条消息。";
        w.text += "这个文件不会被改写；";
        w.line = "cannot read " + systemReason(*load.unreadable) + " after " + read +
                 " messages: it is left as it is";
        // Both files are unreadable and neither is overwritten, so new messages have nowhere to go
        // in this run.
        if (load.recoveredUnreadable) {
            w.text += "另存新消息的 " + userReason(*load.recoveredUnreadable) +
                      "，所以这次运行中的新消息不会被保存。";
            w.line += ", and so is " + systemReason(*load.recoveredUnreadable) +
                      ": new messages are not saved in this run";
        } else {
            w.text += "新消息另存在 " + historyRecoveredPath() +
                      "，等聊天记录能读取后，下次启动时会合并回去。";
            w.line += "; new messages are kept in " + historyRecoveredPath() +
                      " and merged back once it reads again";
        }
        return w;
    }
    // The main history was read here, so only the messages kept apart are still waiting to be
    // merged.
    if (load.recoveredUnreadable) {
        w.file = load.recoveredUnreadable->path;
        w.text = "无法读取另存的聊天记录 " + userReason(*load.recoveredUnreadable) +
                 "。\n\n它不会被改写；等它能读取后，下次启动时会合并回聊天记录。";
        w.line = "cannot read " + systemReason(*load.recoveredUnreadable) +
                 ": it is left as it is and merged back into the history once it reads";
        return w;
    }
    return std::nullopt;
}

std::string historyMergeNote(const HistoryLoad& load) {
    if (!load.merged) return {};
    return std::to_string(load.recoveredMessages) + " messages kept in " + historyRecoveredPath() +
           " went back into " + historyPath();
}
