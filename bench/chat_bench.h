// What the chat view benchmarks share: an offscreen application with the
// theme at scale 1 and the own id set, a 760 x 560 chat view drawing the
// store, and the run of the benchmarks the command line names.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench/sample_text.h"
#include "core/registries.h"
#include "ui/chat_view.h"
#include "ui/theme.h"

class ChatBench {
  public:
    ChatBench(int& argc, char** argv) : app_(offscreen(argc), argv) {
        initTheme(96);
        g_myCid = sampleCid(99);
        view_.resize(760, 560);
        installChatHooks(&view_);
    }
    ChatView& view() { return view_; }

    // Lets idle time look through the store for the shown conversation, as
    // it does soon after it opens.
    void settle() {
        while (view_.placingOlder()) QCoreApplication::processEvents();
    }

    static void run(int& argc, char** argv) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

  private:
    static int& offscreen(int& argc) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
    QApplication app_;
    ChatView view_{nullptr};
};
