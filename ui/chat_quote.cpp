/*
 * Resolves a quote against the store in two passes, by id and then newest first by name and
 * excerpt, skipping the quoting message itself in both.
 */
#include "ui/chat_quote.h"

#include "conversations/compose.h"

Msg* findQuoteSource(const std::vector<Msg*>& msgs, const std::string& conv, const Msg& quoting) {
    if (!quoting.quoteId.empty()) {
        for (Msg* m : msgs)
            if (m != &quoting && m->conv == conv && m->mid == quoting.quoteId) return m;
    }
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
        Msg* m = *it;
        if (m != &quoting && m->conv == conv && m->name == quoting.quoteName &&
            quoteExcerpt(*m) == quoting.quoteText)
            return m;
    }
    return nullptr;
}
