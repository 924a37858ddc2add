// A long office history for the benchmarks: a realistic mix of the public
// square (one message in five), three groups and seven private chats; texts
// of every length, a quote in ten, a file in fifty, a photo in a hundred (ten
// picture files in `photoDir`), a call record now and then.
#pragma once

#include <string>

#include "bench/sample_text.h"
#include "core/entities.h"
#include "storage/history_codec.h"

inline constexpr int kCorpusPhotoFiles = 10;
inline constexpr const char* kShortTexts[] = {"好的", "ok", "收到", "👍", "哈哈", "嗯嗯", "谢谢"};

// The i-th message; `shortTexts` gives every text message a text of a few bytes.
inline Msg corpusMessage(int i, const std::string& photoDir, bool shortTexts = false) {
    static const char* const kNames[] = {"张伟", "Lina", "王芳", "李强", "Marco", "陈静", "赵磊"};
    Msg m;
    const int peer = i % 7;
    m.cid = sampleCid(peer);
    m.name = kNames[peer];
    m.mid = m.cid + "-" + std::to_string(1766400000 + i / 3) + "-" + std::to_string(i);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d", (i / 60) % 24, i % 60);
    m.time = time;
    m.av = peer % 4;
    if (i % 5 == 0)
        m.conv = "public";
    else if (i % 5 < 3)
        m.conv = "group:" + sampleCid(20 + i % 3);
    else
        m.conv = sampleCid(peer);
    if (i % 100 == 7) {
        m.kind = MsgKind::Photo;
        m.fileName = "IMG_" + std::to_string(i % kCorpusPhotoFiles) + ".jpg";
        m.filePath = photoDir + "/" + m.fileName;
        m.fileSize = 48213;
    } else if (i % 50 == 3) {
        m.kind = MsgKind::File;
        m.fileName = "季度报告-" + std::to_string(i) + ".pdf";
        m.filePath = "/home/user/Downloads/parlora/" + m.fileName;
        m.fileSize = 2483712 + i;
    } else if (i % 500 == 11) {
        m.kind = MsgKind::Call;
        m.text = "通话 03:25";
    } else {
        m.text = shortTexts ? kShortTexts[i % 7] : kSampleTexts[i % kSampleTextCount];
    }
    if (i % 10 == 1) {
        m.quoteName = kNames[(peer + 1) % 7];
        m.quoteText = "明天的会改到几点？";
        m.quoteId = sampleCid((peer + 1) % 7) + "-1766400000-" + std::to_string(i - 1);
    }
    return m;
}

// The history file of `count` such messages.
inline std::string corpusFile(int count, const std::string& photoDir, bool shortTexts = false) {
    std::string file;
    file.reserve(static_cast<size_t>(count) * 320);
    for (int i = 0; i < count; ++i) appendHistoryLine(file, corpusMessage(i, photoDir, shortTexts));
    return file;
}
