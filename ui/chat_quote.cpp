#include "ui/chat_quote.h"

#include "core/text.h"

std::string quoteExcerptOf(const Msg& m) {
    if (m.kind == "photo") return "[照片]";
    if (m.kind == "file") return "[文件] " + m.fileName;
    if (m.kind == "voice") return "[语音]";
    return utf16Prefix(m.text, 200);
}

Msg* findQuoteSource(const std::vector<Msg*>& msgs, const std::string& conv, const Msg& quoting) {
    if (!quoting.quoteId.empty()) {
        for (Msg* m : msgs)
            if (m != &quoting && m->conv == conv && m->mid == quoting.quoteId) return m;
    }
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
        Msg* m = *it;
        if (m != &quoting && m->conv == conv && m->name == quoting.quoteName &&
            quoteExcerptOf(*m) == quoting.quoteText)
            return m;
    }
    return nullptr;
}
