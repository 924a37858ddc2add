// docs/NODE.md is where users and test writers look the node's commands up:
// a command registered but missing from its table is one nobody can find,
// and a documented one that is gone misleads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"

namespace {

// The command names of the table under "## Commands": each `{"cmd":"NAME"` in it.
std::set<std::string> documentedCommands(const std::string& doc) {
    std::set<std::string> names;
    const size_t start = doc.find("\n## Commands\n");
    if (start == std::string::npos) return names;
    const size_t end = doc.find("\n## ", start + 1);
    const std::string table = doc.substr(start, end == std::string::npos ? end : end - start);
    const std::string mark = "{\"cmd\":\"";
    for (size_t at = table.find(mark); at != std::string::npos; at = table.find(mark, at)) {
        at += mark.size();
        names.insert(table.substr(at, table.find('"', at) - at));
    }
    return names;
}

TEST(NodeCommandsDoc, EveryRegisteredCommandIsDocumentedAndNoOther) {
    std::ifstream in(PARLORA_SOURCE_DIR "/docs/NODE.md");
    ASSERT_TRUE(in) << "docs/NODE.md";
    const std::set<std::string> documented =
        documentedCommands(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_FALSE(documented.empty()) << "no command table under \"## Commands\"";

    char program[] = "parlora-peer";
    char* argv[] = {program, nullptr};
    registerNodeCommands(1, argv);
    const std::vector<std::string> registered = peerCommandNames();
    ASSERT_FALSE(registered.empty());
    for (const std::string& name : registered)
        EXPECT_TRUE(documented.count(name)) << "\"" << name << "\" is missing from docs/NODE.md";
    const std::set<std::string> known(registered.begin(), registered.end());
    for (const std::string& name : documented)
        EXPECT_TRUE(known.count(name))
            << "docs/NODE.md names \"" << name << "\", which is no command";
}

}  // namespace
