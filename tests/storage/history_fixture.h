// A fresh data folder and an empty store for each history test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/files.h"
#include "core/registries.h"
#include "storage/history.h"
#include "storage/history_codec.h"
#include "tests/core/temp_home.h"

inline void discardStore() {
    for (Msg* m : g_msgs) delete m;
    g_msgs.clear();
    g_convNames.clear();
    g_unread.clear();
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        discardStore();
        g_myCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
    }
    void TearDown() override {
        flushHistory();
        discardStore();
    }

    static Msg& add(Msg m) {
        g_msgs.push_back(new Msg(std::move(m)));
        return *g_msgs.back();
    }
    static Msg text(const std::string& mid, const std::string& body,
                    const std::string& conv = "public") {
        Msg m;
        m.mid = mid;
        m.cid = "bbbbbbbbbbbbbbbbbbbbbbbb";
        m.name = "Bea";
        m.text = body;
        m.conv = conv;
        m.time = "09:05";
        return m;
    }
    // What a plain full rewrite of the store would write.
    static std::string expectedFile() {
        std::string out;
        for (const Msg* m : g_msgs) appendHistoryLine(out, *m);
        return out;
    }
    static std::string fileText() { return readFileBytes(historyPath()).value_or("<missing>"); }
    // As after a restart: the store emptied, then loaded from the file.
    static void reload() {
        ASSERT_TRUE(flushHistory());
        discardStore();
        loadHistory();
    }

    TempHome home_;
};
