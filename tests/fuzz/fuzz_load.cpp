/*
 * Feeds libFuzzer's bytes to the record loader, in a scratch folder of its own process.
 */
#include <unistd.h>

#include "tests/fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = "/tmp/orv-fuzz-load-" + std::to_string(::getpid());
    orv::fuzz::load_records(data, size, scratch);
    return 0;
}
