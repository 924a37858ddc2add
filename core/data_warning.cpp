/*
 * Builds the warning about an unreadable file and delivers it: refusedToStart only fills in the
 * texts, and warnUser prints the line, then passes text and path to the g_ui hook.
 */
#include "core/data_warning.h"

#include <cstdio>
#include <cstring>

#include "core/data_file_read.h"
#include "core/ui_hooks.h"

void warnUser(const DataWarning& warning) {
    std::fprintf(stderr, "parlora: %s\n", warning.line.c_str());
    // Flushed here so the line is out before the hook runs.
    std::fflush(stderr);
    g_ui.warnAboutFile(warning.text, warning.file);
}

DataWarning refusedToStart(const UnreadableFile& file, const std::string& holds) {
    DataWarning w;
    w.file = file.path;
    w.text = "无法读取 " + file.path + "：" + readErrorText(file.error) + "。\n\n这个文件保存着" +
             holds +
             "。为了不丢掉它们，Parlora 不会覆盖这个文件，现在退出。\n"
             "请让当前用户能读取这个文件后再启动。";
    w.line = "cannot read " + file.path + " (" + std::strerror(file.error) +
             "): it is left as it is and the program does not start";
    return w;
}
