// Every input the fuzzers keep (their corpus and any crash they found)
// runs again in the test build, under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/targets.h"
#include "tests/support/fixture.h"

namespace orv {
namespace {

// Runs the stored inputs of one target, from both folders, in the test's own process; a broken
// rule in the target aborts the test program rather than failing one expectation.
void replay(const std::string& target, const std::function<void(const std::string&)>& run) {
    size_t inputs = 0;
    for (const char* kind : {"corpus", "crashes"}) {
        std::filesystem::path dir = std::filesystem::path(ORV_FUZZ_INPUTS) / kind / target;
        // Either folder may be absent, for instance when a target has no crashes kept.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            // Dot files such as .gitkeep are not inputs.
            if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
            SCOPED_TRACE(e.path().string());
            run(testing::read_bytes(e.path().string()));
            ++inputs;
        }
    }
    // Without this, a mistyped target or an empty folder would pass having run nothing.
    EXPECT_GT(inputs, 0u) << "no stored inputs for " << target;
}

const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(FuzzInputs, AmountsAndFields) {
    replay("amounts", [](const std::string& in) { fuzz::amounts_and_fields(bytes(in), in.size()); });
}

TEST(FuzzInputs, Load) {
    // One folder serves the whole replay, as load_records empties its scratch folder before it
    // loads.
    testing::TempDir dir;
    replay("load", [&](const std::string& in) {
        fuzz::load_records(bytes(in), in.size(), dir.file("scratch"));
    });
}

TEST(FuzzInputs, ImportCsv) {
    testing::TempDir dir;
    replay("import", [&](const std::string& in) {
        fuzz::import_csv(bytes(in), in.size(), dir.file("scratch"));
    });
}

}  // namespace
}  // namespace orv
