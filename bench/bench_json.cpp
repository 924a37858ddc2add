// The line codec against RapidJSON's DOM on the same records: history lines
// (14 keys, Chinese text, escapes) and 22-member group chat headers. Prints
// a ratio per pair at the end; above 1.0 means the codec is faster.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/sample_text.h"
#include "core/json.h"
#include "groups/group_record.h"

namespace {

// Times parsing and building of the same 64 records with both libraries. makeCorpus turns a record
// maker into records and their finished lines, and corpus keeps one such set per kind for all
// benchmarks. The parse benchmarks read the lines and the build benchmarks read the records.
// RatioReporter files each time under function name and argument, and main rebuilds those keys to
// pair the results, so renaming a benchmark function or changing its arguments means changing main
// too.
JsonPairs historyRecord(int i) {
    // Records 3, 8, 13 and so on up to 63 are files, 13 of the 64; they carry a name, path and
    // size in place of text.
    const bool file = i % 5 == 3;
    return {
        {"mid", sampleCid(i % 4) + "-17664" + std::to_string(10000 + i) + "-" + std::to_string(i)},
        {"cid", sampleCid(i % 4)},
        {"name", i % 2 ? "张伟" : "李娜 (设计组)"},
        {"kind", file ? "file" : "text"},
        {"text", file ? "" : kSampleTexts[i % kSampleTextCount]},
        {"fileName", file ? "季度报告-终稿.pdf" : ""},
        {"filePath", file ? "/home/user/Downloads/parlora/季度报告-终稿.pdf" : ""},
        {"fileSize", file ? "2483712" : "0"},
        {"quoteName", i % 3 == 0 ? "王芳" : ""},
        {"quoteText", i % 3 == 0 ? "明天的会改到几点？" : ""},
        {"quoteId", i % 3 == 0 ? sampleCid(1) + "-1766400000-3" : ""},
        {"conv", i % 2 ? "public" : "group:" + sampleCid(9)},
        {"time", "14:0" + std::to_string(i % 10)},
        {"av", std::to_string(i % 4)}};
}

JsonPairs chatHeader(int i) {
    const char* const people[] = {"张伟", "李娜", "王芳", "刘洋", "陈静", "杨磊", "赵敏", "黄强"};
    Group g;
    // The eight members use the same cids and names as the senders below, so whichever sender i %
    // 8 picks belongs to the group.
    for (int m = 0; m < 8; ++m) {
        g.members.push_back(sampleCid(m));
        g.names[sampleCid(m)] = people[m];
    }
    const std::string members = groupMembersCsv(g), names = groupNamesEncoded(g);
    return {{"type", "chat"},
            {"cid", sampleCid(i % 8)},
            {"name", people[i % 8]},
            {"kind", "text"},
            {"text", kSampleTexts[i % kSampleTextCount]},
            {"fileName", ""},
            {"fileSize", "0"},
            {"quoteName", ""},
            {"quoteText", ""},
            {"mid", sampleCid(i % 8) + "-1766400123-" + std::to_string(i)},
            {"quoteId", ""},
            {"av", "2"},
            {"scope", "group"},
            {"to", sampleCid(42)},
            {"groupName", "项目组 \"北极星\""},
            {"groupOwner", sampleCid(0)},
            {"groupAllow", "1"},
            {"groupMembers", members},
            {"groupNames", names},
            {"groupAnnounce", "本周五下午三点例会，请准时参加。\n议程见共享文档。"},
            {"groupId", "48213907"},
            {"groupPublic", "0"}};
}

// Entry i of lines is the built form of entry i of records, and bytes is the total length of the
// lines.
struct Corpus {
    std::vector<JsonPairs> records;
    std::vector<std::string> lines;
    size_t bytes = 0;
};

Corpus makeCorpus(JsonPairs (*make)(int)) {
    Corpus c;
    for (int i = 0; i < 64; ++i) {
        c.records.push_back(make(i));
        // The codec writes the lines, so both parsers read exactly the codec's own output.
        c.lines.push_back(buildJson(c.records.back()));
        c.bytes += c.lines.back().size();
    }
    return c;
}

const Corpus& corpus(int which) {
    // Both sets are built on the first call, whichever is asked for, and then live until the
    // program ends. The benchmarks call this before their timed loop, so the building is not
    // measured.
    static const Corpus history = makeCorpus(historyRecord);
    static const Corpus headers = makeCorpus(chatHeader);
    return which == 0 ? history : headers;
}

void parseCodec(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& line : c.lines) benchmark::DoNotOptimize(parseJson(line));
    // One iteration goes through all 64 lines, hence iterations times the size of the whole set.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void parseRapidJson(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& line : c.lines) {
            // A fresh document per line makes each parse pay for its own memory, with nothing
            // reused from the line before.
            rapidjson::Document doc;
            doc.Parse(line.data(), line.size());
            benchmark::DoNotOptimize(doc.MemberCount());
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void buildCodec(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& rec : c.records) benchmark::DoNotOptimize(buildJson(rec));
    // Uses the length of the codec's lines, as buildRapidJson does too, so both throughputs rest
    // on the same byte count even if the two outputs differ in length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void buildRapidJson(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& rec : c.records) {
            rapidjson::StringBuffer out;
            rapidjson::Writer<rapidjson::StringBuffer> w(out);
            w.StartObject();
            for (const auto& [k, v] : rec) {
                w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
                w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
            }
            w.EndObject();
            // Copies the buffer into a string of its own, so that this side also ends with a
            // std::string, the form the corpus stores for buildJson.
            benchmark::DoNotOptimize(std::string(out.GetString(), out.GetSize()));
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

// Argument 0: history lines, 1: chat headers.
BENCHMARK(parseCodec)->Arg(0)->Arg(1);
// Takes the same arguments as parseCodec, because main looks up both partners under the same
// argument.
BENCHMARK(parseRapidJson)->Arg(0)->Arg(1);
BENCHMARK(buildCodec)->Arg(0)->Arg(1);
BENCHMARK(buildRapidJson)->Arg(0)->Arg(1);

// Remembers each run's time so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // The key comes from the function name and argument alone, for example "parseCodec/0", so a
    // median lands under the same key as a single run would. A later entry replaces an earlier
    // one. The runs still go on to the console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark; without, the one run.
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Other work on the machine shifts single runs; by default every
    // benchmark runs nine times, interleaved, and the medians are compared.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays, because argv holds plain char pointers; they must outlive Initialize.
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    char minTime[] = "--benchmark_min_time=0.2";
    // One argument on the command line is enough to drop all four defaults.
    if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates, minTime});
    argc = static_cast<int>(args.size());
    // argv now points into args, so args must not grow from here on.
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRapidJSON time / codec time (>= 1.0: the codec is at least as fast)\n");
    for (const std::string op : {"parse", "build"})
        for (const std::string which : {"0", "1"}) {
            auto ours = reporter.times.find(op + "Codec/" + which);
            auto theirs = reporter.times.find(op + "RapidJson/" + which);
            // A filter on the command line can leave out one partner or both; such a pair is
            // skipped.
            if (ours == reporter.times.end() || theirs == reporter.times.end()) continue;
            // With 300 ns for RapidJSON and 200 ns for the codec this prints 1.50.
            std::printf("  %s %-14s %.2f\n", op.c_str(),
                        which == "1" ? "chat headers" : "history lines",
                        theirs->second / ours->second);
        }
    benchmark::Shutdown();
    return 0;
}
