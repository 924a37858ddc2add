#include "storage/history_codec.h"

#include "core/json.h"
#include "core/text.h"

void appendHistoryLine(std::string& out, const Msg& m) {
    JsonWriter w;
    w.add("mid", toUtf8(m.mid))
        .add("cid", toUtf8(m.cid))
        .add("name", toUtf8(m.name))
        .add("kind", toUtf8(m.kind))
        .add("text", toUtf8(m.text))
        .add("fileName", toUtf8(m.fileName))
        .add("filePath", toUtf8(m.filePath))
        .add("fileSize", m.fileSize)
        .add("quoteName", toUtf8(m.quoteName))
        .add("quoteText", toUtf8(m.quoteText))
        .add("quoteId", toUtf8(m.quoteId))
        .add("conv", toUtf8(m.conv))
        .add("time", toUtf8(m.time))
        .add("av", m.av);
    out += std::move(w).finish();
    out += '\n';
}

std::string encodeHistoryLine(const Msg& m) {
    std::string out;
    appendHistoryLine(out, m);
    return out;
}

bool decodeHistoryLine(std::string_view line, Msg& out) {
    JsonMap r = parseJson(line);
    std::string conv = toWide(r.view("conv"));
    if (conv.empty()) return false;
    out.conv = std::move(conv);
    out.mid = toWide(r.view("mid"));
    out.cid = toWide(r.view("cid"));
    out.name = toWide(r.view("name"));
    out.kind = toWide(r.view("kind"));
    out.text = toWide(r.view("text"));
    out.fileName = toWide(r.view("fileName"));
    out.filePath = toWide(r.view("filePath"));
    out.fileSize = r.getInt("fileSize");
    out.quoteName = toWide(r.view("quoteName"));
    out.quoteText = toWide(r.view("quoteText"));
    out.quoteId = toWide(r.view("quoteId"));
    out.time = toWide(r.view("time"));
    out.av = r.getInt("av");
    return true;
}
